// The shown session fed through the change feed: the snapshots and stream patches a session publishes,
// whose card ids a model server may repeat (it names tool calls), merged by the mailbox and applied as
// the app model applies them. After each step the lists (Qt list models, watched by Qt's model tester,
// which aborts on an inconsistent change) hold exactly the shown copy's cards, todos and queued prompts,
// row for row; no patch writes outside its list. A row the card list announces as changed is already
// the copy's, since views read the copy on that signal.
//
// Input: a sequence of steps, each a choice byte and its own bytes: a new snapshot (cards and todos
// with ids from a small set, so ids repeat, in any order, any of them gone), a patch of one of its cards
// or of a card it lacks, or a drain of the mailbox onto the shown session.

#include "App/ChangeMailbox.hpp"
#include "App/ShownSession.hpp"
#include "App/ShownSessionRules.hpp"
#include "FuzzInput.hpp"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

using namespace kestrune;

namespace {

constexpr const char* cardIds[] = {"a", "b", "X", "X#2", "call_0"};

Scrollback::Card makeCard(FuzzedDataProvider& input) {
    ScrollbackEntry entry;
    entry.id = input.PickValueInArray(cardIds);
    entry.kind = input.ConsumeBool() ? ScrollbackEntryKind::tool : ScrollbackEntryKind::thinking;
    entry.body = input.ConsumeRandomLengthString(8);
    entry.isStreaming = input.ConsumeBool();
    return std::make_shared<const ScrollbackEntry>(std::move(entry));
}

SessionSnapshot makeSnapshot(FuzzedDataProvider& input) {
    SessionSnapshot snapshot;
    snapshot.summary = SessionSummary(SessionInfo{"s", "/w"}, "m", Date{}, Date{});
    snapshot.isRunning = input.ConsumeBool();
    snapshot.activityLine = input.ConsumeBool() ? "Thinking…" : "Done";
    snapshot.turnEpoch = input.ConsumeIntegralInRange<std::int64_t>(0, 3);
    const std::size_t cards = input.ConsumeIntegralInRange<std::size_t>(0, 10);
    for (std::size_t i = 0; i < cards; ++i)
        snapshot.scrollback.push_back(makeCard(input));
    const std::size_t todos = input.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < todos; ++i)
        snapshot.todos.push_back(
            TodoItem{input.PickValueInArray(cardIds), input.ConsumeRandomLengthString(4)});
    const std::size_t queued = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    for (std::size_t i = 0; i < queued; ++i) {
        QueuedPrompt prompt;
        prompt.id = input.PickValueInArray(cardIds);
        prompt.preview = input.ConsumeRandomLengthString(4);
        snapshot.queuedPrompts.push_back(std::move(prompt));
    }
    return snapshot;
}

// A card of `snapshot` grown, or a card it lacks.
Scrollback::Card patchOf(const SessionSnapshot& snapshot, FuzzedDataProvider& input) {
    if (snapshot.scrollback.empty() || input.ConsumeBool())
        return makeCard(input);
    const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, snapshot.scrollback.size() - 1);
    ScrollbackEntry grown = *snapshot.scrollback[at];
    grown.body += input.ConsumeRandomLengthString(4);
    return std::make_shared<const ScrollbackEntry>(std::move(grown));
}

// The app model's drain: the latest full change (shown unless it shows the same), then each patch
// through the planning rules; a patch that does not fit shows the stored snapshot whole.
void drain(ChangeMailbox& mailbox, ShownSession& shown, const std::optional<SessionSnapshot>& stored) {
    ChangeMailbox::Contents waiting = mailbox.take();
    const auto showWhole = [&](const SessionSnapshot& snapshot) {
        SessionSnapshot next = ShownSessionRules::capped(snapshot);
        if (!shown.snapshot() || !ShownSessionRules::showsTheSame(*shown.snapshot(), next))
            shown.show(std::move(next));
    };
    if (waiting.full)
        showWhole(*waiting.full);
    for (ChangeMailbox::Patch& patch : waiting.patches) {
        if (!shown.snapshot()) {
            if (stored)
                showWhole(*stored);
            continue;
        }
        const bool running = stored && stored->isRunning;
        ShownSessionRules::PatchPlan plan =
            ShownSessionRules::planPatch(*shown.snapshot(), *patch.card, patch.activityLine, running);
        if (plan.action == ShownSessionRules::PatchPlan::Action::ignore)
            continue;
        if (plan.action == ShownSessionRules::PatchPlan::Action::replace &&
            shown.patch(plan.row, patch.card, std::move(plan.activityLine), plan.state, plan.isRunning))
            continue;
        if (stored)
            shown.show(ShownSessionRules::capped(*stored));
    }
}

void checkListsAreTheCopy(ShownSession& shown) {
    static const SessionSnapshot nothing;
    const SessionSnapshot& copy = shown.snapshot() ? *shown.snapshot() : nothing;
    FUZZ_CHECK(shown.scrollback()->cards() == copy.scrollback);
    for (int row = 0; row < shown.scrollback()->rowCount(); ++row)
        FUZZ_CHECK(shown.scrollback()
                       ->data(shown.scrollback()->index(row), ScrollbackModel::IdRole)
                       .toString()
                       .toStdString() == copy.scrollback[static_cast<std::size_t>(row)]->id);
    const TodoModel& todos = *shown.todos();
    FUZZ_CHECK(todos.rowCount() == static_cast<int>(copy.todos.size()));
    for (int row = 0; row < todos.rowCount(); ++row)
        FUZZ_CHECK(todos.data(todos.index(row), TodoModel::IdRole).toString().toStdString() ==
                   copy.todos[static_cast<std::size_t>(row)].id);
    FUZZ_CHECK(shown.queuedPrompts()->rowCount() == static_cast<int>(copy.queuedPrompts.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "ShownSessionFuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    FuzzedDataProvider input(data, size);
    ShownSession shown;
    const auto fatal = QAbstractItemModelTester::FailureReportingMode::Fatal;
    QAbstractItemModelTester cards(shown.scrollback(), fatal);
    QAbstractItemModelTester todos(shown.todos(), fatal);
    QAbstractItemModelTester queued(shown.queuedPrompts(), fatal);
    QObject::connect(shown.scrollback(), &QAbstractItemModel::dataChanged,
                     [&shown](const QModelIndex& from, const QModelIndex& to) {
                         FUZZ_CHECK(shown.snapshot());
                         const auto& copy = shown.snapshot()->scrollback;
                         const auto& rows = shown.scrollback()->cards();
                         for (int row = from.row(); row <= to.row(); ++row) {
                             const auto at = static_cast<std::size_t>(row);
                             FUZZ_CHECK(at < copy.size() && at < rows.size() && rows[at] == copy[at]);
                         }
                     });
    ChangeMailbox mailbox;
    // The session's own latest snapshot, which a patch that does not fit falls back to.
    std::optional<SessionSnapshot> stored;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            stored = makeSnapshot(input);
            mailbox.postFull(*stored);
            break;
        case 1:
            mailbox.postPatch({patchOf(stored.value_or(SessionSnapshot{}), input),
                               input.ConsumeBool() ? "Responding…" : "Calling grep…"});
            break;
        default:
            drain(mailbox, shown, stored);
            checkListsAreTheCopy(shown);
            break;
        }
    }
    drain(mailbox, shown, stored);
    checkListsAreTheCopy(shown);
    return 0;
}
