#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// The list's selection (one or several session ids) kept in step with the app's one shown session:
// picking rows opens one of them, a change of the shown session selects its row unless several rows
// are selected, and an emptied selection is refilled with the shown session's row. `applying` marks
// the sidebar's own writes, which open nothing.
class SidebarSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar model owns its selection")
    Q_PROPERTY(QStringList ids READ idList NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)

  public:
    struct Host {
        // Empty when no session is shown.
        std::function<std::string()> shownSessionId;
        // Expands the section that holds the shown session.
        std::function<void()> revealShownSession;
        std::function<void(const std::string&)> openSession;
        // The row ids in list order, for extending a selection.
        std::function<std::vector<std::string>()> listedIds;
    };

    enum Click { Replace, Toggle, Extend };
    Q_ENUM(Click)

    explicit SidebarSelection(Host host, QObject* parent = nullptr);

    const std::set<std::string>& ids() const { return ids_; }
    QStringList idList() const;
    int count() const { return static_cast<int>(ids_.size()); }
    Q_INVOKABLE bool contains(const QString& id) const { return ids_.contains(id.toStdString()); }
    const std::string& lastClicked() const { return lastClicked_; }

    // A click on a row: replace the selection, toggle the row (Ctrl) or extend to it (Shift).
    Q_INVOKABLE void click(const QString& id, kestrune::SidebarSelection::Click how);
    // The same with the keys held during the click: Ctrl toggles, Shift extends.
    Q_INVOKABLE void clickWithKeyboardModifiers(const QString& id);
    // Up and Down (`offset` -1 and 1): the listed row that far from the shown session's (from the
    // last clicked one while the shown session is not listed) is picked alone, so its session
    // shows; at either end nothing moves. With no row picked yet, Down takes the first, Up the last.
    Q_INVOKABLE void step(int offset);

    // The sidebar's own writes: the handler of the list's selection ignores them.
    void applyIds(std::set<std::string> ids);
    void removeIds(const std::vector<std::string>& ids);
    // A write as the list itself makes it (tests, and the list's own clicks).
    void setIds(std::set<std::string> ids);

    // The shown session changed.
    void shownSessionChanged();
    // Selects the shown session's row unless several rows are selected.
    void syncFromShownSession();
    // Later, on the GUI thread (an emptied selection, a change of grouping).
    void scheduleSync();
    // The rows that remain: the selection keeps only those; an emptied one follows the shown session.
    void rowsChanged(const std::function<bool(const std::string&)>& remains);
    // When the sidebar appears.
    void seedOnAppear();

  signals:
    void changed();

  private:
    void write(std::set<std::string> ids);
    void listSelectionChanged();

    Host host_;
    std::set<std::string> ids_;
    std::string lastClicked_;
    std::string anchor_;
    bool applying_ = false;
};

} // namespace kestrune
