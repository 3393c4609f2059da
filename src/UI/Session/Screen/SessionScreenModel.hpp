#pragma once

#include "App/AppFlow.hpp"
#include "App/AppModel.hpp"
#include "App/SessionListModel.hpp"
#include "App/SessionOps.hpp"
#include "App/ShownSession.hpp"
#include "ComposerBarModel.hpp"
#include "ComposerOps.hpp"
#include "FoldedScrollbackModel.hpp"
#include "ScrollFollowController.hpp"
#include "SessionScreenRules.hpp"
#include "StickyPromptTracker.hpp"
#include "Support/Clock.hpp"

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>

namespace kestrune {

// The session screen's state and what it derives from the shown session: the folded scrollback,
// following, the pinned prompt, the loading card and empty state, rename, the rewound prompt and the
// bottom chrome. One lives while a session is selected, so its state stays across switches. The view
// only draws it and reports what the user does and where the list stands.
class SessionScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // Set once by the view: the app model the screen reads and calls.
    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(kestrune::FoldedScrollbackModel* folded READ folded NOTIFY appChanged)
    Q_PROPERTY(kestrune::ComposerBarModel* composer READ composer NOTIFY appChanged)

    Q_PROPERTY(bool showsNewSessionPlaceholder READ showsNewSessionPlaceholder NOTIFY changed)
    Q_PROPERTY(QString loadingTitle READ loadingTitle NOTIFY changed)
    Q_PROPERTY(QString loadingAccessibleName READ loadingAccessibleName NOTIFY changed)
    Q_PROPERTY(bool showsLoadingConversation READ showsLoadingConversation NOTIFY changed)
    Q_PROPERTY(bool showsLoadingHistory READ showsLoadingHistory NOTIFY changed)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY changed)
    Q_PROPERTY(bool showsRows READ showsRows NOTIFY changed)
    Q_PROPERTY(bool settling READ settling NOTIFY changed)
    Q_PROPERTY(QString bottomAnchorId READ bottomAnchorId NOTIFY changed)

    Q_PROPERTY(bool hasPinnedPrompt READ hasPinnedPrompt NOTIFY changed)
    Q_PROPERTY(QString pinnedPromptText READ pinnedPromptText NOTIFY changed)
    Q_PROPERTY(QDateTime pinnedPromptDate READ pinnedPromptDate NOTIFY changed)
    Q_PROPERTY(QString scrolledPastPromptId READ scrolledPastPromptId NOTIFY changed)

    // What the list's ends say of the session's cards beyond those it holds; empty with none.
    Q_PROPERTY(QString earlierLabel READ earlierLabel NOTIFY changed)
    Q_PROPERTY(QString laterLabel READ laterLabel NOTIFY changed)
    Q_PROPERTY(bool followBottom READ followBottom NOTIFY changed)
    Q_PROPERTY(bool lockToLatestVisible READ lockToLatestVisible NOTIFY changed)
    Q_PROPERTY(QString lockToLatestLabel READ lockToLatestLabel NOTIFY changed)

    Q_PROPERTY(bool isRenamingTitle READ isRenamingTitle NOTIFY changed)
    Q_PROPERTY(QString titleDraft READ titleDraft WRITE setTitleDraft NOTIFY changed)
    Q_PROPERTY(bool titleFieldFocused READ titleFieldFocused NOTIFY changed)
    Q_PROPERTY(bool composerFocused READ composerFocused WRITE setComposerFocused NOTIFY changed)
    Q_PROPERTY(int composerFocusToken READ composerFocusToken NOTIFY changed)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)

    Q_PROPERTY(bool showTurnComplete READ showTurnComplete WRITE setShowTurnComplete NOTIFY changed)
    Q_PROPERTY(bool showsQueueStrip READ showsQueueStrip NOTIFY changed)
    Q_PROPERTY(int queueStripTopPadding READ queueStripTopPadding NOTIFY changed)
    Q_PROPERTY(bool showsBtwPanel READ showsBtwPanel NOTIFY changed)
    Q_PROPERTY(double bottomChromeHeight READ bottomChromeHeight NOTIFY changed)

  public:
    // What a screen made outside QML works with (tests script the operations).
    struct Environment {
        SessionOps* ops = nullptr;
        ShownSession* shown = nullptr;
        SessionListModel* rows = nullptr;
        AppExecutors executors;
        std::shared_ptr<Clock> clock;
        ComposerOps* composerOps = nullptr;
    };

    // The engine makes one with `app` set by the view.
    explicit SessionScreenModel(QObject* parent = nullptr);
    SessionScreenModel(Environment environment, QObject* parent = nullptr);
    ~SessionScreenModel() override;

    void classBegin() override;
    void componentComplete() override;

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);
    // The screen of `app` that shows now, if any: window keys reach its controls through it.
    static SessionScreenModel* shownOn(const AppModel* app);
    FoldedScrollbackModel* folded() const { return folded_.get(); }
    ScrollFollowController& follow() { return *follow_; }
    ComposerBarModel* composer() const { return composer_.get(); }

    // --- The app's state the screen reads; the app model sets them (a test may too).
    void setSelectedSessionId(const QString& id);
    void setSessionDetailLoadingId(const QString& id);
    void setRewindComposerRestore(const QString& text);
    void setBtwQuestion(const QString& question);

    bool showsNewSessionPlaceholder() const;
    QString loadingTitle() const;
    QString loadingAccessibleName() const { return QStringLiteral("Loading session ") + loadingTitle(); }
    bool showsLoadingConversation() const;
    // A session just shown keeps its rows out of sight until they have come and been laid out at
    // its end, so the first rows the user sees stay where they are while the rest arrives; at most
    // `longestSettle` once they are read and parsed, `longestRead` in all.
    bool settling() const { return settling_; }
    static constexpr std::chrono::milliseconds longestSettle{3000};
    static constexpr std::chrono::milliseconds longestRead{30000};
    // The selected session's history is still read and nothing of it shows yet: its title and that
    // it loads show, not the empty session's welcome.
    bool showsLoadingHistory() const;
    bool showsEmptyState() const;
    bool showsRows() const;
    QString bottomAnchorId() const;
    bool hasPinnedPrompt() const { return pinned_.has_value(); }
    QString pinnedPromptText() const;
    QDateTime pinnedPromptDate() const;
    QString scrolledPastPromptId() const;
    QString earlierLabel() const;
    QString laterLabel() const;
    bool followBottom() const { return !follow_ || follow_->followBottom(); }
    bool lockToLatestVisible() const { return !followBottom(); }
    QString lockToLatestLabel() const;
    bool isRenamingTitle() const { return isRenamingTitle_; }
    QString titleDraft() const { return titleDraft_; }
    void setTitleDraft(const QString& text);
    bool titleFieldFocused() const { return titleFieldFocused_; }
    bool composerFocused() const { return composerFocused_; }
    void setComposerFocused(bool focused);
    int composerFocusToken() const { return composerFocusToken_; }
    QString draft() const { return draft_; }
    void setDraft(const QString& text);
    bool showTurnComplete() const { return showTurnComplete_; }
    void setShowTurnComplete(bool shown);
    bool showsQueueStrip() const;
    int queueStripTopPadding() const { return showTurnComplete_ ? 2 : 6; }
    bool showsBtwPanel() const { return !btwQuestion_.isEmpty(); }
    double bottomChromeHeight() const { return bottomChromeHeight_; }

    // --- What the view reports
    // The list is shown: fold now, follow and scroll to the bottom.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void geometryChanged(double contentY, double contentHeight, double viewHeight);
    // The window drew a frame.
    Q_INVOKABLE void frameDrawn();
    // 0 idle, 1 dragged, 2 gliding after a drag.
    Q_INVOKABLE void phaseChanged(int phase);
    Q_INVOKABLE void userNudged();
    Q_INVOKABLE void userKeyScrolled();
    // The row at the top of the list's visible area, by its item id (empty when none is), and its
    // card's top measured from that visible top, as the rows are laid out now.
    Q_INVOKABLE void reportTopRow(const QString& itemId, double cardTop);
    // A part of the bottom chrome and its height; the tallest report wins.
    Q_INVOKABLE void reportBottomChromeHeight(const QString& part, double height);

    // --- What the user does
    Q_INVOKABLE void lockToLatest();
    // The list's top or bottom came into view: the session's cards beyond it are asked for, once for
    // each set of them.
    Q_INVOKABLE void reachedTop();
    Q_INVOKABLE void reachedBottom();
    // Earlier cards at the user's asking (the top's button), the session's first (Ctrl+Home), its
    // newest (End).
    Q_INVOKABLE void showEarlierCards();
    Q_INVOKABLE void showFirstCards();
    Q_INVOKABLE void showNewestCards();
    Q_INVOKABLE void armSendPin();
    Q_INVOKABLE void beginRename();
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE void focusComposerSoon();
    // The composer field takes the focus once (a palette choice, a paste, a dictation merge).
    void claimComposerFocus();
    Q_INVOKABLE void openRewindSheet(int promptIndex);
    Q_INVOKABLE void dismissBtw();
    Q_INVOKABLE void sendNow(const QString& queuedId);
    Q_INVOKABLE void removeQueuedPrompt(const QString& queuedId);
    Q_INVOKABLE void clearQueue();

  signals:
    void appChanged();
    void changed();
    // Put the bottom anchor in view now (and once more after the next frame: a tall row lands short).
    void scrollToEndRequested();
    // The composer is sending a prompt to the shown session (not a queued one sent on, not an agent's):
    // the send pin is armed and a waiting plan folds.
    void promptSending();

  private:
    // The cards of a session left leave script objects (and what they hold) to the QML engine's
    // garbage collector, which runs only as its heap grows: after 50 sessions of 1 MB some 60 MB
    // stayed. Once the user has stopped switching they are collected and the freed pages returned.
    void collectLeftSessions();

    void attach(Environment environment);
    void evaluate();
    ScrollbackWatch watch() const;
    ScrollbackFolder::Source foldSource() const;
    std::string foldSessionId() const;
    void runFoldEvent(FoldEvent event);
    void itemsChanged();
    void switchSettle();
    void endSettlingAfter(std::uint64_t generation, std::chrono::milliseconds waited);
    bool rowsStillRead() const;
    void beginSettling();
    // Whether anything of the shown session is still to come or to be laid out.
    bool rowsStillComing() const;
    void restoreRewoundPrompt(const QString& text);
    void later(std::chrono::milliseconds delay, std::function<void()> work);
    void updatePinnedPrompt();
    // The session's cards beyond the list's top (`earlier`) or bottom, asked for once for each set.
    void askBeyond(bool earlier);
    // Emits `changed` when anything the view reads differs from what it last read.
    void notify();

    // Everything the properties show, to tell whether a step changed any of it.
    struct Shown {
        bool placeholder = false;
        QString loadingTitle;
        bool loadingConversation = false;
        bool loadingHistory = false;
        bool rows = false;
        bool settling = false;
        QString anchor;
        std::optional<SessionScreenRules::PinnedPrompt> pinned;
        std::optional<std::string> scrolledPast;
        bool followBottom = true;
        QString lockLabel;
        bool queueStrip = false;
        QString earlierLabel;
        QString laterLabel;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;
    std::optional<Shown> lastShown_;

    AppModel* app_ = nullptr;
    Environment environment_;
    bool complete_ = true;
    bool appeared_ = false;
    std::unique_ptr<FoldedScrollbackModel> folded_;
    std::unique_ptr<ScrollFollowController> follow_;
    std::unique_ptr<AppComposerOps> appComposerOps_;
    std::unique_ptr<ComposerBarModel> composer_;
    StickyPromptTracker sticky_;
    std::optional<ScrollbackWatch> watched_;
    std::string anchorSessionId_;
    int foldedCount_ = 0;
    std::string foldedForSessionId_;
    std::optional<SessionScreenRules::PinnedPrompt> pinned_;
    bool settling_ = false;
    std::uint64_t settleGeneration_ = 0;
    // Counts every change of the list's position or size the view reported.
    std::uint64_t geometryRevision_ = 0;
    std::array<double, 3> reportedGeometry_{};

    QString selectedSessionId_;
    // Restarted by each session left; see `collectLeftSessions`.
    QTimer leftSessionsCollect_;
    QString sessionDetailLoadingId_;
    QString rewindComposerRestore_;
    QString btwQuestion_;
    bool isRenamingTitle_ = false;
    QString titleDraft_;
    QString renamingSessionId_;
    bool titleFieldFocused_ = false;
    bool composerFocused_ = false;
    int composerFocusToken_ = 0;
    QString draft_;
    bool showTurnComplete_ = false;
    std::map<QString, double> bottomChromeParts_;
    // The cards beyond each end, and the session's change that showed them, when they were last asked
    // for: asked again only once the session has published since (the window may have moved away and
    // back) or they differ.
    using AskedBeyond = std::pair<SessionSnapshot::Beyond, std::uint64_t>;
    std::optional<AskedBeyond> askedEarlier_;
    std::optional<AskedBeyond> askedLater_;
    double bottomChromeHeight_ = 0;
    std::vector<std::shared_ptr<ClockTimer>> timers_;
    std::shared_ptr<SessionScreenModel*> self_;
};

} // namespace kestrune
