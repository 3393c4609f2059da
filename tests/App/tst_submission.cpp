// Prompts sent from the session screen over a real session manager and scripted model: the session
// they reach, what the app does with each answer of the slash commands, side questions, forks and
// media requests.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"
#include "UI/Session/Screen/ComposerOps.hpp"

#include "Storage/SessionCacheStore.hpp"
#include "Support/Executor.hpp"
#include "Tools/Media/MediaGenError.hpp"
#include "Tools/Media/MediaTestSupport.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <sys/resource.h>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Records the outcomes that later work carries out.
class RecordingAppModel : public AppModel {
  public:
    using AppModel::AppModel;
    // One entry per call, so comparing with a one-element vector proves both the argument and that
    // the call happened exactly once.
    std::vector<bool> signOuts;
    std::vector<std::string> usageSessions;
    std::vector<QStringList> deletions;

  protected:
    // None of the three overrides calls its base, so a command's outcome is recorded while the
    // session and the signed-in state stay as they were for the checks that follow.
    void signOut(bool showSignInAfter) override { signOuts.push_back(showSignInAfter); }
    void addUsageCard(std::shared_ptr<SessionActor> session) override {
        usageSessions.push_back(session->id());
    }
    void deleteSessions(const QStringList& ids) override { deletions.push_back(ids); }
};

// Makes the harness build a RecordingAppModel in place of its usual model. The tests that
// static_cast the harness model to that type depend on this setup; with another one the cast would
// be undefined behaviour.
AppHarness::Setup recordingSetup() {
    AppHarness::Setup setup;
    setup.makeModel = [](AppModel::Services services) {
        return std::make_unique<RecordingAppModel>(services);
    };
    return setup;
}

// The newest card, or null when the scrollback is empty. The snapshot is taken once, so the
// emptiness test and back() look at the same list.
std::shared_ptr<const ScrollbackEntry> lastCard(const std::shared_ptr<SessionActor>& session) {
    auto snapshot = session->snapshot();
    return snapshot->scrollback.empty() ? nullptr : snapshot->scrollback.back();
}

// Looks at the whole scrollback, not just its end, and needs title and body of the same card to
// match exactly.
bool hasCard(const std::shared_ptr<const SessionSnapshot>& snapshot, std::string_view title,
             std::string_view body) {
    for (const Scrollback::Card& card : snapshot->scrollback) {
        if (card->title == title && card->body == body) {
            return true;
        }
    }
    return false;
}

// Ignores the title, for answers whose card title does not matter to the test.
bool hasBody(const std::shared_ptr<const SessionSnapshot>& snapshot, std::string_view body) {
    for (const Scrollback::Card& card : snapshot->scrollback) {
        if (card->body == body) {
            return true;
        }
    }
    return false;
}

bool shownHasBody(AppModel& model, std::string_view body) {
    const auto& shown = model.activeSessionSnapshot();
    // hasBody wants a shared pointer, so the shown snapshot is copied into one. With nothing shown
    // the result is false, which lets a pump loop call this before a session is bound.
    return shown && hasBody(std::make_shared<const SessionSnapshot>(*shown), body);
}

bool shownHasCard(AppModel& model, std::string_view title, std::string_view body) {
    const auto& shown = model.activeSessionSnapshot();
    return shown && hasCard(std::make_shared<const SessionSnapshot>(*shown), title, body);
}

// A prompt answered by the scripted model, its turn ended.
bool converseUntilAnswered(ScriptedSessions& app, int row, const std::string& prompt,
                           const std::string& answer) {
    // The answer is scripted before the prompt goes out, so it is already there when the request
    // arrives.
    app.backend->reply({SampleEvent::textDelta(answer)});
    app.app.model->send(app.id(row), QString::fromStdString(prompt));
    return app.pumpUntil([&] {
        auto session = app.app.manager->liveSession(app.ids[static_cast<std::size_t>(row)]);
        // Both conditions count: the answer's card can be in the scrollback while the turn is
        // still running, and a caller that went on then would start its next step inside the old
        // turn.
        return session && hasBody(session->snapshot(), answer) && !session->snapshot()->isRunning;
    });
}

// While it lives, opening a file fails (EMFILE): the limit on descriptors is the lowest one free.
class FileOpeningRefused {
  public:
    // Files that are already open keep working; only new descriptors are refused. The refusal
    // covers the whole process, so the object should live no longer than the step under test.
    FileOpeningRefused() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // dup returns the lowest free descriptor. If 0 to 11 are in use it returns 12; after the
        // close, a limit of 12 allows only descriptors below 12, which are all taken, so the next
        // open has nowhere to go.
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit limited = saved_;
        // Only the soft limit is lowered. The hard limit stays as saved, which is what lets the
        // destructor raise the soft one again without privileges.
        limited.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~FileOpeningRefused() { setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would put the old limit back when it was destroyed, ending the refusal while the
    // first object still lives.
    FileOpeningRefused(const FileOpeningRefused&) = delete;
    FileOpeningRefused& operator=(const FileOpeningRefused&) = delete;

  private:
    rlimit saved_{};
};

// The result can be null, so a predicate that runs before the session is open has to test it
// first.
std::shared_ptr<SessionActor> live(ScriptedSessions& app, const QString& id) {
    return app.app.manager->liveSession(id.toStdString());
}

// A shown session asked "older", then "newer", each waiting on a reply of its own.
struct TwoSideQuestions {
    // Worker threads replace the harness's own executor because both questions have to be
    // outstanding at the same moment, each waiting for a reply the test has not given yet.
    static AppHarness::Setup withWorkers() {
        AppHarness::Setup setup;
        setup.workers = std::make_shared<ThreadPoolExecutor>(4);
        return setup;
    }
    // The second question is asked only after the first request has reached the backend. That
    // fixes the pairing: the first live reply belongs to "older", the second to "newer".
    bool ask() {
        if (!app.show(0)) {
            return false;
        }
        app.app.model->askBtw(app.id(0), QStringLiteral("older"));
        if (!app.pumpUntil([&] { return app.backend->requests().size() == 1; })) {
            return false;
        }
        app.app.model->askBtw(app.id(0), QStringLiteral("newer"));
        return app.pumpUntil([&] { return app.backend->requests().size() == 2; });
    }

    // Must stay declared above replies: members are initialised in declaration order, and the
    // initialiser of replies uses app.backend.
    ScriptedSessions app{1, withWorkers()};
    // A braced list is evaluated left to right, so the first element is the reply created first,
    // the one the older question receives.
    std::pair<std::shared_ptr<StreamContinuation<SampleEvent>>,
              std::shared_ptr<StreamContinuation<SampleEvent>>>
        replies{app.backend->liveReply(), app.backend->liveReply()};
};

} // namespace

// Qt Test runs each private slot as a test of its own. Each one builds its own ScriptedSessions,
// so no cards, status or scripted replies carry over. The usual order is to show a session, script
// the reply, send, pump until the outcome is visible, and then check it; work started by a send
// shows its results only while the test pumps.
class SubmissionTest : public QObject {
    Q_OBJECT

  private slots:
    void anEmptyIdSendsNothing() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        // Read after show, so the later comparison is with whatever opening the session left on
        // the line.
        const QString status = model.statusMessage();
        QVERIFY(!model.send({}, QStringLiteral("hello")));
        QVERIFY(!model.interject({}, QStringLiteral("hello")));
        QVERIFY(!model.sendNowText({}, QStringLiteral("hello")));
        // Gives queued work a chance to run; without it the empty request list would prove nothing
        // about a send that was merely postponed.
        app.app.pump();
        QVERIFY(app.backend->requests().empty());
        QCOMPARE(model.statusMessage(), status);
    }

    // The prompt reaches the session named, opened for it when it is neither bound nor warm; the
    // session shown stays as it was.
    void aSendToOneSessionWhileAnotherIsShownLandsInTheOneNamed() {
        ScriptedSessions app(3);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        // Checks the starting point: were the third session already warm, the send would not have
        // to open it and the test would miss its case.
        QVERIFY(!model.warmSessions().contains(app.ids[2]));
        app.backend->reply({SampleEvent::textDelta("answer for C")});
        QVERIFY(model.send(app.id(2), QStringLiteral("hello C")));
        QVERIFY(app.pumpUntil([&] {
            auto c = live(app, app.id(2));
            return c && hasBody(c->snapshot(), "answer for C");
        }));
        QVERIFY(hasCard(live(app, app.id(2))->snapshot(), "You", "hello C"));
        // The binding is compared as well as the cards, since a send that switched the screen to
        // the third session would also have delivered the prompt.
        QCOMPARE(app.boundId(), app.ids[0]);
        QVERIFY(!shownHasCard(model, "You", "hello C"));
        QVERIFY(model.warmSessions().contains(app.ids[2]));
    }

    // Attachments come from QML as the gadget or as plain objects with its property names; both
    // reach the session, anything else is skipped.
    void attachmentsReachTheSessionInEitherForm() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        ComposerAttachment record;
        record.displayName = "notes.txt";
        record.pathReference = "notes.txt";
        const ComposerAttachmentValue file(record);
        // The plain-object form names only the two properties an image needs here; the gadget
        // above stands for the file form.
        const QVariantMap image{
            {QStringLiteral("kind"), QStringLiteral("image")},
            {QStringLiteral("dataURL"), QStringLiteral("data:image/png;base64,iVBORw0KGgo=")}};
        app.backend->reply({SampleEvent::textDelta("seen")});
        // Three values go in and the card below counts one image and one file, so the bare string
        // was dropped without stopping the other two.
        model.send(app.id(0), QStringLiteral("look"),
                   {QVariant::fromValue(file), image, QStringLiteral("stray")});
        QVERIFY(app.pumpUntil([&] { return shownHasCard(model, "You", "look [1 image] [1 file]"); }));
    }

    // The composer's chips reach the session through the app's ops in each mode, with that mode's
    // status line; with no session named nothing goes and the chips stay with the composer.
    void composerChipsReachTheSessionInEachMode() {
        struct Case {
            Enums::SubmitMode mode;
            const char* card;
            QString status;
        };
        const Case cases[] = {
            {Enums::SubmitMode::Auto, "You", QString()},
            {Enums::SubmitMode::Interject, "You · interject", QStringLiteral("Interjection sent")},
            {Enums::SubmitMode::SendNow, "You", QStringLiteral("Send now")}};
        // A fresh app for each mode, because two of the modes share the card title "You" and a
        // card left by one would satisfy the check of the next.
        for (const auto& [mode, card, status] : cases) {
            ScriptedSessions app(1);
            AppModel& model = *app.app.model;
            QVERIFY(app.show(0));
            AppComposerOps ops(&model);
            ComposerAttachment file;
            file.displayName = "notes.txt";
            file.pathReference = "notes.txt";
            ComposerAttachment image;
            image.kind = ComposerAttachment::Kind::image;
            image.dataURL = "data:image/png;base64,iVBORw0KGgo=";
            // The file comes first here, yet the card text names the image first: the suffix is
            // ordered by kind, not by the order of the chips.
            std::vector<ComposerAttachment> chips{file, image};
            app.backend->reply({SampleEvent::textDelta("seen")});
            // The refused send runs first and on the same vector, so the accepted send below also
            // shows that the refusal left both chips usable.
            QVERIFY(!ops.send({}, QStringLiteral("look"), chips, mode));
            QCOMPARE(chips.size(), std::size_t(2));
            QVERIFY(ops.send(app.id(0), QStringLiteral("look"), chips, mode));
            QVERIFY2(app.pumpUntil([&] { return shownHasCard(model, card, "look [1 image] [1 file]"); }),
                     qPrintable(status));
            // For Auto the empty string means that the status line is not checked, not that it
            // must be empty.
            if (!status.isEmpty()) {
                QCOMPARE(model.statusMessage(), status);
            }
        }
    }

    void anOpenErrorGoesToTheStatusLine() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        // True means only that the prompt was taken. The id is well formed but belongs to no
        // session, which comes out when the open runs in the pump below.
        QVERIFY(model.send(QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("hi")));
        app.app.pump();
        QCOMPARE(model.statusMessage(), QStringLiteral("Session not found"));
        QVERIFY(app.backend->requests().empty());
    }

    // Each answer of the slash commands that the app carries out, with the state and status after it.
    void slashCommandOutcomes() {
        struct Case {
            const char* command;
            // Empty: the status line stays as it was.
            QString status;
            // Polled until true, so it must only read state. It receives the id the command was
            // sent to and the number of settingsWindowRequested signals so far; each case uses
            // what it needs.
            std::function<bool(RecordingAppModel&, const QString& sentTo, int settingsRequests)> check;
        };
        const Case cases[] = {
            {"/home", "Home",
             [](RecordingAppModel& m, const QString&, int) {
                 // Going home must clear all three together: the selected row, the snapshot on
                 // screen and the bound session.
                 return m.selectedSessionId().isEmpty() && !m.activeSessionSnapshot() && !m.boundSession();
             }},
            {"/settings", "Settings",
             [](RecordingAppModel&, const QString&, int requests) { return requests == 1; }},
            {"/login", "Sign in",
             [](RecordingAppModel& m, const QString&, int) { return m.showAuthSheet(); }},
            {"/extensions", "Extensions",
             [](RecordingAppModel& m, const QString&, int) { return m.showExtensionsSheet(); }},
            {"/workflows", "Workflows",
             [](RecordingAppModel& m, const QString&, int) { return m.showWorkflowsSheet(); }},
            {"/rewind",
             {},
             [](RecordingAppModel& m, const QString&, int) {
                 // Without a number the sheet opens with nothing preselected, which is index -1.
                 return m.showRewindSheet() && m.rewindPreselectIndex() == -1;
             }},
            {"/rewind 3",
             {},
             [](RecordingAppModel& m, const QString&, int) {
                 // The number typed counts from one and the index from zero, so 3 becomes 2.
                 return m.showRewindSheet() && m.rewindPreselectIndex() == 2;
             }},
            {"/logout",
             {},
             [](RecordingAppModel& m, const QString&, int) { return m.signOuts == std::vector<bool>{true}; }},
            {"/usage",
             {},
             [](RecordingAppModel& m, const QString& sentTo, int) {
                 return m.usageSessions == std::vector<std::string>{sentTo.toStdString()};
             }},
            {"/delete",
             {},
             [](RecordingAppModel& m, const QString& sentTo, int) {
                 // One deletion, whose list holds exactly one id; a second call or an extra id
                 // would fail the comparison.
                 return m.deletions == std::vector<QStringList>{{sentTo}};
             }},
        };
        for (const Case& c : cases) {
            ScriptedSessions app(1, recordingSetup());
            auto& model = static_cast<RecordingAppModel&>(*app.app.model);
            QVERIFY(app.show(0));
            // Puts the sheet down first, so the /login case can pass only if the command itself
            // raises it.
            model.setShowAuthSheet(false);
            const QString before = model.statusMessage();
            // The spy has to exist before the send, as it counts only signals emitted after its
            // construction.
            QSignalSpy settings(&model, &AppModel::settingsWindowRequested);
            QVERIFY2(model.send(app.id(0), QString::fromUtf8(c.command)), c.command);
            QVERIFY2(
                app.pumpUntil([&] { return c.check(model, app.id(0), static_cast<int>(settings.count())); }),
                c.command);
            // Read only after the check has passed. For "/rewind 3", whose status is empty in the
            // table, the line must equal the text read before the send; for "/home" it must read
            // "Home".
            QCOMPARE(model.statusMessage(), c.status.isEmpty() ? before : c.status);
            // These commands are handled without the model, so a request here would mean the text
            // had gone out as a prompt.
            QVERIFY2(app.backend->requests().empty(), c.command);
        }
    }

    // The session answers after the user has clicked another row: the session sent to is the one
    // deleted, and home leaves the row now shown alone.
    void outcomesActOnTheSessionSentToNotTheOneSelectedMeanwhile() {
        ScriptedSessions app(2, recordingSetup());
        auto& model = static_cast<RecordingAppModel&>(*app.app.model);
        QVERIFY(app.show(0));
        // Nothing pumps between the two commands and the selection below, so both outcomes are
        // handled with the second row already selected.
        model.send(app.id(0), QStringLiteral("/delete"));
        model.send(app.id(0), QStringLiteral("/home"));
        model.selectSession(app.id(1));
        QVERIFY(app.pumpUntil([&] { return !model.deletions.empty() && app.boundId() == app.ids[1]; }));
        QCOMPARE(model.deletions, (std::vector<QStringList>{{app.id(0)}}));
        // The wait above does not depend on /home, so one more pump lets a late outcome arrive
        // before the selection is checked.
        app.app.pump();
        QCOMPARE(model.selectedSessionId(), app.id(1));
        QVERIFY(model.activeSessionSnapshot());
    }

    void copyLeavesExactlyTheReplyOnTheClipboard() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        // The answer contains markdown marks, so the comparison at the end tells the raw reply
        // from rendered text.
        QVERIFY(converseUntilAnswered(app, 0, "say something", "the **reply**"));
        // A known different value, so a clipboard that was never written cannot pass for a copied
        // reply.
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
        model.send(app.id(0), QStringLiteral("/copy"));
        QVERIFY(
            app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Copied to clipboard"); }));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the **reply**"));
    }

    void interjectAndSendNowSetTheirStatus() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        app.backend->reply({SampleEvent::textDelta("one")});
        model.interject(app.id(0), QStringLiteral("steer"));
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Interjection sent"); }));
        QVERIFY(app.pumpUntil([&] { return shownHasCard(model, "You · interject", "steer"); }));
        // Lets the interjection's turn come to rest before the second reply is scripted, so that
        // each prompt is tested on its own.
        QVERIFY(app.settled(app.ids[0]));
        app.backend->reply({SampleEvent::textDelta("two")});
        model.sendNowText(app.id(0), QStringLiteral("now"));
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Send now"); }));
        QVERIFY(app.pumpUntil([&] { return shownHasCard(model, "You", "now"); }));
    }

    // --- Side questions

    void aSideQuestionIsShownAndAddedAsACard() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        app.backend->reply({SampleEvent::textDelta("because")});
        model.send(app.id(0), QStringLiteral("/btw why?"));
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("BTW answered"); }));
        // The question is kept without the command: "/btw why?" leaves "why?" in the panel and in
        // the card.
        QCOMPARE(model.btwQuestion(), QStringLiteral("why?"));
        QCOMPARE(model.btwAnswer(), QStringLiteral("because"));
        QVERIFY(!model.btwStreaming());
        QVERIFY(shownHasCard(model, "BTW", "**Q:** why?\n\nbecause"));
    }

    void aFailedSideQuestionShowsTheErrorAndAddsNoCard() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        // The stream fails before giving any text, so what the panel shows afterwards can only
        // come from the error.
        app.backend->reply({}, std::make_exception_ptr(StreamError("the service is down")));
        model.askBtw(app.id(0), QStringLiteral("why?"));
        // Checked before any pump: askBtw itself marks the panel as waiting, ahead of the request.
        QVERIFY(model.btwStreaming());
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("BTW failed"); }));
        // The error text takes the place of the answer, so the panel needs no separate error
        // field.
        QCOMPARE(model.btwAnswer(), QStringLiteral("the service is down"));
        QVERIFY(!model.btwStreaming());
        QCOMPARE(app.cardTitles(app.ids[0]), std::vector<std::string>{});
    }

    void dismissingWhileWaitingStillStoresTheAnswerAndItsCard() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        app.backend->reply({SampleEvent::textDelta("later")});
        model.askBtw(app.id(0), QStringLiteral("q"));
        // No pump has run yet, so the question is certainly unanswered when it is dismissed.
        // Dismissing clears the panel but does not cancel the question.
        model.dismissBtw();
        QVERIFY(model.btwQuestion().isEmpty());
        QVERIFY(!model.btwStreaming());
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("BTW answered"); }));
        QCOMPARE(model.btwAnswer(), QStringLiteral("later"));
        // The late answer must not bring the waiting state back to a panel the user has closed.
        QVERIFY(!model.btwStreaming());
        QVERIFY(shownHasCard(model, "BTW", "**Q:** q\n\nlater"));
    }

    // The older answer arrives last: the panel keeps the newer question's answer, and both
    // answers become cards of the session.
    void answersOutOfOrderLeaveTheNewerShown() {
        TwoSideQuestions asked;
        QVERIFY(asked.ask());
        ScriptedSessions& app = asked.app;
        AppModel& model = *app.app.model;
        auto& [first, second] = asked.replies;
        second->yield(SampleEvent::textDelta("new answer"));
        second->finish();
        // Waiting for the newer card before releasing the older reply is what makes the order
        // certain; with four workers, releasing both at once could finish them either way round.
        QVERIFY(app.pumpUntil([&] { return shownHasCard(model, "BTW", "**Q:** newer\n\nnew answer"); }));
        first->yield(SampleEvent::textDelta("old answer"));
        first->finish();
        QVERIFY(app.pumpUntil([&] { return shownHasCard(model, "BTW", "**Q:** older\n\nold answer"); }));
        QCOMPARE(model.btwQuestion(), QStringLiteral("newer"));
        QCOMPARE(model.btwAnswer(), QStringLiteral("new answer"));
        QVERIFY(!model.btwStreaming());
    }

    // An older question answered while a newer one waits says nothing on the status line: the
    // line speaks of the newest question.
    void anOlderAnswerLeavesTheStatusToTheNewestQuestion() {
        TwoSideQuestions asked;
        QVERIFY(asked.ask());
        ScriptedSessions& app = asked.app;
        AppModel& model = *app.app.model;
        auto& [first, second] = asked.replies;
        first->yield(SampleEvent::textDelta("old answer"));
        first->finish();
        QVERIFY(app.pumpUntil([&] { return shownHasCard(model, "BTW", "**Q:** older\n\nold answer"); }));
        // The card is visible by now, but a status change could still be queued. Pumping again
        // makes the negative check below meaningful.
        app.app.pump();
        QVERIFY(model.statusMessage() != QStringLiteral("BTW answered"));
        // Still true because the newer question waits; the older answer must not end the waiting
        // state that belongs to it.
        QVERIFY(model.btwStreaming());
        second->yield(SampleEvent::textDelta("new answer"));
        second->finish();
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("BTW answered"); }));
    }

    // --- Forks

    void aForkTakesTheDirectiveAsItsFirstPromptAndIsSelected() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        QVERIFY(converseUntilAnswered(app, 0, "plan the trip", "go north"));
        // Scripted only after the first turn has ended, so this reply goes to the fork's
        // directive.
        app.backend->reply({SampleEvent::textDelta("going south")});
        model.send(app.id(0), QStringLiteral("/fork try south instead"));
        QVERIFY(app.pumpUntil([&] { return model.statusMessage().startsWith(QStringLiteral("Forked · ")); }));
        const QString forkId = model.selectedSessionId();
        QVERIFY(forkId != app.id(0));
        QVERIFY(app.pumpUntil([&] { return shownHasBody(model, "going south"); }));
        QCOMPARE(app.boundId(), forkId.toStdString());
        const auto fork = live(app, forkId);
        QCOMPARE(model.statusMessage(),
                 QStringLiteral("Forked · ") +
                     QString::fromStdString(fork->currentSummary().summary.shortTitle()));
        QVERIFY(model.statusMessage().endsWith(QStringLiteral(" (fork)")));
        // Only user messages are compared. The source's prompt comes first, copied with the
        // conversation, and the directive follows it as a new turn.
        std::vector<std::string> prompts;
        for (const ConversationMessage& message : fork->messages()) {
            if (message.role == MessageRole::user) {
                prompts.push_back(message.content);
            }
        }
        QCOMPARE(prompts, (std::vector<std::string>{"plan the trip", "try south instead"}));
        // The source and its fork: forking adds a row and leaves the old one in the list.
        QCOMPARE(model.rows()->rows().size(), 2u);
    }

    // Blank after trimming: the fork gets it, ignores it, and the status still names the fork.
    void aForkWithABlankDirectiveSendsNothing() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        QVERIFY(converseUntilAnswered(app, 0, "plan", "done"));
        // The source's own turn has already made requests, so the test compares with this count
        // rather than with zero.
        const auto requests = app.backend->requests().size();
        model.forkSession(app.id(0), QStringLiteral("   "));
        QVERIFY(app.pumpUntil([&] { return model.statusMessage().startsWith(QStringLiteral("Forked · ")); }));
        QVERIFY(model.statusMessage().endsWith(QStringLiteral(" (fork)")));
        // Selection can run ahead of binding; the checks below need the fork to be the session
        // actually bound.
        QVERIFY(app.pumpUntil([&] { return app.boundId() == model.selectedSessionId().toStdString(); }));
        app.app.pump();
        QCOMPARE(app.backend->requests().size(), requests);
        QVERIFY(!live(app, model.selectedSessionId())->snapshot()->isRunning);
    }

    void aForkWithoutASessionOrWithAFailedCopy() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        model.forkSession({});
        // Set at once, with no pump in between, as there is no session to open or copy.
        QCOMPARE(model.statusMessage(), QStringLiteral("Open a session to fork"));

        QVERIFY(app.show(0));
        // No file can be opened while the copy runs: the fork's summary cannot be written. (The
        // executors are the test's, so the whole fork runs inside this one pump.)
        model.forkSession(app.id(0));
        {
            // The inner scope restores the limit before the checks run, so the rest of the test
            // can open files again.
            const FileOpeningRefused refused;
            app.app.pump();
        }
        // Needed beside the check below: "Forking…" does not begin with "Forked", so a fork that
        // never finished would pass the second check alone.
        QVERIFY(model.statusMessage() != QStringLiteral("Forking…"));
        QVERIFY2(!model.statusMessage().startsWith(QStringLiteral("Forked")),
                 qPrintable(model.statusMessage()));
        QCOMPARE(model.selectedSessionId(), app.id(0));
        QCOMPARE(app.boundId(), app.ids[0]);
        // A failed copy must leave no row behind; the source is the one still listed, selected and
        // bound.
        QCOMPARE(model.rows()->rows().size(), 1u);
    }

    // A session opened from its cached cards loads its conversation behind them; the fork reads it
    // loaded, not the empty conversation in memory before the load.
    void aForkRightAfterAColdOpenCopiesTheWholeConversation() {
        // Runs its work only when runPending is called, so the test decides when the sessions'
        // follow-up work happens.
        auto heldFollowUps = std::make_shared<ManualExecutor>();
        AppHarness::Setup setup;
        setup.managerOptions = [heldFollowUps](SessionManager::Options& options) {
            options.sessionFollowUps = heldFollowUps;
        };
        ScriptedSessions app(1, setup);
        AppModel& model = *app.app.model;
        std::size_t sourceMessages = 0;
        {
            auto source = app.app.manager->openSession(app.ids[0]);
            source->markActivated();
            for (const char* prompt : {"one", "two", "three"}) {
                app.backend->reply({SampleEvent::textDelta(std::string("re ") + prompt)});
                source->submit(prompt, {}, SubmitMode::auto_);
                QVERIFY(app.pumpUntil([&] { return !source->snapshot()->isRunning; }));
            }
            // Counted while the source is still loaded, to be the measure for the fork at the end.
            sourceMessages = source->messages().size();
            // Three prompts and three answers make six, so seven asks for at least one message
            // besides them. It also makes sure the copy is compared with a full conversation and
            // not with a nearly empty one.
            QVERIFY(sourceMessages >= 7);
            // Work queued by the three turns is run before the session is deactivated; the call
            // after this block runs whatever deactivating added. The block also drops the test's
            // own pointer to the source.
            heldFollowUps->runPending();
            app.app.manager->deactivateSession(app.ids[0]);
        }
        heldFollowUps->runPending();
        // The session is not shown first, so the fork has to open it. The held executor is not run
        // again from here on, so follow-up work given to it stays pending and the fork cannot
        // count on it for the history.
        model.forkSession(app.id(0));
        QVERIFY(app.pumpUntil([&] { return model.statusMessage().startsWith(QStringLiteral("Forked · ")); }));
        const auto fork = live(app, model.selectedSessionId());
        // The fork's own conversation may not be in memory yet, so it is loaded before its
        // messages are counted.
        fork->ensureHistory();
        QCOMPARE(fork->messages().size(), sourceMessages);
    }

    // --- Media

    void anImageRequestEndsWithItsCardAndPath() {
        FakeHttpServer server;
        server.enqueue("/v1/images/generations", imageReply(answerJpeg()));
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        setup.services = [](CoreServices& core) { core.auth()->saveAPIKey("sk-test"); };
        ScriptedSessions app(1, setup);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        // Collects each change, not just the last, so the comparison below also fails on a
        // repeated or extra status between the two.
        QStringList statuses;
        QObject::connect(&model, &AppModel::statusMessageChanged,
                         [&] { statuses.append(model.statusMessage()); });
        model.send(app.id(0), QStringLiteral("/imagine a red fox"));
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Image ready"); }));
        QCOMPARE(statuses, (QStringList{QStringLiteral("Generating image…"), QStringLiteral("Image ready")}));
        const auto card = lastCard(live(app, app.id(0)));
        QCOMPARE(card->title, std::string("Image"));
        const std::string lead = "**Prompt:** a red fox\n\nSaved: `";
        // Checked before the path is cut out, since the arithmetic below holds only for a body
        // with this beginning and a closing backtick.
        QVERIFY2(card->body.starts_with(lead) && card->body.ends_with(".jpg`"), card->body.c_str());
        // Drops the lead and the final backtick. The lead has 31 characters, so with the path
        // "/tmp/a.jpg" the body has 31 + 10 + 1 = 42, and substr(31, 10) is the path.
        const std::string path = card->body.substr(lead.size(), card->body.size() - lead.size() - 1);
        QVERIFY(std::filesystem::exists(path));
        QVERIFY(shownHasCard(model, "Image", card->body));
    }

    void aRefusedImageRequestShowsTheServiceErrorAsCardAndStatus() {
        FakeHttpServer server;
        // Both generation paths answer 401, so the request is refused on either; the check below
        // asks only for at least one request, not for a particular path.
        server.enqueue("/v1/images/generations", FakeReply::withBody(401, R"({"error":"expired"})"));
        server.enqueue("/v1/imagine/generations", FakeReply::withBody(401, R"({"error":"expired"})"));
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        setup.services = [](CoreServices& core) { core.auth()->saveAPIKey("sk-test"); };
        ScriptedSessions app(1, setup);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        model.send(app.id(0), QStringLiteral("/imagine a red fox"));
        // The expected text is taken from the error itself, so rewording the message does not
        // break this test.
        const QString refusal = QString::fromUtf8(MediaGenError::notAuthenticated().what());
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == refusal; }));
        QVERIFY(server.requests().size() >= 1);
        const auto card = lastCard(live(app, app.id(0)));
        QCOMPARE(card->title, std::string("Image"));
        QCOMPARE(QString::fromStdString(card->body), refusal);
    }

    // With the on-device provider nothing is asked of the service.
    void theOnDeviceProviderRefusesMedia() {
        // No reply is queued: the server is there only to show, through its empty request list,
        // that it was not contacted.
        FakeHttpServer server;
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        setup.coreOptions = [](CoreServices::Options& options) {
            // Reports the on-device model as supported whatever machine runs the test, so the
            // provider chosen below can take effect.
            options.routerSystem.supportsOnDeviceModel = [] { return true; };
        };
        setup.defaults = [](Defaults& defaults) {
            defaults.set("kestrune.inferenceProvider", std::string("appleIntelligence"));
        };
        ScriptedSessions app(1, setup);
        AppModel& model = *app.app.model;
        QCOMPARE(model.inferenceProvider(), Enums::InferenceProvider::AppleIntelligence);
        QVERIFY(app.show(0));
        // The last argument asks for a video, as the card's title below shows.
        model.generateMedia(app.id(0), QStringLiteral("a fox"), true);
        QVERIFY(
            app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Vodidiz requires Zori"); }));
        const auto card = lastCard(live(app, app.id(0)));
        QCOMPARE(card->title, std::string("Vodidiz video"));
        QVERIFY(card->body.starts_with("Media generation needs **Zori (vEZ)**."));
        QVERIFY(server.requests().empty());
    }
};

// The class declares Q_OBJECT inside a .cpp file, so the moc output included below has to be
// compiled with it; without that include the test would not link.
KESTRUNE_APP_TEST_MAIN(tst_submission, SubmissionTest)
#include "tst_submission.moc"
