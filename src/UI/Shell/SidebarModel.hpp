#pragma once

#include "App/KeyedListModel.hpp"
#include "Support/Clock.hpp"
#include "Support/Dates.hpp"
#include "Support/Executor.hpp"
#include "UI/Shell/SidebarRules/SidebarLayout.hpp"
#include "UI/Shell/SidebarSelection.hpp"
#include "UI/Shell/StoredSessionSearch.hpp"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kestrune {

class SidebarActions;
class SidebarWorkspaceMenus;
class SidebarOps;
class SessionListModel;

// The session sidebar's list: section headers and session rows in one flat list, built from the
// app's session rows by the sidebar's rules (search, grouping, collapsed sections). Every change is
// applied as removed and inserted ranges, moves and changed rows, never a reset; a row whose shown
// content did not change is not touched. A change of a few session rows moves and updates only their
// lines and their sections' headers, as a rebuild of the whole list would leave them. Ages are renewed once a
// minute, on their own role.
class SidebarModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    // Final, as are the selection's and the actions': the views' compiled bindings read only final
    // properties of a class that could be derived, and leave the rest to the interpreter.
    // The app model (or any object that implements SidebarOps).
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY appChanged FINAL)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged FINAL)
    Q_PROPERTY(bool groupByWorkspace READ groupByWorkspace WRITE setGroupByWorkspace NOTIFY
                   groupByWorkspaceChanged FINAL)
    Q_PROPERTY(QString renamingSessionId READ renamingSessionId NOTIFY renameChanged FINAL)
    Q_PROPERTY(QString renameDraft READ renameDraft WRITE setRenameDraft NOTIFY renameChanged FINAL)
    Q_PROPERTY(QString currentWorkspacePath READ currentWorkspacePath NOTIFY currentWorkspaceChanged FINAL)
    Q_PROPERTY(QString currentWorkspaceName READ currentWorkspaceName NOTIFY currentWorkspaceChanged FINAL)
    // Its path with the home folder written "~".
    Q_PROPERTY(QString currentWorkspaceLabel READ currentWorkspaceLabel NOTIFY currentWorkspaceChanged FINAL)
    // Under the unfiltered list when the store holds more sessions than it lists; else empty.
    Q_PROPERTY(QString olderSessionsNote READ olderSessionsNote NOTIFY olderSessionsNoteChanged FINAL)
    // While the search's matches among the stored sessions are on their way: an empty list is not yet
    // a search that matched nothing.
    Q_PROPERTY(bool awaitingOlderMatches READ awaitingOlderMatches NOTIFY awaitingOlderMatchesChanged FINAL)
    Q_PROPERTY(kestrune::SidebarSelection* selection READ selection CONSTANT FINAL)
    Q_PROPERTY(kestrune::SidebarActions* actions READ actions CONSTANT FINAL)
    Q_PROPERTY(kestrune::SidebarWorkspaceMenus* workspaceMenus READ workspaceMenus CONSTANT FINAL)
    Q_MOC_INCLUDE("UI/Shell/SidebarWorkspaceMenus.hpp")

  public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        SessionIdRole,
        TitleRole,
        ActivityLineRole,
        PinnedRole,
        ArchivedRole,
        StateSymbolRole,
        StateColourRole,
        ShowWorkspaceRole,
        WorkspaceLabelRole,
        WorkspaceHelpRole,
        AgeLabelRole,
        AgeHelpRole,
        IsRenamingRole,
        ContextTokensUsedRole,
        MeterWidthRole,
        MeterColourRole,
        MeterTooltipRole,
        MeterValueRole,
        CountRole,
        CollapsedRole,
        CurrentRole,
        HeaderHelpRole,
        WorkspacePathRole,
        // The title split for eliding: the text, and the repaired mark shown whole beside it.
        TitleTextRole,
        TitleMarkRole,
    };
    Q_ENUM(Role)

    explicit SidebarModel(QObject* parent = nullptr);
    ~SidebarModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QObject* app() const { return app_; }
    void setApp(QObject* app);
    // C++ callers (tests) hand the operations over directly; `home` and `now` replace the user's.
    void setOps(SidebarOps* ops);
    void setHome(std::string home);
    void setNow(std::function<Date()> now);
    // Ages read `clock` and are renewed each minute of it, on `main` (the GUI thread). The app
    // model's own are taken when it is set as the app.
    void setTimeSource(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> main);
    SidebarOps* ops() const { return ops_; }

    QString filter() const { return filter_; }
    // A search looks through the listed rows and every stored session, off the GUI thread against
    // the stored rows held in memory; the list takes the answer when it comes, matches from beyond
    // the listed rows among it. With no store beyond the list (or none read yet) the listed rows are
    // filtered at once.
    void setFilter(const QString& value);
    QString olderSessionsNote() const { return olderSessionsNote_; }
    bool awaitingOlderMatches() const { return awaitingOlderMatches_; }
    bool groupByWorkspace() const { return state_.groupByWorkspace; }
    void setGroupByWorkspace(bool value);
    QString renamingSessionId() const { return QString::fromStdString(state_.renamingId.value_or("")); }
    QString renameDraft() const { return renameDraft_; }
    void setRenameDraft(const QString& value);
    QString currentWorkspacePath() const;
    QString currentWorkspaceName() const;
    QString currentWorkspaceLabel() const;
    SidebarSelection* selection() { return &selection_; }
    SidebarActions* actions() { return actions_.get(); }
    SidebarWorkspaceMenus* workspaceMenus() { return workspaceMenus_.get(); }
    const std::string& home() const { return layout_.home(); }
    // Whether the workspace's section is shown collapsed now (false when it has none).
    bool workspaceShownCollapsed(const std::string& path) const;

    const SidebarRules::SidebarViewState& viewState() const { return state_; }
    // The row as the list shows it, or null.
    const DashboardRow* shownRow(const std::string& sessionId) const { return layout_.row(sessionId); }
    std::vector<DashboardRow> workspaceRows(const std::string& path) const {
        return layout_.workspaceRows(path, state_);
    }
    void expandWorkspace(const std::string& path);
    // All of the app's rows (hidden ones too), in its order.
    const std::vector<DashboardRow>& allRows() const;

    // A click on a section header: collapse or expand it (nothing while searching).
    Q_INVOKABLE void toggleSection(const QString& key);
    Q_INVOKABLE void toggleGrouping() { setGroupByWorkspace(!groupByWorkspace()); }
    Q_INVOKABLE int rowOf(const QString& sessionId) const;
    // Rename in place: the draft starts as the title; a commit sends the trimmed text unless blank.
    Q_INVOKABLE void beginRename(const QString& sessionId);
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void cancelRename();
    // When the sidebar appears.
    Q_INVOKABLE void seedSelectionOnAppear() { selection_.seedOnAppear(); }
    // Ages against the current time (the minute timer calls it).
    void renewAges();
    static constexpr std::chrono::minutes ageRenewalInterval{1};
    // Expands the section that holds the shown session.
    void revealShownSession();

  signals:
    void appChanged();
    void filterChanged();
    void groupByWorkspaceChanged();
    void renameChanged();
    void currentWorkspaceChanged();
    void olderSessionsNoteChanged();
    void awaitingOlderMatchesChanged();

  private slots:
    void rowsApplied();
    void storedSessionCountChanged();
    // The whole list taken over again (a new source, home or demo mode).
    void reloadRows();
    void shownSessionChanged();

  private:
    void rebuild();
    void rowsChanged();
    // Asks the stored sessions for the search's matches; whether an answer from memory is coming.
    bool findOlderMatches();
    // The store gained or lost sessions since the search read it: read again.
    void searchAgainIfTheStoreChanged();
    void takeOlderMatches(std::shared_ptr<const SidebarRules::StoredMatches> found);
    void setAwaitingOlderMatches(bool awaiting);
    void updateOlderSessionsNote();
    // The session list's rows that change in the current apply, by id; beyond `maxPatchedRows`
    // the whole list is taken over.
    void noteRows(std::vector<std::string>& into, int first, int last);
    void patchRows(std::vector<std::string> touched, std::vector<std::string> removed);
    bool patchNeedsRebuild(const std::vector<SidebarRules::RowChange>& changes) const;
    struct Section;
    Section sectionOf(const DashboardRow& row) const;
    bool userCollapsed(const Section& section) const;
    void patchLine(const SidebarRules::RowChange& change,
                   const std::unordered_set<const DashboardRow*>& pending,
                   const SidebarRules::RowOrder& order);
    void leaveSection(const Section& section);
    int enterSection(const Section& section, const std::string& id);
    SidebarRules::SidebarEntry rowEntry(const std::shared_ptr<const DashboardRow>& row,
                                        const Section& section) const;
    int insertionLine(int first, int end, const DashboardRow& row,
                      const std::unordered_set<const DashboardRow*>& pending,
                      const SidebarRules::RowOrder& order) const;
    int headerLine(const std::string& key) const;
    int sectionEnd(int line) const;
    void insertLine(int at, SidebarRules::SidebarEntry entry);
    void removeLine(int at);
    void replaceLine(int at, SidebarRules::SidebarEntry entry);
    // One line of the list, shared so that moving lines around costs a pointer; equal by content.
    struct Line {
        std::shared_ptr<const SidebarRules::SidebarEntry> entry;
        bool operator==(const Line& other) const { return entry == other.entry || *entry == *other.entry; }
    };
    void apply(std::vector<Line> wanted);
    // How many ranges of lines `wanted` removes and adds, moves aside.
    std::size_t scatteredRanges(const std::unordered_map<std::string_view, int>& wantedAt,
                                const std::vector<Line>& wanted) const;
    void applyInRanges(std::vector<Line> wanted, const std::unordered_map<std::string_view, int>& wantedAt);
    void replaceChangedSpan(std::vector<Line> wanted);
    // Beyond this many lines out of place, they are removed and inserted again in ranges.
    static constexpr std::ptrdiff_t maxSingleMoves = 32;
    // Beyond this many ranges removed and added, the changed span is replaced whole.
    static constexpr std::size_t maxRanges = 64;
    // How many lines at the top a replaced span still reaches range by range.
    static constexpr std::size_t finelyAppliedLines = 64;
    static constexpr std::size_t maxPatchedRows = 32;
    void updateCurrentWorkspace();
    std::string shownSessionId() const;
    int lineOf(const std::string& key) const;
    void scheduleAgeRenewal();

    QPointer<QObject> app_;
    std::unique_ptr<SidebarOps> ownedOps_;
    SidebarOps* ops_ = nullptr;
    QPointer<SessionListModel> rows_;
    std::function<Date()> now_;
    Date ageNow_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Executor> main_;
    std::shared_ptr<ClockTimer> ageTimer_;
    // Read by the clock's posted work on the GUI thread; null once the model is gone.
    std::shared_ptr<SidebarModel*> self_;

    QString filter_;
    QString renameDraft_;
    SidebarRules::SidebarViewState state_;
    // How many sessions the store held when the search's matches among them were asked for.
    std::size_t searchedStoreCount_ = 0;
    // The lower-cased search the list was last laid out for.
    std::string laidQuery_;
    StoredSessionSearch storedSearch_;
    bool awaitingOlderMatches_ = false;
    QString olderSessionsNote_;
    SidebarRules::SidebarLayout layout_;
    std::vector<Line> entries_;
    std::vector<std::string> touchedIds_;
    std::vector<std::string> removedIds_;
    // Set until the layout holds the session list's rows, and when a change is too large to patch.
    bool reloadPending_ = true;
    SidebarSelection selection_;
    std::unique_ptr<SidebarActions> actions_;
    std::unique_ptr<SidebarWorkspaceMenus> workspaceMenus_;
};

} // namespace kestrune
