/*
 * Drives a session actor through its prompt calls (submit, sendNow, interject, the queue edits,
 * cancel and rewind) against a scripted model, and checks the published snapshot, the queue, the
 * requests the model received and the stored chat history. The usual path is to script an answer
 * first, with reply for a complete one or liveReply for one fed by hand, then submit, then wait.
 * Waiting for the request count shows that a turn has reached the model, so the next call meets a
 * running turn; settles waits for the run to end. Request and prompt indexes start at 0. The later
 * tests compare four views of the same prompts through expectPromptsAgree, some of them on a
 * session reopened from its cached cards.
 */
#include "Engine/Session/TurnTestSupport.hpp"

#include "Inference/InferenceTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using Event = SampleEvent;
using SubmitKind = SubmitResult::Kind;

// Sets just the kind and the data URL. The queue test looks for the same tinyPng text in the
// stored history, so both must keep using that constant.
ComposerAttachment inlineImage() {
    ComposerAttachment image;
    image.kind = ComposerAttachment::Kind::image;
    image.dataURL = std::string(tinyPng);
    return image;
}

// Joins each card's kind and body and leaves out its title. An attachment count is part of the
// body, giving "user:second [1 image]", and a note that has a title alone comes out as "system:".
std::vector<std::string> cardTitles(const SessionSnapshot& snapshot) {
    std::vector<std::string> titles;
    for (const Scrollback::Card& card : snapshot.scrollback)
        titles.push_back(std::string(rawValue(card->kind)) + ":" + card->body);
    return titles;
}

// The last user text the model was sent in request `index`.
std::string lastUserText(const SessionHome& home, std::size_t index) {
    // Held in a local vector, so the size check and the iterators below work on one list even if a
    // turn adds a request meanwhile.
    const std::vector<SampleRequest> requests = home.model->requests();
    // A missing request gives a readable mismatch in the caller's comparison instead of a read
    // past the end.
    if (index >= requests.size())
        return "<no request " + std::to_string(index) + ">";
    // Searches from the back because a request carries the earlier conversation too: with "first",
    // "one", "second" in it, the result is "second".
    for (auto message = requests[index].messages.rbegin(); message != requests[index].messages.rend();
         ++message)
        if (message->role == MessageRole::user)
            return message->content;
    return "<none>";
}

TEST(Submission, NothingToSendChangesNothing) {
    const struct {
        const char* name;
        std::string text;
        SubmitMode mode;
    } cases[]{
        {"blank, auto", "  \n\t ", SubmitMode::auto_},
        {"empty, interject", "", SubmitMode::interject},
        {"empty, send now with an empty queue", "", SubmitMode::sendNow},
    };
    for (const auto& c : cases) {
        TurnSession session;
        // The state is compared with the session's own starting point, so the test doesn't depend
        // on which cards or activity line a new session has.
        const auto before = session.snapshot();
        EXPECT_EQ(session.actor->submit(c.text, {}, c.mode).kind, SubmitKind::handledLocally) << c.name;
        const auto after = session.snapshot();
        EXPECT_EQ(cardIds(*after), cardIds(*before)) << c.name;
        EXPECT_FALSE(after->isRunning) << c.name;
        EXPECT_EQ(after->activityLine, before->activityLine) << c.name;
        // Catches a turn that was started although the result kind said the input was handled
        // locally.
        EXPECT_TRUE(session.home.model->requests().empty()) << c.name;
    }
}

TEST(Submission, AFirstPromptRunsATurnAndNamesTheSession) {
    TurnSession session;
    // Scripted before the submit, because the turn runs on its own and may ask the model before
    // the next line here is reached.
    session.home.model->reply({Event::textDelta("Hello there")});
    EXPECT_EQ(session.actor->submit("  fix the parser please \n", {}, SubmitMode::auto_).kind,
              SubmitKind::startedModelTurn);
    ASSERT_TRUE(session.settles());

    const auto snapshot = session.snapshot();
    EXPECT_EQ(cardTitles(*snapshot),
              (std::vector<std::string>{"user:fix the parser please", "assistant:Hello there"}));
    EXPECT_EQ(snapshot->state, AgentRuntimeState::completed);
    EXPECT_EQ(snapshot->activityLine, "Done");
    // The epoch counts turns that have ended. It is 1 after this one, still 1 while a second turn
    // runs, and 2 once that ends, as the queue test below shows.
    EXPECT_EQ(snapshot->turnEpoch, 1);
    // The title is the trimmed prompt with its first letter raised: "  fix the parser please \n"
    // becomes "Fix the parser please". The card and the history keep the small letter.
    EXPECT_EQ(snapshot->summary.generatedTitle, "Fix the parser please");
    EXPECT_EQ(snapshot->summary.sessionSummary, "Fix the parser please");
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{"system", "user:fix the parser please", "assistant:Hello there"}));
    // The index of the latest prompt, which is the numbering rewindToPrompt takes: 0 after the
    // first prompt and 1 after the second.
    EXPECT_EQ(session.actor->currentUserPromptIndex(), 0);

    session.home.model->reply({Event::textDelta("again")});
    session.actor->submit("second prompt", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(session.snapshot()->summary.generatedTitle, "Fix the parser please") << "named once";
    EXPECT_EQ(session.actor->currentUserPromptIndex(), 1);
    // Notifications go out through work queued for the main thread, which the test has to run
    // itself. It does so inside the wait because that work may be queued after settles has
    // returned. Two are expected, one for each turn.
    ASSERT_TRUE(eventually([&] {
        session.home.mainThread->runPending();
        return session.home.turnNotifications->calls().size() == 2;
    }));
    const auto posted = session.home.turnNotifications->calls();
    EXPECT_EQ(posted[0].outcome, TurnNotificationService::Outcome::completed);
}

// The number in the last "Prompt N" card, -1 without one.
int lastPromptNumber(const SessionSnapshot& snapshot) {
    // Walks from the newest card back. "Prompt " is 7 characters long, so "Prompt 12" leaves "12"
    // for stoi, which would throw if no digits followed; the test below always appends a number.
    for (auto card = snapshot.scrollback.rbegin(); card != snapshot.scrollback.rend(); ++card)
        if ((*card)->kind == ScrollbackEntryKind::user && (*card)->body.starts_with("Prompt "))
            return std::stoi((*card)->body.substr(7));
    return -1;
}

// The stored snapshot is read by other threads without the session's lock (the window's change
// feed, anyone waiting for a turn's end): a prompt that starts a turn is never stored without its
// turn running, which would read as a turn already over.
TEST(Submission, NoReaderSeesAPromptThatStartsATurnWithoutItsTurnRunning) {
    const struct {
        const char* name;
        SubmitMode mode;
    } cases[]{
        {"auto", SubmitMode::auto_},
        {"interject", SubmitMode::interject},
        {"send now", SubmitMode::sendNow},
    };
    for (const auto& c : cases) {
        TurnSession session;
        // Prompts up to this one may be seen ended; read after the snapshot it judges.
        std::atomic<int> endedUpTo{-1};
        // Stays at -1 until the reader finds a prompt stored without its turn. It is atomic
        // because the reader writes it while the test thread checks it in the loop condition.
        std::atomic<int> seenWithoutItsTurn{-1};
        std::atomic<bool> done{false};
        std::jthread reader([&] {
            while (!done) {
                // Reads the stored snapshot directly, since that is the one other threads see
                // without the lock.
                const std::shared_ptr<const SessionSnapshot> stored = session.actor->cachedSnapshot();
                if (!stored || stored->isRunning)
                    continue;
                // With endedUpTo at 2, a stored "Prompt 3" that isn't running counts as a fault.
                // Loading endedUpTo before the snapshot would raise false alarms: an old 2 could
                // then judge a snapshot of prompt 3 that had ended properly in between.
                if (const int prompt = lastPromptNumber(*stored); prompt > endedUpTo)
                    seenWithoutItsTurn = prompt;
            }
        });
        // Declared after the reader, so it is destroyed first and sets done before the jthread's
        // destructor joins. Without it, a failed ASSERT would return early and the join would wait
        // for a loop that never ends.
        const struct StopReading {
            std::atomic<bool>& done;
            ~StopReading() { done = true; }
        } stopReading{done};
        // The in-between state was read at the first prompt; a few dozen keep the run short under
        // ThreadSanitizer on a busy machine.
        for (int prompt = 0; prompt < 40 && seenWithoutItsTurn < 0; ++prompt) {
            // The live reply keeps the turn open until finish, so from the submit until endedUpTo
            // is raised no snapshot may show this prompt as not running.
            auto reply = session.home.model->liveReply();
            session.actor->submit("Prompt " + std::to_string(prompt), {}, c.mode);
            // Each earlier prompt has settled after one request, so prompt 0 is with the model at
            // a count of 1 and prompt 5 at 6.
            ASSERT_TRUE(eventually([&] {
                return session.home.model->requests().size() == std::size_t(prompt) + 1;
            })) << c.name;
            // Must come before the reply is finished. Afterwards the turn may end at any moment,
            // and the reader would take that proper end for the fault.
            endedUpTo = prompt;
            reply->yield(Event::textDelta("Answered."));
            reply->finish();
            ASSERT_TRUE(session.settles()) << c.name;
        }
        EXPECT_EQ(seenWithoutItsTurn, -1)
            << c.name << ": prompt " << seenWithoutItsTurn << " stored, no turn running";
    }
}

TEST(Submission, APromptTypedDuringATurnWaitsInTheQueueAndContinuesTheSameRun) {
    TurnSession session;
    auto first = session.home.model->liveReply();
    session.actor->submit("first", {}, SubmitMode::auto_);
    // Without this wait the first turn might still be starting, and the card count taken next
    // might not be the one the queued prompt is measured against.
    ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 1; }));
    const std::size_t cardsBefore = session.snapshot()->scrollback.size();

    // The kind is startedModelTurn even for a prompt that merely joins the queue, so the checks on
    // the card count and the queue are what show that it waits.
    EXPECT_EQ(session.actor->submit("second", {inlineImage()}, SubmitMode::auto_).kind,
              SubmitKind::startedModelTurn);
    auto queued = session.snapshot();
    EXPECT_EQ(queued->scrollback.size(), cardsBefore) << "no card while queued";
    EXPECT_EQ(queued->activityLine, "Queued · after turn");
    ASSERT_EQ(queued->queuedPrompts.size(), 1u);
    EXPECT_EQ(queued->queuedPrompts[0].kind, "queue");
    EXPECT_EQ(queued->queuedPrompts[0].version, 0u);
    EXPECT_TRUE(queued->queuedPrompts[0].hasAttachments);
    // Kept now because the entry leaves the queue when it is sent, and the card made for it then
    // is looked up by this id.
    const std::string queuedId = queued->queuedPrompts[0].id;

    // Scripted before the first reply finishes, because the end of that turn takes the next prompt
    // from the queue without another call from the test.
    auto second = session.home.model->liveReply();
    first->yield(Event::textDelta("one"));
    first->finish();
    ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 2; }));
    const auto next = session.snapshot();
    EXPECT_EQ(next->activityLine, "Next in queue…");
    EXPECT_TRUE(next->isRunning);
    // The first turn is counted as ended while the second already runs, and isRunning stays true
    // between them: the queue continues the same run.
    EXPECT_EQ(next->turnEpoch, 1);
    EXPECT_TRUE(next->queuedPrompts.empty());
    ASSERT_TRUE(next->card(queuedId)) << "the queued prompt's card carries its message's id";
    // The image count belongs to the card alone. The text sent to the model, checked on the next
    // line, is the plain "second".
    EXPECT_EQ(next->card(queuedId)->body, "second [1 image]");
    EXPECT_EQ(lastUserText(session.home, 1), "second");
    const std::vector<MessageContentPart> sentParts = session.home.model->requests()[1].messages.back().parts;
    EXPECT_EQ(sentParts.size(), 2u) << "the image reaches the model";

    second->yield(Event::textDelta("two"));
    second->finish();
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(session.snapshot()->turnEpoch, 2);
    EXPECT_EQ(session.historyShape(), (std::vector<std::string>{"system", "user:first", "assistant:one",
                                                                "user:second", "assistant:two"}));
    // Entry 3 follows the system entry, "first" and "one". Its content is a list of two parts with
    // the image at index 1, not a plain string.
    const Json queuedLine = session.history()[3];
    ASSERT_EQ(queuedLine.at("content").size(), 2u) << "a queued prompt keeps its image in the history";
    EXPECT_EQ(queuedLine.at("content").at(1).at("image_url").at("url"), tinyPng);
    EXPECT_EQ(
        cardTitles(*session.snapshot()),
        (std::vector<std::string>{"user:first", "assistant:one", "user:second [1 image]", "assistant:two"}));
}

TEST(Submission, QueueEditsMoveRemoveAndIgnoreStaleVersions) {
    TurnSession session;
    // This reply is never finished, so the turn keeps running and the prompts below stay in the
    // queue. The cancelTurn at the end of the test stops it.
    auto running = session.home.model->liveReply();
    session.actor->submit("running", {}, SubmitMode::auto_);
    for (const char* text : {"a", "b", "c"})
        session.actor->submit(text, {}, SubmitMode::auto_);
    // Shows preview, version and a "+" for attachments in one string: "d" with its image reads
    // "d/v0+", and after an edit that drops the image "d edited/v1".
    const auto previews = [&] {
        std::vector<std::string> shown;
        for (const QueuedPrompt& prompt : session.actor->queuedPrompts())
            shown.push_back(prompt.preview + "/v" + std::to_string(prompt.version) +
                            (prompt.hasAttachments ? "+" : ""));
        return shown;
    };
    // Reads the queue anew on every call, so an index means the place at that moment. After the
    // first move, index 2 is "a".
    const auto idOf = [&](std::size_t at) { return session.actor->queuedPrompts().at(at).id; };

    // Targets outside the queue are clamped: 99 puts "a" last, giving b, c, a, and -5 below puts
    // it first again. Moving leaves the versions as they are.
    session.actor->moveQueuedPrompt(idOf(0), 99);
    EXPECT_EQ(previews(), (std::vector<std::string>{"b/v0", "c/v0", "a/v0"}));
    session.actor->moveQueuedPrompt(idOf(2), -5);
    EXPECT_EQ(previews(), (std::vector<std::string>{"a/v0", "b/v0", "c/v0"}));
    session.actor->moveQueuedPrompt("unknown", 0);
    EXPECT_EQ(previews(), (std::vector<std::string>{"a/v0", "b/v0", "c/v0"}));

    session.actor->submit("d", {inlineImage()}, SubmitMode::auto_);
    const std::string d = idOf(3);
    // The last argument is the version the caller last saw. It matches the stored 0 here, so the
    // edit is applied.
    session.actor->editQueuedPrompt(d, "  d edited \n", 0u);
    EXPECT_EQ(previews().back(), "d edited/v1") << "trimmed, one version on, attachments gone";
    // The version is now 1, so an edit made against 0 is dropped. The blank edit that follows is
    // dropped too, although nullopt skips the version check.
    session.actor->editQueuedPrompt(d, "stale", 0u);
    session.actor->editQueuedPrompt(d, "   ", std::nullopt);
    EXPECT_EQ(previews().back(), "d edited/v1");
    session.actor->editQueuedPrompt(d, "d again", std::nullopt);
    EXPECT_EQ(previews().back(), "d again/v2");

    // The order is a, b, c, d, so index 1 removes "b" and leaves the version of "d" at 2.
    session.actor->removeQueuedPrompt(idOf(1));
    EXPECT_EQ(previews(), (std::vector<std::string>{"a/v0", "c/v0", "d again/v2"}));
    session.actor->clearQueue();
    EXPECT_TRUE(previews().empty());
    session.actor->cancelTurn();
}

TEST(Submission, SendNowCancelsTheRunningTurnAndSendsTheQueuedPromptInOneStep) {
    TurnSession session;
    auto first = session.home.model->liveReply();
    session.actor->sendNow("typed at once", {});
    // Contrasts with submit in auto mode, which takes the title from the first prompt.
    EXPECT_FALSE(session.snapshot()->summary.generatedTitle) << "a prompt sent at once names nothing";
    ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 1; }));
    session.actor->submit("queued", {}, SubmitMode::auto_);
    const std::string queuedId = session.actor->queuedPrompts().at(0).id;

    // The answer to the queued prompt has to be scripted before the empty submit, which starts
    // that prompt's turn at once.
    auto second = session.home.model->liveReply();
    EXPECT_EQ(session.actor->submit("", {}, SubmitMode::auto_).kind, SubmitKind::startedModelTurn)
        << "empty input while a turn runs with a queue sends the next prompt";
    // Taken straight after submit with no wait: the queue must already be empty and a turn
    // running, with no idle state between the old turn and the new one.
    const auto sent = session.snapshot();
    EXPECT_TRUE(sent->queuedPrompts.empty());
    EXPECT_TRUE(sent->isRunning);
    EXPECT_EQ(session.actor->cancelReason(), CancelReason::sendNow);
    // A wait, because the cancel may reach the stream after submit has returned.
    EXPECT_TRUE(eventually([&] { return first->isCancelled(); })) << "the old reply's stream is dropped";
    ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 2; }));
    EXPECT_EQ(lastUserText(session.home, 1), "queued");
    EXPECT_FALSE(first->yield(Event::textDelta("late"))) << "the cancelled reply writes nothing";

    second->yield(Event::textDelta("answer"));
    second->finish();
    ASSERT_TRUE(session.settles());
    const auto done = session.snapshot();
    EXPECT_EQ(done->activityLine, "Done");
    // No "system:" note appears either, unlike after cancelTurn. The replaced turn leaves its
    // trace in the history alone, as "cut_reply".
    EXPECT_EQ(cardTitles(*done),
              (std::vector<std::string>{"user:typed at once", "user:queued", "assistant:answer"}))
        << "the first turn's empty answer card went";
    EXPECT_EQ(done->card(queuedId)->kind, ScrollbackEntryKind::user);
    EXPECT_EQ(session.historyShape(), (std::vector<std::string>{"system", "user:typed at once", "cut_reply",
                                                                "user:queued", "assistant:answer"}));
}

// The queued prompt named is sent, whatever its place, and the others keep their order, also when
// the running turn has just ended and taken the next prompt itself.
TEST(Submission, SendQueuedNowSendsThatPromptAndKeepsTheOthersInOrder) {
    // From a queue of a, b, c, sending "c" during the first turn leaves a and b. If that turn ends
    // first it takes "a", so sending "c" then stops the turn of "a" and leaves just b.
    const struct {
        const char* name;
        bool turnEndsFirst;
        std::vector<std::string> left;
    } cases[]{
        {"while the turn runs", false, {"a", "b"}},
        {"after the turn ended and took the next", true, {"b"}},
    };
    for (const auto& c : cases) {
        TurnSession session;
        auto running = session.home.model->liveReply();
        session.actor->submit("running", {}, SubmitMode::auto_);
        ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 1; })) << c.name;
        for (const char* text : {"a", "b", "c"})
            session.actor->submit(text, {}, SubmitMode::auto_);
        // The id is read while all three prompts are queued. Once a turn has taken "a", index 2 no
        // longer exists and at would throw.
        const std::string third = session.actor->queuedPrompts().at(2).id;
        std::shared_ptr<StreamContinuation<Event>> next;
        if (c.turnEndsFirst) {
            // This reply answers "a" and is left unfinished, so a turn is still running when "c"
            // is sent.
            next = session.home.model->liveReply();
            running->yield(Event::textDelta("done"));
            running->finish();
            ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 2; })) << c.name;
        }
        auto sent = session.home.model->liveReply();
        EXPECT_EQ(session.actor->sendQueuedNow(third).kind, SubmitKind::startedModelTurn) << c.name;
        std::vector<std::string> left;
        for (const QueuedPrompt& prompt : session.actor->queuedPrompts())
            left.push_back(prompt.preview);
        EXPECT_EQ(left, c.left) << c.name;
        // Request 0 is "running". If its turn ended first, request 1 went to "a" and "c" is
        // request 2; otherwise "c" is request 1.
        const std::size_t sentRequest = c.turnEndsFirst ? 2 : 1;
        ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == sentRequest + 1; }))
            << c.name;
        EXPECT_EQ(lastUserText(session.home, sentRequest), "c") << c.name;
        // An id that isn't in the queue sends nothing and leaves the remaining prompts alone.
        EXPECT_EQ(session.actor->sendQueuedNow("not queued").kind, SubmitKind::handledLocally) << c.name;
        EXPECT_EQ(session.actor->queuedPrompts().size(), c.left.size()) << c.name;
        session.actor->cancelTurn();
    }
}

// What a rewind hands back for the composer is the typed text, never the counts the prompt's card
// shows for its attachments.
TEST(Submission, RewindHandsBackTheTypedTextOfAPromptWithAttachments) {
    // The empty text is a valid prompt here because it has an image. Its card still shows a count,
    // so text taken from the card would differ from what was typed.
    for (const std::string text : {"", "look at this"}) {
        TurnSession session;
        session.home.model->reply({Event::textDelta("seen")});
        session.actor->submit(text, {inlineImage()}, SubmitMode::auto_);
        ASSERT_TRUE(session.settles());
        EXPECT_EQ(session.actor->rewindToPrompt(0, RewindMode::conversationOnly, true).promptText, text);
    }
}

TEST(Submission, CancelEndsTheTurnAtOnceAndKeepsTheQueue) {
    // The cards and the history differ between the cases: text that arrived is kept as an
    // assistant card and stored as "card:assistant" before "cut_reply", while an answer that never
    // began leaves no card, just the note.
    const struct {
        const char* name;
        std::vector<Event> before;
        std::vector<std::string> cards;
        std::vector<std::string> history;
    } cases[]{
        // The stopped turn says so under what it made (the note has a title alone).
        {"before the reply began", {}, {"user:go", "system:"}, {"system", "user:go", "cut_reply"}},
        {"after text arrived",
         {Event::textDelta("partial")},
         {"user:go", "assistant:partial", "system:"},
         {"system", "user:go", "card:assistant", "cut_reply"}},
    };
    for (const auto& c : cases) {
        TurnSession session;
        auto reply = session.home.model->liveReply();
        session.actor->submit("go", {}, SubmitMode::auto_);
        ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 1; })) << c.name;
        for (const Event& event : c.before)
            reply->yield(event);
        if (!c.before.empty()) {
            // A pending timer on the test clock is the sign that the turn has taken the text in.
            // Cancelling sooner could lose "partial" and produce the cards of the other case.
            ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout)) << c.name;
        }
        // Queued so that the cancel can be seen to keep it and not start it, unlike a turn that
        // ends by itself.
        session.actor->submit("later", {}, SubmitMode::auto_);
        session.actor->cancelTurn();

        // Read without waiting for anything: the state, the cards and the epoch must be final when
        // cancelTurn returns, even if the turn's thread is still on its way out.
        const auto cancelled = session.snapshot();
        EXPECT_EQ(cancelled->state, AgentRuntimeState::idle) << c.name;
        EXPECT_EQ(cancelled->activityLine, "Cancelled") << c.name;
        EXPECT_FALSE(cancelled->isRunning) << c.name;
        EXPECT_EQ(cancelled->turnEpoch, 1) << c.name;
        EXPECT_EQ(cancelled->queuedPrompts.size(), 1u) << c.name;
        EXPECT_EQ(cardTitles(*cancelled), c.cards) << c.name;
        for (const Scrollback::Card& card : cancelled->scrollback)
            EXPECT_FALSE(card->isStreaming) << c.name;
        EXPECT_TRUE(eventually([&] { return reply->isCancelled(); })) << c.name;
        EXPECT_TRUE(session.releaseActor()) << c.name << ": a turn thread stayed parked";
        EXPECT_EQ(session.historyShape(), c.history)
            << c.name
            << ": the committed prompt stays, and the stopped answer as a card and a note, nothing else";
    }
}

TEST(Submission, CancellingAnIdleSessionStillCountsAndPublishes) {
    TurnSession session;
    auto changes = session.actor->changes();
    session.actor->setUIObservationEnabled(true);
    // Takes the change that follows from enabling observation, so that the one read after
    // cancelTurn belongs to the cancel.
    nextChange(changes);
    session.actor->cancelTurn();
    EXPECT_EQ(nextChange(changes).kind, SessionChange::Kind::full);
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->activityLine, "Cancelled");
    EXPECT_EQ(snapshot->state, AgentRuntimeState::idle);
    // The epoch moves from 0 to 1 although no turn ran.
    EXPECT_EQ(snapshot->turnEpoch, 1);
}

TEST(Submission, InterjectionsJoinTheRunningTurnOrStartOneWhenIdle) {
    TurnSession session;
    session.home.model->reply({Event::textDelta("first answer")});
    // With no turn to join, the interjection starts one. It differs from a plain prompt by the
    // flag in its history entry and the title of its card, both checked below.
    EXPECT_EQ(session.actor->submit("steer", {}, SubmitMode::interject).kind, SubmitKind::startedModelTurn);
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{"system", "user:steer", "assistant:first answer"}));
    EXPECT_EQ(session.history()[1].value("interjection", false), true);
    EXPECT_EQ(session.snapshot()->scrollback.front()->title, "You · interject");

    auto reply = session.home.model->liveReply();
    session.actor->submit("prompt", {}, SubmitMode::auto_);
    ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 2; }));
    session.actor->interject("  mid-way  ", {});
    EXPECT_EQ(session.snapshot()->activityLine, "Interjection queued…");
    // Scripted before the running reply finishes. When "second answer" ends, the turn finds the
    // interjection waiting and asks the model again in the same run.
    session.home.model->reply({Event::textDelta("took it in")});
    reply->yield(Event::textDelta("second answer"));
    reply->finish();
    ASSERT_TRUE(session.settles());
    // Request 0 was "steer" and request 1 "prompt", so the interjection is request 2. It arrives
    // trimmed.
    EXPECT_EQ(lastUserText(session.home, 2), "mid-way") << "answered before the prompt ends";
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{"system", "user:steer", "assistant:first answer", "user:prompt",
                                        "assistant:second answer", "user:mid-way", "assistant:took it in"}));
}

} // namespace

TEST(Submission, AnInterjectionIntoASessionShownFromItsCachedCardsJoinsTheWholeConversation) {
    TurnSession session;
    ASSERT_TRUE(session.answeredAndCached("first", "first answer"));

    // Shown from the cache: the chat history is loaded only behind the cards, as follow-up work.
    std::shared_ptr<SessionActor> reopened = session.home.activated(session.summary);
    session.home.model->reply({Event::textDelta("second answer")});
    reopened->interject("steer", {});
    // The reopened actor is a separate object from the one the session was driven through, so the
    // wait reads its own snapshot.
    ASSERT_TRUE(eventually([&] { return !reopened->snapshot()->isRunning; }));
    // Run after the turn has ended, which shows two things: the turn got the earlier conversation
    // without this work, and the late load doesn't repeat or reorder what the turn added.
    session.home.followUps->runPending();

    const std::vector<SampleRequest> requests = session.home.model->requests();
    // One request from the first prompt and one from the interjection, so index 1 below is the one
    // that must carry the whole conversation.
    ASSERT_EQ(requests.size(), 2u);
    std::vector<std::string> sent;
    for (const ConversationMessage& message : requests[1].messages)
        if (message.role != MessageRole::system)
            sent.push_back(message.content);
    EXPECT_EQ(sent, (std::vector<std::string>{"first", "first answer", "steer"}));
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{"system", "user:first", "assistant:first answer", "user:steer",
                                        "assistant:second answer"}));
}

namespace {

// The prompts of every view of the session agree: cards, conversation, chat history file, and the
// rewind points, each numbered as the cards are (a checkpoint kept for a prompt being sent again may
// follow them).
void expectPromptsAgree(TurnSession& session, const std::vector<std::string>& prompts) {
    EXPECT_EQ(promptCardTexts(*session.snapshot()), prompts) << "the cards";
    EXPECT_EQ(conversationPrompts(session.actor->messages()), prompts) << "the conversation";
    EXPECT_EQ(historyPrompts(session.history()), prompts) << "the chat history file";
    std::vector<std::string> points;
    for (const RewindPoint& point : session.actor->listRewindPoints()) {
        // Points numbered past the last prompt are left out: with two prompts, index 2 and above.
        if (point.promptIndex >= static_cast<std::int64_t>(prompts.size()))
            continue;
        // The next index must equal the number of points collected so far, so a gap, a repeat or a
        // wrong order fails: after points 0 and 1, 2 is expected.
        EXPECT_EQ(point.promptIndex, static_cast<std::int64_t>(points.size()));
        points.push_back(point.userPreview);
    }
    EXPECT_EQ(points, prompts) << "the rewind points";
}

TEST(Submission, InterjectionsLeftWaitingWhenTheTurnEndsBecomeQueuedPromptsAtTheFront) {
    const struct {
        const char* name;
        bool stop;
    } cases[]{{"stopped", true}, {"the reply failed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TurnSession session;
        auto reply = session.home.model->liveReply();
        session.actor->submit("go", {}, SubmitMode::auto_);
        ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 1; }));
        session.actor->submit("queued", {}, SubmitMode::auto_);
        session.actor->interject("steer", {});
        // The cancel has its full effect when the call returns. A failure travels through the
        // reply's stream to the turn, so that branch has to wait.
        if (c.stop) {
            session.actor->cancelTurn();
        } else {
            reply->fail("down");
            ASSERT_TRUE(session.settles());
        }

        std::vector<std::string> queue;
        for (const QueuedPrompt& prompt : session.snapshot()->queuedPrompts)
            queue.push_back(prompt.preview);
        // "steer" was entered after "queued" but goes ahead of it.
        EXPECT_EQ(queue, (std::vector<std::string>{"steer", "queued"})) << "shown as queued prompts";
        // A waiting interjection isn't part of the conversation yet: none of the four views may
        // list "steer" at this point.
        expectPromptsAgree(session, {"go"});

        // The next prompt runs, then the queue in its order.
        for (const char* answer : {"to next", "to steer", "to queued"})
            session.home.model->reply({Event::textDelta(answer)});
        // The session is idle but its queue isn't empty. The new prompt runs at once, ahead of the
        // queue, and the queued prompts follow in the same run, so one settles covers all three
        // answers.
        session.actor->submit("next", {}, SubmitMode::auto_);
        ASSERT_TRUE(session.settles());
        expectPromptsAgree(session, {"go", "next", "steer", "queued"});

        // Rewinding to the next prompt to send it again leaves it out until it is sent again.
        const RewindResult rewound = session.actor->rewindToPrompt(1, RewindMode::conversationOnly, true);
        EXPECT_EQ(rewound.promptText, "next");
        session.home.model->reply({Event::textDelta("again")});
        session.actor->submit(rewound.promptText, {}, SubmitMode::auto_);
        ASSERT_TRUE(session.settles());
        // The rewind to index 1 also dropped "steer" and "queued", which came after "next", so the
        // prompt sent again is the last one in every view.
        expectPromptsAgree(session, {"go", "next"});
    }
}

// A session reopened from its cached cards, with the history load still queued behind them, whose
// next turn waits (announcing itself) before it commits its prompt.
struct HeldBeforeCommit {
    // Declared before the session because members are initialised in this order and the session is
    // built with it.
    std::shared_ptr<HoldingMainThread> mainThread = std::make_shared<HoldingMainThread>();
    TurnSession session{mainThread};

    // Runs one full turn, reopens the session from its cards, then starts "second" and returns
    // while that turn is held, with its card shown and its prompt not yet committed.
    HeldBeforeCommit() {
        session.home.services.sessionCache().bootstrap();
        session.home.model->reply({Event::textDelta("first answer")});
        session.actor->submit("first", {}, SubmitMode::auto_);
        EXPECT_TRUE(session.settles());
        // The cards must be in the cache before the actor is released, since the session is then
        // activated again from them.
        session.actor->persistScrollbackCacheNow();
        EXPECT_TRUE(session.releaseActor());
        session.actor = session.home.activated(session.summary);
        // Armed after the first turn has ended, so the hold catches the turn of "second". The held
        // thread can't be this one, because submit returns here and the next line waits for the
        // hold to be reached.
        mainThread->arm(std::this_thread::get_id());
        session.actor->submit("second", {}, SubmitMode::auto_);
        EXPECT_TRUE(mainThread->inside.waitFor(realTimeout));
    }

    // Lets the held turn go, waits until no turn body runs, and runs the queued history load.
    void finish() {
        // The order matters: the held turn has to be released before any wait for its end can
        // succeed.
        mainThread->release.resume(true);
        EXPECT_TRUE(session.settles());
        // A cancelled turn stops counting as running at once, while its body may still be writing.
        // Waiting for the bodies as well makes sure the history load below comes after their last
        // change.
        EXPECT_TRUE(eventually([&] { return !session.actor->turnBodiesRunning(); }));
        session.home.followUps->runPending();
    }
};

TEST(Submission, APromptShownBeforeItsTurnCommittedItIsCommittedWhenTheTurnStops) {
    HeldBeforeCommit held;
    TurnSession& session = held.session;
    // Cancels while "second" exists as a card but not yet in the conversation. Dropping it there
    // would leave the cards one prompt ahead of the history.
    session.actor->cancelTurn();
    held.finish();
    expectPromptsAgree(session, {"first", "second"});

    // Works just if "second" got its own rewind point at index 1. Rewinding there removes it again
    // and leaves "first".
    const RewindResult rewound = session.actor->rewindToPrompt(1, RewindMode::conversationOnly, true);
    EXPECT_EQ(rewound.promptText, "second");
    expectPromptsAgree(session, {"first"});
}

TEST(Submission, APromptSentAtOnceComesAfterThePromptTheCancelledTurnHadShown) {
    HeldBeforeCommit held;
    TurnSession& session = held.session;
    session.home.model->reply({Event::textDelta("third answer")});
    // Cancels the held turn and starts another. "second" must be committed ahead of "third"
    // although its own turn hadn't done so, or the history order would differ from the cards.
    session.actor->sendNow("third", {});
    held.finish();
    expectPromptsAgree(session, {"first", "second", "third"});
}

TEST(Submission, InterjectionsWaitingForATurnCancelledBySendNowComeBeforeTheNewPrompt) {
    TurnSession session;
    auto reply = session.home.model->liveReply();
    session.actor->submit("go", {}, SubmitMode::auto_);
    ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 1; }));
    // Still waiting when sendNow cancels the turn. Unlike after cancelTurn, it doesn't go back to
    // the queue but is committed as a prompt between "go" and "now".
    session.actor->interject("steer", {});
    session.home.model->reply({Event::textDelta("answered")});
    session.actor->sendNow("now", {});
    ASSERT_TRUE(session.settles());
    expectPromptsAgree(session, {"go", "steer", "now"});
    // "steer" gets no request of its own: the request after "go" already ends with "now", and the
    // one scripted answer serves both.
    EXPECT_EQ(lastUserText(session.home, 1), "now");
}

} // namespace
