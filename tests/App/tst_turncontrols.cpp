// Stopping the bound session's turn, sending a queued prompt at once, and rewinding, over a real
// session manager and scripted model.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include "Inference/InferenceTestSupport.hpp" // tinyPng

#include <QSignalSpy>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Runs one whole turn and answers whether it completed. The session at `row` must be the one
// shown, because the second wait reads the active session's snapshot, not that row's. A wait that
// fails makes the result false, so callers wrap the call in QVERIFY.
bool converseWithAttachments(ScriptedSessions& app, int row, const QString& prompt,
                             const QVariantList& attachments = {}) {
    // The reply is in place before the send, so the request finds it. Its body repeats the prompt,
    // which lets the rewind test tell the answers apart: "second" gives "answer to second", a null
    // prompt gives just "answer to ".
    app.backend->reply({SampleEvent::textDelta("answer to " + prompt.toStdString())});
    // Counted before the send: the request may reach the model before `send` returns.
    const std::size_t requests = app.backend->requests().size() + 1;
    app.app.model->send(app.id(row), prompt, attachments);
    // The request is waited for first. Until it arrives the snapshot may still be the previous
    // turn's, which is not running and ends in an assistant card, so the second wait alone could
    // pass before this turn began.
    return app.pumpUntil([&] { return app.backend->requests().size() == requests; }) && app.pumpUntil([&] {
        const auto& shown = app.app.model->activeSessionSnapshot();
        return shown && !shown->isRunning && !shown->scrollback.empty() &&
               shown->scrollback.back()->kind == ScrollbackEntryKind::assistant;
    });
}

// Previews in queue order. The snapshot is dereferenced without a check, so a session has to be
// shown.
std::vector<std::string> shownQueue(AppModel& model) {
    std::vector<std::string> previews;
    for (const QueuedPrompt& prompt : model.activeSessionSnapshot()->queuedPrompts) {
        previews.push_back(prompt.preview);
    }
    return previews;
}

// The last user text the model was sent.
std::string lastPromptSent(const ScriptedBackend& backend) {
    // The list is held in a local because the loop's iterators point into its last element.
    // `back()` needs at least one recorded request, so the caller waits for the first one before
    // asking.
    const auto requests = backend.requests();
    // Walking from the newest message backwards skips whatever follows the last user message and
    // stops before the earlier prompts of the same conversation.
    for (auto message = requests.back().messages.rbegin(); message != requests.back().messages.rend();
         ++message) {
        if (message->role == MessageRole::user) {
            return message->content;
        }
    }
    return {};
}

// Sent together with a null prompt, this makes a user message with a picture and no text. The
// picture travels inside the attachment, so no file is needed.
QVariantList imageOnly() {
    ComposerAttachment image;
    image.kind = ComposerAttachment::Kind::image;
    image.displayName = "pixel.png";
    image.dataURL = std::string(tinyPng);
    return {QVariant::fromValue(ComposerAttachmentValue(image))};
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in `_data` fills the table for the
// slot it is named after. Each test builds its own sessions and model, so no state passes from one
// to the next.
class TurnControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void stoppingAnIdleSessionRefreshesItWithoutAStatus() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        model.cancelTurn(); // nothing bound: nothing to do
        app.app.pump();
        QVERIFY(app.show(0));
        QVERIFY(converseWithAttachments(app, 0, QStringLiteral("hello")));
        const QString status = model.statusMessage();
        model.cancelTurn();
        // The activity line is the sign that the cancel went through. Without this wait the status
        // comparison below could pass merely because nothing had happened yet.
        QVERIFY(
            app.pumpUntil([&] { return model.snapshotCache().at(app.ids[0]).activityLine == "Cancelled"; }));
        QCOMPARE(model.statusMessage(), status);
        QVERIFY(!model.sessionChrome().isRunning);
    }

    // The third queued prompt is sent, not the first; the others stay queued in their order. When
    // the running turn ends at that moment and takes the next prompt itself, the third is still
    // the one that runs last.
    void sendNowOfAQueuedPromptRunsThatPrompt_data() {
        QTest::addColumn<bool>("turnEnds");
        QTest::newRow("while the turn runs") << false;
        QTest::newRow("as the turn ends") << true;
    }
    void sendNowOfAQueuedPromptRunsThatPrompt() {
        QFETCH(bool, turnEnds);
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        // This reply stays open until the test finishes it, which keeps the first turn running
        // while prompts pile up behind it.
        auto running = app.backend->liveReply();
        model.send(app.id(0), QStringLiteral("running"));
        // Once the first prompt has reached the model, the next three find a running turn and are
        // queued instead of starting one.
        QVERIFY(app.pumpUntil([&] { return app.backend->requests().size() == 1; }));
        for (const char* text : {"a", "b", "c"}) {
            model.send(app.id(0), QString::fromUtf8(text));
        }
        QVERIFY(app.pumpUntil([&] { return shownQueue(model).size() == 3; }));
        // The id is copied before the send because positions shift as prompts leave the queue.
        // Index 2 is "c".
        const QString third = QString::fromStdString(model.activeSessionSnapshot()->queuedPrompts[2].id);
        // Two replies, because two turns may follow: if the ending turn takes "a" by itself, "a"
        // uses one and "c" the other.
        auto next = app.backend->liveReply();
        auto sent = app.backend->liveReply();
        // Nothing is pumped between the end of the reply and `sendNow`, so which of the two the
        // session sees first is left open.
        if (turnEnds) {
            running->yield(SampleEvent::textDelta("done"));
            running->finish();
        }
        model.sendNow(third);
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Send now"); }));
        // The text is waited for and not a request count, since "c" may be the second request or,
        // after "a", the third.
        QVERIFY(app.pumpUntil([&] { return lastPromptSent(*app.backend) == "c"; }));
        // "a" and "b" remain when "c" went next; only "b" remains when the ending turn took "a"
        // first.
        QVERIFY(app.pumpUntil([&] {
            const auto queue = shownQueue(model);
            return queue == std::vector<std::string>{"a", "b"} || queue == std::vector<std::string>{"b"};
        }));
        QVERIFY(turnEnds || shownQueue(model) == (std::vector<std::string>{"a", "b"}));

        // The last entry is "b" in both outcomes, so the same prompt is removed whichever way the
        // race went.
        model.removeQueuedPrompt(
            QString::fromStdString(model.activeSessionSnapshot()->queuedPrompts.back().id));
        QVERIFY(app.pumpUntil([&] { return std::ranges::count(shownQueue(model), std::string("b")) == 0; }));
        // The queue is emptied before the cancel, so no queued prompt is left to start a new turn
        // and keep the session running.
        model.clearQueue();
        QVERIFY(app.pumpUntil([&] { return shownQueue(model).empty(); }));
        model.cancelTurn();
        QVERIFY(app.pumpUntil([&] { return !model.activeSessionSnapshot()->isRunning; }));
    }

    void sendNowWithAnEmptyQueueSetsNoStatus() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        const QString status = model.statusMessage();
        model.sendNow();
        app.app.pump();
        QCOMPARE(model.statusMessage(), status);
        QVERIFY(app.backend->requests().empty());
    }

    void rewindPointsComeFromTheBoundSessionOnly() {
        ScriptedSessions app(2);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        model.loadRewindPoints(app.id(0));
        app.app.pump();
        QCOMPARE(model.rewindPoints()->count(), 0);
        QVERIFY(converseWithAttachments(app, 0, QStringLiteral("first")));
        QVERIFY(converseWithAttachments(app, 0, QStringLiteral("second")));
        model.loadRewindPoints(app.id(0));
        app.app.pump();
        QCOMPARE(model.rewindPoints()->count(), 2);
        const QModelIndex second = model.rewindPoints()->index(1);
        // Prompt indexes count from 0, so the second prompt carries 1.
        QCOMPARE(second.data(RewindPointListModel::PromptIndexRole).toLongLong(), 1);
        QCOMPARE(second.data(RewindPointListModel::UserPreviewRole).toString(), QStringLiteral("second"));
        // Session 1 is not the shown one. Asking for its points empties the list instead of
        // leaving session 0's two rows in it.
        model.loadRewindPoints(app.id(1));
        app.app.pump();
        QCOMPARE(model.rewindPoints()->count(), 0);
    }

    // Each mode's status, what goes back into the composer, and a prompt without text.
    void rewindStatusesAndComposerRestore_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("resubmit");
        QTest::addColumn<bool>("imageOnly");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("restored");
        QTest::newRow("all") << "all" << true << false << "Rewound chat + files"
                             << "second";
        QTest::newRow("conversation") << "conversationOnly" << true << false << "Rewound conversation"
                                      << "second";
        // Restoring files alone keeps the conversation, prompt included, so nothing goes back into
        // the composer even with `resubmit` on.
        QTest::newRow("files") << "filesOnly" << true << false << "Restored files"
                               << "";
        QTest::newRow("no resubmit") << "all" << false << false << "Rewound chat + files"
                                     << "";
        QTest::newRow("empty prompt text") << "all" << true << true << "Rewound chat + files"
                                           << "";
    }
    void rewindStatusesAndComposerRestore() {
        QFETCH(QString, mode);
        QFETCH(bool, resubmit);
        QFETCH(bool, imageOnly);
        QFETCH(QString, status);
        QFETCH(QString, restored);
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        QVERIFY(converseWithAttachments(app, 0, QStringLiteral("first")));
        // The local flag `imageOnly` hides the function of that name, so the call needs the
        // leading `::`.
        QVERIFY(imageOnly ? converseWithAttachments(app, 0, {}, ::imageOnly())
                          : converseWithAttachments(app, 0, QStringLiteral("second")));
        QSignalSpy finished(&model, &AppModel::rewindFinished);
        model.rewindToPrompt(app.id(0), 1, mode, resubmit);
        QVERIFY(app.pumpUntil([&] { return finished.count() == 1; }));
        // The signal's argument is the error text; an empty one means success.
        QCOMPARE(finished.at(0).at(0).toString(), QString());
        QCOMPARE(model.statusMessage(), status);
        QCOMPARE(model.rewindComposerRestore(), restored);
        const auto& cards = model.activeSessionSnapshot()->scrollback;
        const bool answerKept = std::ranges::any_of(cards, [&](const Scrollback::Card& card) {
            return card->body == (imageOnly ? "answer to " : "answer to second");
        });
        // The second answer outlives the rewind only when the files alone were restored; the other
        // modes cut the conversation before it.
        QCOMPARE(answerKept, mode == QStringLiteral("filesOnly"));
    }

    // Nothing is rewound: no session bound, the sheet's session no longer bound, a prompt the
    // session refuses.
    void rewindRefusals() {
        ScriptedSessions app(2);
        AppModel& model = *app.app.model;
        QSignalSpy finished(&model, &AppModel::rewindFinished);
        model.rewindToPrompt(app.id(0), 0, QStringLiteral("all"), false);
        // Checked without pumping: this refusal is signalled inside the call itself. The spy keeps
        // counting through the test, so refusal n is read at index n - 1.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("No active session"));

        QVERIFY(app.show(0));
        QVERIFY(converseWithAttachments(app, 0, QStringLiteral("first")));
        const QString status = model.statusMessage();
        // Read through the manager, because session 0 is no longer the shown one when the size is
        // compared again.
        const auto before = app.app.manager->liveSession(app.ids[0])->snapshot()->scrollback.size();
        QVERIFY(app.show(1));
        model.rewindToPrompt(app.id(0), 0, QStringLiteral("all"), true);
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(0).toString(), QStringLiteral("The session changed — open Rewind again"));
        app.app.pump();
        QCOMPARE(app.app.manager->liveSession(app.ids[0])->snapshot()->scrollback.size(), before);

        // Session 1 has had no prompts, so index 5 does not exist. The session itself refuses it,
        // and the answer has to be waited for.
        model.rewindToPrompt(app.id(1), 5, QStringLiteral("all"), false);
        QVERIFY(app.pumpUntil([&] { return finished.count() == 3; }));
        QVERIFY2(finished.at(2).at(0).toString().startsWith(QStringLiteral("Invalid rewind target (prompt ")),
                 qPrintable(finished.at(2).at(0).toString()));
        QCOMPARE(model.statusMessage(), status);
        QVERIFY(model.rewindComposerRestore().isEmpty());
    }

    void theRewindSheetOpensOnThePromptGiven() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        model.openRewindSheet(2);
        QVERIFY(model.showRewindSheet());
        QCOMPARE(model.rewindPreselectIndex(), 2);
        // A later opening replaces the index, so the 2 from before does not linger; -1 is kept as
        // given.
        model.openRewindSheet(-1);
        QCOMPARE(model.rewindPreselectIndex(), -1);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_turncontrols, TurnControlsTest)
#include "tst_turncontrols.moc"
