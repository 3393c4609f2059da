#pragma once

#include "App/KeyedListModel.hpp"
#include "App/ProcessListModel.hpp"
#include "ProcessRules/ProcessPanelRows.hpp"

#include <QCollator>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <set>
#include <vector>

namespace kestrune {

// The processes panel as one list: group headers, the subagent sub-header, process rows and the
// finished-subagents summary line, each by a key of its own. The items come from `sources` joined
// in the order given (or from `setItems`); the list is rebuilt once per turn of the event loop after
// they change, and at once when the panel's own state changes. The opened reports are kept by item
// id across updates, also for items that have left.
class ProcessesPanelModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT

    // `ProcessListModel`s whose rows, one list after the other, are the panel's items in the host's
    // order; anything else in the list is passed over.
    Q_PROPERTY(QVariantList sources READ sources WRITE setSources NOTIFY sourcesChanged)
    // The chat open in the window; empty for none.
    Q_PROPERTY(QString selectedSessionId READ selectedSessionId WRITE setSelectedSessionId NOTIFY changed)
    // The host's actions: without them no stop control, and group titles cannot be pressed.
    Q_PROPERTY(bool canKill READ canKill WRITE setCanKill NOTIFY changed)
    Q_PROPERTY(bool canOpenSession READ canOpenSession WRITE setCanOpenSession NOTIFY changed)
    Q_PROPERTY(
        bool showFinishedSubagents READ showFinishedSubagents WRITE setShowFinishedSubagents NOTIFY changed)
    Q_PROPERTY(QStringList expandedProcessIds READ expandedProcessIds NOTIFY changed)
    Q_PROPERTY(bool hasItems READ hasItems NOTIFY changed)
    Q_PROPERTY(bool grouped READ grouped NOTIFY changed)
    Q_PROPERTY(QString headerCountText READ headerCountText NOTIFY changed)
    Q_PROPERTY(QString headerCountAccessibleName READ headerCountAccessibleName NOTIFY changed)

  public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        // "groupHeader", "subagentHeader", "process" or "summary".
        RowKindRole,
        // What the row's actions name: the item's id, or the group's chat.
        TargetIdRole,
        KindRole,
        SymbolRole,
        // The item's or group's title, or the sub-header's or summary's text.
        TitleRole,
        StatusRole,
        StatusLabelRole,
        // "accent", "green", "red", "orange" or "secondary".
        StatusToneRole,
        DetailRole,
        DetailLineLimitRole,
        ReportRole,
        ReportIsFailureRole,
        // Empty where the row shows none.
        SessionTitleRole,
        IsLiveRole,
        SubagentStyleRole,
        ExpandableRole,
        ReportShownRole,
        StoppableRole,
        TitleTooltipRole,
        StopTooltipRole,
        LiveLineRole,
        ShowsNoReportRole,
        IsCurrentRole,
        PressableRole,
        CountTextRole,
        AccessibleLabelRole,
        ShowsHideFinishedRole,
        HideFinishedTextRole,
    };
    Q_ENUM(Role)

    explicit ProcessesPanelModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList sources() const;
    void setSources(const QVariantList& sources);
    // The items directly, in the order to keep; used while no source is set.
    void setItems(std::vector<ProcessItem> items);

    QString selectedSessionId() const { return selectedSessionId_; }
    void setSelectedSessionId(const QString& id);
    bool canKill() const { return canKill_; }
    void setCanKill(bool can);
    bool canOpenSession() const { return canOpenSession_; }
    void setCanOpenSession(bool can);
    bool showFinishedSubagents() const { return showFinishedSubagents_; }
    void setShowFinishedSubagents(bool show);
    QStringList expandedProcessIds() const;
    bool hasItems() const { return !items_.empty(); }
    bool grouped() const { return grouped_; }
    QString headerCountText() const { return headerCount_; }
    QString headerCountAccessibleName() const { return headerCountAccessible_; }

    // Opens or closes an expandable item's report; other ids change nothing.
    Q_INVOKABLE void toggleExpanded(const QString& processId);
    Q_INVOKABLE void toggleShowFinishedSubagents();
    // Asks the host to stop a live item, when it can.
    Q_INVOKABLE void kill(const QString& processId);
    // Asks the host to open a group's chat, when it can and the group names one.
    Q_INVOKABLE void openSession(const QString& groupId);

  signals:
    void sourcesChanged();
    void changed();
    void killRequested(const QString& processId);
    void openSessionRequested(const QString& sessionId);

  private:
    void watch(ProcessListModel* source);
    void scheduleRead();
    void readSources();
    void rebuild();
    const ProcessItem* itemById(const std::string& id) const;

    QList<QPointer<ProcessListModel>> sources_;
    bool readPending_ = false;
    std::vector<ProcessItem> items_;
    QString selectedSessionId_;
    bool canKill_ = false;
    bool canOpenSession_ = false;
    bool showFinishedSubagents_ = false;
    std::set<std::string> expanded_;
    QCollator collator_;

    std::vector<ProcessRules::PanelRow> rows_;
    bool grouped_ = false;
    QString headerCount_;
    QString headerCountAccessible_;
};

} // namespace kestrune
