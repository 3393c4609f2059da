#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

class AppModel;
class RewindPointListModel;

// The rewind sheet: the prompts of the session bound when it was shown, the chosen prompt, what to
// rewind and whether the prompt goes back into the composer. The sheet remembers that session: a
// restore names it, so a session bound meanwhile is never the one rewound. Prompt indexes count from
// 0 here and in every call; the user sees them plus one.
class RewindSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(kestrune::RewindPointListModel* points READ points NOTIFY appChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // The chosen prompt's index (-1: none) and its row in `points` (-1: none).
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY stateChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY stateChanged)
    // "all", "conversationOnly" or "filesOnly".
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY stateChanged)
    Q_PROPERTY(bool resubmit READ resubmit WRITE setResubmit NOTIFY stateChanged)
    Q_PROPERTY(bool showsToggle READ showsToggle NOTIFY stateChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY stateChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY stateChanged)
    // Before a rewind that restores files: the prompts from the chosen one on whose changed files
    // cannot be put back for want of a snapshot (empty: none).
    Q_PROPERTY(QString missingSnapshotText READ missingSnapshotText NOTIFY stateChanged)
    // One map per mode in order: mode, title, subtitle.
    Q_PROPERTY(QVariantList modes READ modes CONSTANT)

  public:
    explicit RewindSheetModel(QObject* parent = nullptr);

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);
    RewindPointListModel* points() const;
    bool isLoading() const { return isLoading_; }
    bool isWorking() const { return isWorking_; }
    bool isEmpty() const;
    QString errorMessage() const { return errorMessage_; }
    int selectedIndex() const { return selectedIndex_; }
    int selectedRow() const;
    QString mode() const { return mode_; }
    void setMode(const QString& mode);
    bool resubmit() const { return resubmit_; }
    void setResubmit(bool value);
    bool showsToggle() const;
    QString confirmLabel() const;
    bool canConfirm() const;
    QString missingSnapshotText() const;
    QVariantList modes() const;
    // The session listed, as bound when the sheet was shown (empty: none).
    QString sessionId() const { return sessionId_; }

    // Shown: lists the bound session's prompts once and selects the preselected prompt when listed,
    // else the newest.
    Q_INVOKABLE void load();
    Q_INVOKABLE void select(int promptIndex);
    // Up (-1) and Down (+1) through the list; from no selection Down takes the first, Up the last.
    Q_INVOKABLE void moveSelection(int delta);
    // Rewinds the chosen prompt of the listed session; the sheet is `finished` on success and keeps
    // its choices with the error otherwise. Nothing while a rewind runs or nothing is chosen.
    Q_INVOKABLE void restore();

    // What a row shows: "#n", the preview or "Prompt n", "1 file" / "n files" (empty for none), and
    // the time in the locale's short form.
    Q_INVOKABLE QString numberText(int promptIndex) const;
    Q_INVOKABLE QString previewText(const QString& preview, int promptIndex) const;
    Q_INVOKABLE QString fileLabel(int fileCount) const;
    Q_INVOKABLE QString timeText(const QDateTime& createdAt) const;

  signals:
    void appChanged();
    void stateChanged();
    // A rewind succeeded: the sheet closes.
    void finished();

  private:
    void pointsLoaded(const QString& sessionId);
    void rewindFinished(const QString& error);

    QPointer<AppModel> app_;
    QString sessionId_;
    bool isLoading_ = true;
    bool isWorking_ = false;
    QString errorMessage_;
    int selectedIndex_ = -1;
    QString mode_ = QStringLiteral("all");
    bool resubmit_ = true;
};

} // namespace kestrune
