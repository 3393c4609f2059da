// The rules of the shown session: the toolbar's label, the sameness test that decides whether a
// snapshot is shown again, the 120-card cap, the placeholder and cached snapshots, the neighbours
// warmed after an open.
#include "App/ChangeMailbox.hpp"
#include "App/ShownSessionRules.hpp"
#include "AppTestRegistry.hpp"
#include "Storage/SessionCacheModels.hpp"

#include <QtTest>

#include <functional>

#include <set>

using namespace kestrune;
using namespace kestrune::ShownSessionRules;

namespace {

// Each call makes a fresh object, so two cards with equal fields are still different pointers. The
// defaults give a finished assistant card. The body is UTF-8, which matters wherever a row
// compares bytes with characters.
Scrollback::Card card(std::string id, std::string body, bool streaming = false,
                      ScrollbackEntryKind kind = ScrollbackEntryKind::assistant) {
    ScrollbackEntry entry;
    entry.id = std::move(id);
    entry.body = std::move(body);
    entry.isStreaming = streaming;
    entry.kind = kind;
    return std::make_shared<const ScrollbackEntry>(std::move(entry));
}

// `of` with one change made to a copy of it.
Scrollback::Card changed(const Scrollback::Card& of, const std::function<void(ScrollbackEntry&)>& change) {
    // Cards are shared and const, and a copied snapshot points at the same ones, so an edit has to
    // go through a copy. The fields that `change` leaves alone keep their values, so a row can
    // move one field and nothing else.
    ScrollbackEntry entry = *of;
    change(entry);
    return std::make_shared<const ScrollbackEntry>(std::move(entry));
}

// The common starting point, built anew on each call. The sameness rows rely on its shape: two
// cards, the last one streaming, with a body of 5 characters in 6 bytes because é takes two. The
// patch table relies on "c2" being at index 1.
SessionSnapshot base() {
    SessionSnapshot snapshot;
    snapshot.summary = SessionSummary(SessionInfo{"s1", "/work"}, "zori-4", Date{}, Date{});
    snapshot.summary.generatedTitle = "First title";
    snapshot.model = "zori-4";
    snapshot.scrollback = {card("c1", "hello"), card("c2", "héllo", true)};
    snapshot.activityLine = "Responding…";
    return snapshot;
}

// The state, the line and the other fields keep their defaults, because the neighbour tests look
// at ids and their order.
std::vector<DashboardRow> rowsOf(std::initializer_list<const char*> ids) {
    std::vector<DashboardRow> rows;
    for (const char* id : ids) {
        rows.push_back(DashboardRow{.id = id, .title = std::string("title ") + id, .cwd = "/w"});
    }
    return rows;
}

} // namespace

using Edit = std::function<void(SessionSnapshot&)>;
// QTest stores column values as QVariant, so this type must be registered before it is used in
// addColumn or QFETCH, and at global scope. The rows wrap each lambda in Edit(...) because the
// streamed type has to match the column's type.
Q_DECLARE_METATYPE(Edit)

class ShownSessionRulesTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest pairs a `_data` slot with the slot of the same name and runs that slot once per row.
    // Renaming one without the other leaves the test without its rows.
    void labelFollowsTheEngineWords_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("label");
        // This line yields "Running tools…" in the last row, where the session runs. Here the flag
        // is false and wins over whatever the line says.
        QTest::newRow("not running") << false << "Calling read_file…"
                                     << "Ready";
        // Case and surrounding whitespace, the line break included, must not matter: without them
        // this is a bare "working", which names no phase and falls back to "Thinking…".
        QTest::newRow("working, capitals, spaces, break") << true << "  WORKING \n"
                                                          << "Thinking…";
        QTest::newRow("idle") << true << "idle"
                              << "Thinking…";
        QTest::newRow("empty") << true << ""
                               << "Thinking…";
        QTest::newRow("engine reasoning") << true << "Thinking…"
                                          << "Thinking…";
        QTest::newRow("engine answering") << true << "Responding…"
                                          << "Responding…";
        QTest::newRow("streaming any case") << true << "StReAmInG reply"
                                            << "Responding…";
        // The tool's name does not reach the label. A running line that matches none of the
        // earlier words, such as this one, is taken as tool work.
        QTest::newRow("a tool") << true << "Calling read_file…"
                                << "Running tools…";
    }
    // Both sides are compared as QString so that a failure prints readable text. toStdString gives
    // UTF-8, so the ellipsis survives the round trip.
    void labelFollowsTheEngineWords() {
        QFETCH(bool, running);
        QFETCH(QString, line);
        QFETCH(QString, label);
        QCOMPARE(QString::fromStdString(activityLabel(running, line.toStdString())), label);
    }

    void samenessLooksAtEachComparedField_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("same");
        QTest::newRow("nothing") << Edit([](SessionSnapshot&) {}) << true;
        QTest::newRow("session id") << Edit([](SessionSnapshot& s) { s.summary.info.id = "s2"; }) << false;
        QTest::newRow("card count") << Edit([](SessionSnapshot& s) {
            s.scrollback.push_back(card("c3", ""));
        }) << false;
        QTest::newRow("last id") << Edit([](SessionSnapshot& s) {
            s.scrollback.back() = card("c9", "héllo", true);
        }) << false;
        // 6 characters against 5: growth of the last body is what marks newly streamed text.
        QTest::newRow("last body one character longer")
            << Edit([](SessionSnapshot& s) { s.scrollback.back() = card("c2", "héllo!", true); }) << false;
        // The body is measured, not read: "jello" and "héllo" both have 5 characters, though 5 and
        // 6 bytes. An equal count passes as the same, so a rewrite of equal length does not cause
        // another showing by itself.
        QTest::newRow("last body rewritten, same characters")
            << Edit([](SessionSnapshot& s) { s.scrollback.back() = card("c2", "jello", true); }) << true;
        QTest::newRow("same bytes, fewer characters")
            << Edit([](SessionSnapshot& s) { s.scrollback.back() = card("c2", "hé\u00e9", true); }) << false;
        // Id and body are those of the base card; only the streaming flag falls back to false. The
        // end of a stream must be seen even when it adds no text.
        QTest::newRow("last streaming")
            << Edit([](SessionSnapshot& s) { s.scrollback.back() = card("c2", "héllo"); }) << false;
        // Bodies are measured on the last card alone. The rows below show what is still compared
        // on earlier cards: status, title and folding.
        QTest::newRow("earlier card")
            << Edit([](SessionSnapshot& s) { s.scrollback.front() = card("c1", "bye"); }) << true;
        // A call's card asks the user, then runs: only its status moves.
        QTest::newRow("last card's status") << Edit([](SessionSnapshot& s) {
            // Going through `changed` keeps id, body and streaming as they were, so a difference
            // can come from the status alone.
            s.scrollback.back() =
                changed(s.scrollback.back(), [](ScrollbackEntry& e) { e.status = "pending"; });
        }) << false;
        QTest::newRow("earlier card's status") << Edit([](SessionSnapshot& s) {
            // The status moves on a card that is not the last, so a test that looked only at the
            // end of the scrollback would miss it.
            s.scrollback.front() =
                changed(s.scrollback.front(), [](ScrollbackEntry& e) { e.status = "awaiting_approval"; });
        }) << false;
        QTest::newRow("earlier card's title") << Edit([](SessionSnapshot& s) {
            s.scrollback.front() = changed(s.scrollback.front(), [](ScrollbackEntry& e) { e.title = "ls"; });
        }) << false;
        QTest::newRow("earlier card folded") << Edit([](SessionSnapshot& s) {
            s.scrollback.front() =
                changed(s.scrollback.front(), [](ScrollbackEntry& e) { e.isCollapsed = true; });
        }) << false;
        QTest::newRow("turn epoch") << Edit([](SessionSnapshot& s) { s.turnEpoch = 3; }) << false;
        QTest::newRow("running") << Edit([](SessionSnapshot& s) { s.isRunning = true; }) << false;
        QTest::newRow("state") << Edit([](SessionSnapshot& s) { s.state = AgentRuntimeState::working; })
                               << false;
        QTest::newRow("agent mode") << Edit([](SessionSnapshot& s) { s.agentMode = SessionAgentMode::plan; })
                                    << false;
        QTest::newRow("permission mode")
            << Edit([](SessionSnapshot& s) { s.permissionMode = PermissionMode::auto_; }) << false;
        QTest::newRow("plan mode") << Edit([](SessionSnapshot& s) { s.planModeActive = true; }) << false;
        // The base has no pending plan, so this row covers the step from none to one. A change
        // inside an existing plan is covered by planRevisionIsADifference.
        QTest::newRow("plan appears")
            << Edit([](SessionSnapshot& s) { s.pendingPlanApproval = PendingPlanApproval{.id = "p"}; })
            << false;
        QTest::newRow("queued prompts")
            << Edit([](SessionSnapshot& s) { s.queuedPrompts.push_back(QueuedPrompt{.id = "q"}); }) << false;
        QTest::newRow("todo count") << Edit([](SessionSnapshot& s) {
            s.todos.push_back(TodoItem{.id = "t"});
        }) << false;
        QTest::newRow("folder") << Edit([](SessionSnapshot& s) { s.summary.info.cwd = "/elsewhere"; })
                                << false;
        QTest::newRow("message count")
            << Edit([](SessionSnapshot& s) { s.summary.numChatMessages = 7; }) << false;
        QTest::newRow("effort") << Edit([](SessionSnapshot& s) { s.reasoningEffort = ReasoningEffort::low; })
                                << false;
        QTest::newRow("model") << Edit([](SessionSnapshot& s) { s.model = "zori-5"; }) << false;
        QTest::newRow("folder gone") << Edit([](SessionSnapshot& s) { s.workspaceMissing = true; }) << false;
        QTest::newRow("title") << Edit([](SessionSnapshot& s) { s.summary.generatedTitle = "Renamed"; })
                               << false;
        // From here on the fields are left out of the comparison: a snapshot that differs only in
        // its activity line, context estimate or pin counts as the same. Adding one of them to
        // showsTheSame has to change its row here.
        QTest::newRow("activity line only")
            << Edit([](SessionSnapshot& s) { s.activityLine = "Done"; }) << true;
        QTest::newRow("context estimate")
            << Edit([](SessionSnapshot& s) { s.contextTokensEstimate = 99; }) << true;
        QTest::newRow("pinned") << Edit([](SessionSnapshot& s) { s.summary.pinned = true; }) << true;
    }
    void samenessLooksAtEachComparedField() {
        QFETCH(Edit, edit);
        QFETCH(bool, same);
        // `next` and the left side come from separate base() calls, so their cards are equal but
        // not the same objects. The "nothing" row would fail if cards were compared by pointer
        // alone.
        SessionSnapshot next = base();
        edit(next);
        QCOMPARE(showsTheSame(base(), next), same);
    }

    // A todo write that only moves a status keeps the count.
    void aTodoStatusIsADifference() {
        SessionSnapshot a = base();
        a.todos.push_back(TodoItem{.id = "t", .content = "Parse"});
        SessionSnapshot b = a;
        // Checked before the edit too, so that the difference found afterwards can only come from
        // the status.
        QVERIFY(showsTheSame(a, b));
        b.todos[0].status = TodoStatus::inProgress;
        QVERIFY(!showsTheSame(a, b));
    }

    // Id and content stay equal, so the revision number alone must make the two snapshots differ.
    void planRevisionIsADifference() {
        SessionSnapshot a = base();
        a.pendingPlanApproval = PendingPlanApproval{.id = "p", .content = "plan", .revision = 1};
        SessionSnapshot b = a;
        QVERIFY(showsTheSame(a, b));
        // The copy holds its own plan, so `a` stays at revision 1 while `b` moves to 2.
        b.pendingPlanApproval->revision = 2;
        QVERIFY(!showsTheSame(a, b));
    }

    // The expected first id is the number of cards dropped: 150 cards lose the oldest 30, c0 to
    // c29, and start at c30. 120 sits on the limit and loses none; 121 loses just c0.
    void capKeepsTheNewest120_data() {
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("first");
        QTest::newRow("121") << 121 << "c1";
        QTest::newRow("120") << 120 << "c0";
        QTest::newRow("150") << 150 << "c30";
    }
    void capKeepsTheNewest120() {
        QFETCH(int, cards);
        QFETCH(QString, first);
        SessionSnapshot snapshot = base();
        // The base's own two cards have to go, or the ids would no longer match the positions
        // counted from c0.
        snapshot.scrollback.clear();
        for (int i = 0; i < cards; ++i) {
            snapshot.scrollback.push_back(card("c" + std::to_string(i), ""));
        }
        SessionSnapshot kept = capped(snapshot);
        // The explicit size_t converts the int count, so both arguments of min, and both sides of
        // QCOMPARE, have one type.
        QCOMPARE(kept.scrollback.size(), std::min<std::size_t>(120, cards));
        QCOMPARE(QString::fromStdString(kept.scrollback.front()->id), first);
        // Compares pointers: capping must keep the very same shared card, not a copy of it.
        QCOMPARE(kept.scrollback.back(), snapshot.scrollback.back());
    }

    // States travel as int, so the enum needs no metatype registration for the table.
    void placeholderTakesTheRow_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("expectedState");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("working") << int(AgentRuntimeState::working) << "Thinking…"
                                 << int(AgentRuntimeState::working) << true << "Thinking…";
        // An idle row becomes an inactive placeholder, and its empty line is replaced by "Viewing
        // history".
        QTest::newRow("idle, no line") << int(AgentRuntimeState::idle) << ""
                                       << int(AgentRuntimeState::inactive) << false << "Viewing history";
        // The state is reduced to inactive just as for idle, but a line that has text is kept, so
        // the failure can still be read.
        QTest::newRow("failed") << int(AgentRuntimeState::failed) << "Failed"
                                << int(AgentRuntimeState::inactive) << false << "Failed";
    }
    void placeholderTakesTheRow() {
        QFETCH(int, state);
        QFETCH(QString, line);
        QFETCH(int, expectedState);
        QFETCH(bool, running);
        QFETCH(QString, expectedLine);
        // Pinned is set to true on purpose: the check below expects the placeholder not to take it
        // over, and with false that check would prove nothing.
        const DashboardRow row{.id = "s1",
                               .title = "",
                               .cwd = "/w",
                               .state = AgentRuntimeState(state),
                               .activityLine = line.toStdString(),
                               .modelId = "m",
                               .pinned = true,
                               .contextTokensUsed = 42};
        const SessionSnapshot placeholder = placeholderFromRow(row, Date{});
        QCOMPARE(int(placeholder.state), expectedState);
        QCOMPARE(placeholder.isRunning, running);
        QCOMPARE(QString::fromStdString(placeholder.activityLine), expectedLine);
        QVERIFY(placeholder.scrollback.empty());
        QCOMPARE(placeholder.summary.info.cwd, std::string("/w"));
        QVERIFY(!placeholder.summary.generatedTitle); // an empty title is none
        QVERIFY(!placeholder.summary.pinned);
        QCOMPARE(placeholder.model, std::string("m"));
        // The row's used tokens become the snapshot's estimate.
        QCOMPARE(placeholder.contextTokensEstimate, 42);
    }

    void cachedSnapshotTakesTheHintOrTheHome() {
        CachedScrollback cached{{ScrollbackEntry{.id = "a"}}, "cached title", "", 7};
        const auto withoutHint = snapshotFromCache("s1", cached, std::nullopt, "/home/me", Date{});
        // QVERIFY leaves the test on failure, so the dereferences below are not reached with an
        // empty result.
        QVERIFY(withoutHint);
        QCOMPARE(withoutHint->summary.info.cwd, std::string("/home/me"));
        QCOMPARE(withoutHint->model, std::string());
        QCOMPARE(withoutHint->summary.shortTitle(), std::string("cached title"));
        QCOMPARE(withoutHint->activityLine, std::string("Viewing history"));
        QCOMPARE(withoutHint->contextTokensEstimate, 7);
        // With a hint, the row's folder, title and model win: "/w" over the home folder and "row
        // title" over "cached title".
        const auto withHint = snapshotFromCache("s1", cached, ColdOpenRowHint{"/w", "row title", "row-model"},
                                                "/home/me", Date{});
        QCOMPARE(withHint->summary.info.cwd, std::string("/w"));
        QCOMPARE(withHint->model, std::string("row-model"));
        QCOMPARE(withHint->summary.shortTitle(), std::string("row title"));
        // Without cards there is nothing to show, so the result is empty even though the cached
        // title is still there.
        cached.scrollback.clear();
        QVERIFY(!snapshotFromCache("s1", cached, std::nullopt, "/h", Date{}));
    }

    // A card the cache holds only the start of would be swapped for its whole text as the session
    // loads: such a cache is not shown when the card is open, and is when it is folded.
    void aCacheWithAnOpenCutCardIsNotShown_data() {
        QTest::addColumn<int>("bodyCharacters");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<bool>("shown");
        // The two lengths lie on either side of the storage limit: 8000 characters are stored
        // whole, 20000 are cut.
        QTest::newRow("whole") << 8000 << false << true;
        QTest::newRow("cut, open") << 20000 << false << false;
        QTest::newRow("cut, folded") << 20000 << true << true;
    }
    void aCacheWithAnOpenCutCardIsNotShown() {
        QFETCH(int, bodyCharacters);
        QFETCH(bool, collapsed);
        QFETCH(bool, shown);
        // The body goes through the real storage type, so the test gets whatever form a cut body
        // takes and does not have to repeat the limit or the form itself.
        const std::string stored =
            SDScrollbackEntry(
                "s1", 0, ScrollbackEntry{.id = "b", .body = std::string(std::size_t(bodyCharacters), 'x')})
                .body;
        // The long card is the second one, behind a short whole card, so looking at the first card
        // would not be enough. Folding is set here, on the card as read from the cache.
        CachedScrollback cached{{ScrollbackEntry{.id = "a", .body = "Show me"},
                                 ScrollbackEntry{.id = "b", .body = stored, .isCollapsed = collapsed}},
                                "title",
                                "",
                                0};
        QCOMPARE(bool(snapshotFromCache("s1", cached, std::nullopt, "/h", Date{})), shown);
    }

    void neighboursAreAboveThenBelow_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("warmed");
        // Only the direct neighbour counts: from "a", "b" is warmed and "c", two rows away, is
        // not.
        QTest::newRow("first row") << "a" << QStringList{} << QStringList{"b"};
        QTest::newRow("middle") << "b" << QStringList{} << QStringList{"a", "c"};
        QTest::newRow("last row") << "c" << QStringList{} << QStringList{"b"};
        QTest::newRow("already warm or cached") << "b" << QStringList{"a"} << QStringList{"c"};
        QTest::newRow("both known") << "b" << QStringList{"a", "c"} << QStringList{};
        // A shown session that has no row has no position, hence no neighbours; it must not be
        // treated as the first or last row.
        QTest::newRow("not listed") << "x" << QStringList{} << QStringList{};
    }
    void neighboursAreAboveThenBelow() {
        QFETCH(QString, shown);
        QFETCH(QStringList, known);
        QFETCH(QStringList, warmed);
        const auto ids =
            neighboursToWarm(rowsOf({"a", "b", "c"}), shown.toStdString(), [&](const std::string& id) {
                return known.contains(QString::fromStdString(id));
            });
        // QStringList equality depends on order, so this also checks that the row above comes
        // before the row below.
        QStringList got;
        for (const auto& id : ids) {
            got << QString::fromStdString(id);
        }
        QCOMPARE(got, warmed);
    }

    void patchesOlderThanTheLastFullChangeAreDropped() {
        // (full?, generation, admitted)
        const std::vector<std::tuple<bool, std::uint64_t, bool>> changes{
            {true, 5, true},                     // the subscription's first full change
            {false, 5, false},                   // a patch as old as it
            {false, 6, true},  {false, 7, true}, // newer patches, in order
            {true, 3, true},                     // an older full change still applies...
            {false, 6, true},                    // ...and leaves the last full generation at 5
            {true, 9, true},   {false, 8, false}, {false, 10, true},
        };
        // One object takes all the changes in turn, because it remembers the last full generation;
        // the rows cannot be reordered or run apart. Patches are not ordered among themselves: 6
        // is admitted after 7, since both are newer than the full change at 5. After the full
        // change at 9, patch 8 is dropped and 10 passes.
        ChangeOrder order;
        for (const auto& [isFull, generation, admitted] : changes) {
            QCOMPARE(order.admits(isFull, generation), admitted);
        }
    }

    // Against a copy stamped at change 5 of session object 1: a snapshot is older only when made
    // before it; a patch is held also when it is that change. Another session object, or a copy no
    // session made, orders nothing.
    void aStampOrdersOnlyTheChangesOfOneSessionObject() {
        SessionSnapshot shown;
        shown.stamp = {1, 5};
        // (publisher, generation, a snapshot so stamped is older, a patch so stamped is held)
        const std::vector<std::tuple<std::uint64_t, std::uint64_t, bool, bool>> stamps{
            {1, 4, true, true},   {1, 5, false, true},  {1, 6, false, false},
            {2, 4, false, false}, {0, 0, false, false},
        };
        for (const auto& [publisher, generation, older, held] : stamps) {
            const ChangeStamp stamp{publisher, generation};
            // The two questions part at equality: stamp {1, 5} is not before the shown {1, 5}, yet
            // the change it names is already held. {2, 4} has a lower generation but another
            // publisher, so it is neither.
            QCOMPARE(stamp.isBefore(shown.stamp), older);
            QCOMPARE(holdsChange(shown, stamp), held);
        }
        // Two empty stamps are equal, yet neither holds nor precedes the other: zero means no
        // publisher, not a publisher they share.
        shown.stamp = {};
        QVERIFY(!holdsChange(shown, {0, 0}));
        QVERIFY(!ChangeStamp{}.isBefore(shown.stamp));
    }

    // The session on show is at rest with the line "Ready", and its card "c2" is the patch's
    // target except in the first row. Where the action is not replace, the last two columns are
    // fillers that are not checked.
    void patchPlanTable_data() {
        QTest::addColumn<QString>("cardId");
        QTest::addColumn<bool>("shownThinkingDone");
        QTest::addColumn<bool>("patchStreaming");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("shownLine");
        QTest::addColumn<bool>("refreshesRow");
        const int replace = int(PatchPlan::Action::replace);
        QTest::newRow("unknown card") << "zz" << false << true << "Responding…" << true
                                      << int(PatchPlan::Action::adoptStored) << "" << false;
        // A streaming patch that arrives after the reasoning has ended must not reopen it. The
        // next row has the same shown card but a patch that is no longer streaming, and that one
        // is applied.
        QTest::newRow("finished reasoning stays finished")
            << "c2" << true << true << "Thinking…" << true << int(PatchPlan::Action::ignore) << "" << false;
        QTest::newRow("finished reasoning, final patch")
            << "c2" << true << false << "Done" << false << replace << "Done" << true;
        // The body is replaced but the line stays "Ready", so a late patch does not make a resting
        // session look busy. The row is still expected to refresh, unlike two rows below, where
        // the incoming line equals the shown one.
        QTest::newRow("at rest: in-turn line not taken")
            << "c2" << false << true << "Thinking…" << false << replace << "Ready" << true;
        QTest::newRow("at rest: settled line taken")
            << "c2" << false << true << "Done" << false << replace << "Done" << true;
        QTest::newRow("at rest: same line")
            << "c2" << false << true << "Ready" << false << replace << "Ready" << false;
        QTest::newRow("running: any line")
            << "c2" << false << true << "Thinking…" << true << replace << "Thinking…" << true;
    }
    void patchPlanTable() {
        QFETCH(QString, cardId);
        QFETCH(bool, shownThinkingDone);
        QFETCH(bool, patchStreaming);
        QFETCH(QString, line);
        QFETCH(bool, running);
        QFETCH(int, action);
        QFETCH(QString, shownLine);
        QFETCH(bool, refreshesRow);
        SessionSnapshot shown = base();
        shown.activityLine = "Ready";
        shown.state = AgentRuntimeState::idle;
        if (shownThinkingDone) {
            // Keeps the id "c2" but turns the streaming answer into a finished thinking card.
            shown.scrollback.back() = card("c2", "reasoned", false, ScrollbackEntryKind::thinking);
        }
        // The patch has the default assistant kind even in the finished-reasoning rows, so the
        // thinking kind is known from the shown card alone.
        ScrollbackEntry patch = *card(cardId.toStdString(), "more", patchStreaming);
        const PatchPlan plan = planPatch(shown, patch, line.toStdString(), running);
        QCOMPARE(int(plan.action), action);
        // The remaining fields are expected only of a replacement, so the other actions end here.
        if (plan.action != PatchPlan::Action::replace) {
            return;
        }
        // The index of "c2", the second of the base's two cards.
        QCOMPARE(plan.row, 1u);
        QCOMPARE(QString::fromStdString(plan.activityLine), shownLine);
        QCOMPARE(plan.isRunning, running);
        // The planned state follows the running flag, not the shown state, which is idle in all
        // rows.
        QCOMPARE(plan.state, running ? AgentRuntimeState::working : AgentRuntimeState::idle);
        QCOMPARE(plan.refreshesRow, refreshesRow);
    }

    // However many changes arrive while the GUI thread is busy, one drain applies the latest full
    // snapshot and the latest patch of each card, in the order of their latest arrival.
    void theMailboxKeepsOnlyWhatTheGuiThreadStillNeeds() {
        ChangeMailbox mailbox;
        // The result tells the poster whether to schedule a drain: true for the first post into an
        // empty mailbox, false while one is already due. Without that, a burst would queue one
        // drain per change.
        QVERIFY(mailbox.postPatch({card("a", "1"), "Responding…"}));
        QVERIFY(!mailbox.postPatch({card("b", "1"), "Responding…"}));
        QVERIFY(!mailbox.postFull(base())); // drops both patches
        for (int i = 0; i < 1000; ++i) {
            QVERIFY(!mailbox.postPatch({card("c1", std::to_string(i)), "Responding…"}));
            // Only the final c2 post carries this line, so finding it below proves that the line
            // was replaced together with the card.
            QVERIFY(!mailbox.postPatch({card("c2", std::to_string(i)), i == 999 ? "Calling grep…" : "x"}));
        }
        // Posting c1 again moves it behind c2, because order follows the latest arrival. That
        // gives c2 with "999" first, then c1 with "last".
        QVERIFY(!mailbox.postPatch({card("c1", "last"), "Responding…"}));
        ChangeMailbox::Contents waiting = mailbox.take();
        // The full snapshot outlives the later patches: it replaces what came before it and is not
        // replaced by what comes after.
        QVERIFY(waiting.full);
        // One patch each for c1 and c2 out of 2001 posted since the full snapshot; "a" and "b"
        // went when it arrived.
        QCOMPARE(waiting.patches.size(), 2u);
        QCOMPARE(waiting.patches[0].card->body, std::string("999"));
        QCOMPARE(waiting.patches[0].activityLine, std::string("Calling grep…"));
        QCOMPARE(waiting.patches[1].card->body, std::string("last"));
        // Drained: the next post schedules the next drain.
        QVERIFY(mailbox.postPatch({card("c1", "again"), ""}));
        // The first take removed the full snapshot, so it must not be delivered a second time.
        QVERIFY(!mailbox.take().full);
    }

    // Nothing is known as warm here, so an empty result means that the shown row does not count as
    // its own neighbour.
    void aSingleRowWarmsNothing() {
        QVERIFY(neighboursToWarm(rowsOf({"a"}), "a", [](const std::string&) { return false; }).empty());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it,
// as the last line does; without it the meta-object would be missing at link time.
KESTRUNE_APP_TEST_GUILESS_MAIN(tst_shownsessionrules, ShownSessionRulesTest)
#include "tst_shownsessionrules.moc"
