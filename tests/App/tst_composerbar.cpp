// The composer bar's view model with the app's operations scripted, a scripted dictation and virtual
// time: what each submission sends and to which session, slash routing, in-session agents, the wait
// for chips still being prepared, refusals, dictation and the controls' texts; the slash palette's
// rows.
#include "AppTestRegistry.hpp"
#include "ScreenTestSupport.hpp"
#include "ScriptedVoiceCapture.hpp"

#include "Engine/Commands/SlashCommandRegistry.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"
#include "support/TempDir.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QtTest>

#include <fstream>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;
using Mode = Enums::SubmitMode;
using Phase = ComposerVoiceCapture::Phase;
using Backend = ComposerVoiceCapture::Backend;

namespace {

// Records what the bar asks of the app: "send <session> <text> [<chips>] <mode>" and
// "agent <session> <text> [<chips>]"; refuses when told.
struct ScriptedComposerOps : ComposerOps {
    // One log for both kinds of request, in the order they arrive, refused ones included, so its
    // size is the number of attempts.
    QStringList calls;
    // Answer given to both `send` and `startBackgroundAgent`; false also makes `send` leave the
    // attachments with the caller.
    bool accept = true;
    // Where the data URLs handed to `send` lie, and what the last accepted send took.
    std::vector<quintptr> dataBuffers;
    // Replaced by each accepted send. A refused send and an agent start leave it as it was.
    std::vector<ComposerAttachment> sent;

    // Writes the chips as one bracketed word, with a star after a name whose chip is still being
    // prepared: "[a.txt,b.txt*]", or "[]" without chips. Tests look for the star to learn whether
    // a chip went out too early.
    static QString chips(const std::vector<ComposerAttachment>& attachments) {
        QStringList names;
        for (const auto& a : attachments) {
            names << QString::fromStdString(a.displayName) + (a.isPreparing ? "*" : "");
        }
        return "[" + names.join(",") + "]";
    }
    // Logs first and decides afterwards, so a refusal can be counted too. The vector comes by
    // reference: it is moved from on acceptance and left untouched on refusal, which lets the
    // caller put the chips back.
    bool send(const QString& id, const QString& text, std::vector<ComposerAttachment>& attachments,
              Mode mode) override {
        // Indexed by the enum's number, so the words must stay in the order of the `SubmitMode`
        // values.
        const char* modes[] = {"auto", "interject", "sendNow"};
        // The four arguments are filled in together, so a draft containing "%1" is logged as it
        // is. An empty text leaves two spaces in a row, as in "send s1  [a.txt] auto".
        calls << QStringLiteral("send %1 %2 %3 %4").arg(id, text, chips(attachments), modes[int(mode)]);
        // Addresses are taken before the move below, while the strings are still in the caller's
        // vector. They are kept as integers because they are compared and not followed.
        for (const auto& a : attachments) {
            if (a.dataURL) {
                dataBuffers.push_back(quintptr(a.dataURL->data()));
            }
        }
        if (accept) {
            // Moving the vector hands over its storage with the elements in place, so the address
            // of each data URL stays the same as the one just recorded.
            sent = std::move(attachments);
        }
        return accept;
    }
    bool startBackgroundAgent(const QString& id, const QString& text,
                              const std::vector<ComposerAttachment>& attachments) override {
        calls << QStringLiteral("agent %1 %2 %3").arg(id, text, chips(attachments));
        return accept;
    }
    // The base URL and the true flag are what `dictation` expects to find in the voice capture
    // once the microphone has been started.
    ComposerVoiceCapture::Settings voiceSettings() const override {
        return {nullptr, "https://api.test", true};
    }
};

QByteArray png() {
    QImage image(QSize(4, 4), QImage::Format_RGB32);
    // A new QImage has undefined pixels; filling it makes the encoded bytes the same on each run.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Everything a bar test needs, wired as one. Member order matters: `screen` takes the addresses of
// the scripted ops, the shown session and the rows, and copies of the clock and executors, so
// these are declared before it; `bar` is a reference into `screen` and comes after it.
struct BarFixture {
    TempDir dir;
    ScriptedOps ops;
    ScriptedComposerOps composerOps;
    ShownSession shown;
    SessionListModel rows;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Neither executor runs by itself. Keeping the GUI thread's work apart from the workers' lets
    // a test hold a picture in preparation while the rest of the bar goes on.
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    SessionScreenModel screen{{&ops, &shown, &rows, {main, workers}, clock, &composerOps}};
    AttachmentListModel chips;
    std::shared_ptr<ScriptedVoiceCapture> voice = std::make_shared<ScriptedVoiceCapture>();
    ComposerBarModel& bar = *screen.composer();

    // Leaves each test with session "s1" shown, idle and without a queue. The folder "proj" is
    // made first because it becomes the session's working directory and `attachFile` writes into
    // it.
    BarFixture() {
        std::filesystem::create_directories(dir.path() / "proj");
        chips.configure({{main, workers}, clock, ZoriPaths(dir.path() / "zori", dir.path() / "support")});
        chips.setSession(&shown);
        bar.setAttachments(&chips);
        bar.setVoiceCapture(voice);
        show("s1");
    }

    // Shows a fresh snapshot, so calling it again with the same id changes that session's running
    // state and queue, as `submissions` does. The main executor is drained before returning, so
    // callers see the models settled.
    void show(const std::string& id, bool running = false, int queued = 0) {
        SessionSnapshot snapshot = snapshotWith(id, {});
        snapshot.summary.info.cwd = (dir.path() / "proj").string();
        snapshot.isRunning = running;
        for (int i = 0; i < queued; ++i) {
            QueuedPrompt prompt;
            prompt.id = "q" + std::to_string(i);
            prompt.preview = "queued";
            snapshot.queuedPrompts.push_back(prompt);
        }
        shown.show(std::move(snapshot));
        runMain();
    }
    // The GUI thread only: chips being prepared stay so until `finishChips`.
    void runMain() {
        // A task may post another one, so the loop goes on until a pass has run nothing.
        while (main->runPending() > 0) {
        }
    }
    void finishChips() {
        // The sum runs both executors on each pass, where `||` would skip the second whenever the
        // first had work. Worker results that come back to the main executor are thus handled too.
        // The clock stands still here, so a submission waiting in a sleep also needs `advance`.
        while (workers->runPending() + main->runPending() > 0) {
        }
    }
    // Moves the clock in steps of 10 ms and runs the main executor after each, so a wait made of
    // repeated sleeps can start its next sleep at the right moment. The first `runMain` lets
    // posted work begin its sleep before time moves. The workers are not run, so chips in
    // preparation stay so.
    void advance(std::chrono::milliseconds total) {
        runMain();
        for (auto step = 0ms; step < total; step += 10ms) {
            clock->advance(10ms);
            runMain();
        }
    }
    // A file chip, ready at once.
    void attachFile(const std::string& name) {
        const auto path = dir.path() / "proj" / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the chip list is given its URL.
        std::ofstream(path) << "x";
        RawCapture capture;
        capture.fileURLs = {QUrl::fromLocalFile(QString::fromStdString(path.string()))};
        chips.acceptFieldContent(capture);
        runMain();
    }
    // A pasted picture: a chip that is still being prepared until the workers run.
    void pastePicture() {
        RawCapture capture;
        capture.pngData = png();
        chips.acceptFieldContent(capture);
        runMain();
    }
    // Strips the brackets from the logged form and splits at the commas. Skipping empty parts
    // turns "[]" into an empty list instead of a list with one empty name. A star stays on the
    // name of a chip still in preparation.
    QStringList chipNames() const {
        return ScriptedComposerOps::chips(chips.attachments())
            .mid(1)
            .chopped(1)
            .split(',', Qt::SkipEmptyParts);
    }
};

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// `_data` for its rows. Tests that drive the bar build their own `BarFixture`, so drafts, chips
// and logs do not carry over from one row to the next.
class ComposerBarTest : public QObject {
    Q_OBJECT

  private slots:
    // Return and the turn buttons: what goes where, what stays in the draft, and the slash routing.
    void submissions_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("withChip");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("agentMode");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("draftAfter");

        const int a = int(Mode::Auto);
        QTest::newRow("blank, idle: nothing") << "  \n"
                                              << false << false << 0 << false << a << QStringList{} << "  \n";
        // "sendNow " is an entry of the session operations' log and not of the composer's, whose
        // entries begin with "send " or "agent ". Nothing was submitted, so the blank draft stays
        // as typed.
        QTest::newRow("blank, running with a queue: its first now")
            << " " << false << true << 1 << false << a << QStringList{"sendNow "} << " ";
        QTest::newRow("blank, send-now mode without a queue")
            << "" << false << true << 0 << false << int(Mode::SendNow) << QStringList{"sendNow "} << "";
        // The outer blanks go and the inner one stays: "  fix it \n" is sent as "fix it".
        QTest::newRow("trimmed text")
            << "  fix it \n"
            << false << false << 0 << false << a << QStringList{"send s1 fix it [] auto"} << "";
        // A chip alone is content enough for a submission; the text between the two spaces is
        // empty.
        QTest::newRow("blank draft with a chip")
            << "" << true << false << 0 << false << a << QStringList{"send s1  [a.txt] auto"} << "";
        QTest::newRow("bare slash runs the first command")
            << "/" << false << false << 0 << false << a << QStringList{"send s1 /help [] auto"} << "";
        // Completion belongs to `slashPaletteKey`, not to `submit`: here "/he" goes out unchanged,
        // while Return through the palette turns "/hel" into "/help".
        QTest::newRow("a prefix goes as typed")
            << "/he" << false << false << 0 << false << a << QStringList{"send s1 /he [] auto"} << "";
        QTest::newRow("a command with its argument") << "/model zori-4" << false << false << 0 << false << a
                                                     << QStringList{"send s1 /model zori-4 [] auto"} << "";
        QTest::newRow("a command with a chip")
            << "/help" << true << false << 0 << false << a << QStringList{"send s1 /help [a.txt] auto"} << "";
        QTest::newRow("interject") << "also this" << false << true << 0 << false << int(Mode::Interject)
                                   << QStringList{"send s1 also this [] interject"} << "";
        // With text present, send-now submits that text and leaves the two queued prompts alone,
        // so there is a single call.
        QTest::newRow("send now with text")
            << "stop, do this" << true << true << 2 << false << int(Mode::SendNow)
            << QStringList{"send s1 stop, do this [a.txt] sendNow"} << "";
        // An agent start carries no mode, and the running turn does not hold it back.
        QTest::newRow("agent mode") << "tidy" << true << true << 0 << true << a
                                    << QStringList{"agent s1 tidy [a.txt]"} << "";
        QTest::newRow("agent mode without content")
            << " " << false << false << 0 << true << a << QStringList{} << " ";
    }
    void submissions() {
        QFETCH(QString, draft);
        QFETCH(bool, withChip);
        QFETCH(bool, running);
        QFETCH(int, queued);
        QFETCH(bool, agentMode);
        QFETCH(int, mode);
        QFETCH(QStringList, calls);
        QFETCH(QString, draftAfter);
        BarFixture f;
        // Shows "s1" a second time, now with the row's running state and queue, before any draft
        // or chip exists.
        f.show("s1", running, queued);
        if (withChip) {
            f.attachFile("a.txt");
        }
        if (agentMode) {
            f.bar.toggleAgentMode();
        }
        f.screen.setDraft(draft);
        f.bar.submit(Mode(mode));
        f.runMain();
        // Joins both logs, so a row also fails when the right request is accompanied by an
        // unexpected one in the other log.
        QCOMPARE(f.composerOps.calls + f.ops.calls, calls);
        QCOMPARE(f.screen.draft(), draftAfter);
        // Chips leave together with their submission. One would be expected to remain only in a
        // row that attaches a chip and lists no call.
        QCOMPARE(f.chips.count(), 0 + (withChip && calls.isEmpty() ? 1 : 0));
        // Agent mode ends with a submission that had content, and only then.
        QCOMPARE(f.bar.sendToBackgroundAgent(), agentMode && calls.isEmpty());
    }

    // A palette choice: a command that takes an argument waits for it, one that takes none goes.
    void paletteChoices() {
        BarFixture f;
        // Looked up in the registry instead of named here, so the test keeps working when the
        // commands are renamed or reordered.
        const SlashCommand* withArgument = nullptr;
        for (const SlashCommand& command : SlashCommandRegistry::all()) {
            if (command.argumentHint && !withArgument) {
                // The pointer is used after the loop, which relies on `all()` handing out a
                // lasting list and not a temporary.
                withArgument = &command;
            }
        }
        QVERIFY(withArgument);
        const QString name = QString::fromStdString(withArgument->name);
        f.screen.setDraft("/");
        // The token's starting value is of no interest; the test checks that the choice raises it
        // by exactly one.
        const int focusBefore = f.screen.composerFocusToken();
        f.bar.selectSlashCommand(name);
        QCOMPARE(f.screen.draft(), name + " ");
        QVERIFY(f.composerOps.calls.isEmpty());
        QVERIFY(f.screen.composerFocused());
        QCOMPARE(f.screen.composerFocusToken(), focusBefore + 1);

        // The draft still holds the first command and its space. Choosing a command without an
        // argument sends that command alone and empties the draft.
        f.bar.selectSlashCommand("/help");
        f.runMain();
        QCOMPARE(f.composerOps.calls, QStringList{"send s1 /help [] auto"});
        QCOMPARE(f.screen.draft(), QString());
    }

    // The field's keys while the palette shows: Up and Down move the highlight (stopping at the
    // ends), Tab completes, Return runs the highlighted command as its click would, unless the
    // draft is already a command as typed and the highlight stayed; without a match all pass.
    void paletteKeys_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("draftAfter");
        QTest::addColumn<QStringList>("calls");
        // One answer per key: true when the palette used it, false when the field is left to
        // handle it.
        QTest::addColumn<QList<bool>>("taken");
        const int up = Qt::Key_Up, down = Qt::Key_Down, tab = Qt::Key_Tab, ret = Qt::Key_Return;
        QTest::newRow("one match runs it")
            << "/hel" << QList<int>{ret} << "" << QStringList{"send s1 /help [] auto"} << QList<bool>{true};
        // Return acts on the highlighted "/model", but that needs an argument, so the draft
        // becomes "/model " and nothing is sent.
        QTest::newRow("one match waiting for its argument")
            << "/mo" << QList<int>{ret} << "/model " << QStringList{} << QList<bool>{true};
        // The highlight goes from row 0 to 1, to 2 and back to 1, so the second command, "/new",
        // runs.
        QTest::newRow("down twice and up")
            << "/" << QList<int>{down, down, up, ret} << "" << QStringList{"send s1 /new [] auto"}
            << QList<bool>{true, true, true, true};
        QTest::newRow("up stops at the first")
            << "/" << QList<int>{up, ret} << "" << QStringList{"send s1 /help [] auto"}
            << QList<bool>{true, true};
        // Completion adds a space when the command takes an argument, ready for typing it; "/help"
        // in the next row takes none and gets no space.
        QTest::newRow("tab completes without running")
            << "/ef" << QList<int>{tab} << "/effort " << QStringList{} << QList<bool>{true};
        QTest::newRow("tab on a command without argument")
            << "/he" << QList<int>{tab} << "/help" << QStringList{} << QList<bool>{true};
        // The palette declines Return here, so the draft stays and the log is empty: the test
        // calls the key handler alone, without the submission that the field would make next.
        QTest::newRow("a whole command goes as typed")
            << "/new" << QList<int>{ret} << "/new" << QStringList{} << QList<bool>{false};
        QTest::newRow("arguments go as typed")
            << "/model zori-4" << QList<int>{ret} << "/model zori-4" << QStringList{} << QList<bool>{false};
        QTest::newRow("no match passes every key") << "/zzzz" << QList<int>{down, tab, ret} << "/zzzz"
                                                   << QStringList{} << QList<bool>{false, false, false};
        QTest::newRow("not a command")
            << "hello" << QList<int>{down, ret} << "hello" << QStringList{} << QList<bool>{false, false};
    }
    void paletteKeys() {
        QFETCH(QString, draft);
        QFETCH(QList<int>, keys);
        QFETCH(QString, draftAfter);
        QFETCH(QStringList, calls);
        QFETCH(QList<bool>, taken);
        BarFixture f;
        f.screen.setDraft(draft);
        QList<bool> answers;
        // Keys go in one after another without running the executors between them, so each must
        // see the highlight left by the one before.
        for (int key : keys) {
            answers << f.bar.slashPaletteKey(key, Qt::NoModifier);
        }
        f.runMain();
        QCOMPARE(answers, taken);
        QCOMPARE(f.screen.draft(), draftAfter);
        QCOMPARE(f.composerOps.calls, calls);
        // With a modifier the keys are never the palette's.
        f.screen.setDraft("/");
        QVERIFY(!f.bar.slashPaletteKey(Qt::Key_Return, Qt::ShiftModifier));
        QVERIFY(!f.bar.slashPaletteKey(Qt::Key_Down, Qt::ControlModifier));
    }

    // With no session shown Return keeps the draft and the chips; a refused prompt or agent brings
    // them back in front of what was typed since.
    void promptsThatDoNotGoStay() {
        BarFixture f;
        f.shown.show(std::nullopt);
        f.attachFile("a.txt");
        f.screen.setDraft("hello");
        f.bar.submit(Mode::Auto);
        f.runMain();
        QVERIFY(f.composerOps.calls.isEmpty());
        QCOMPARE(f.screen.draft(), QString("hello"));
        QCOMPARE(f.chipNames(), QStringList{"a.txt"});

        // The draft "hello" and the chip a.txt are still in place from the Return without a
        // session, and now go out with the next one.
        f.show("s1");
        f.composerOps.accept = false;
        // A picture still in preparation holds the submission back, which gives the test time to
        // type a new draft before the refusal arrives.
        f.pastePicture();
        f.bar.submit(Mode::Auto);
        // The draft is emptied at Return, not when the app has answered, so what is typed
        // meanwhile starts from an empty field.
        QCOMPARE(f.screen.draft(), QString());
        f.screen.setDraft("typed meanwhile");
        f.finishChips();
        // Readiness is looked at again after a sleep of 50 ms, so 60 ms is enough for the waiting
        // submission to go on.
        f.advance(60ms);
        QCOMPARE(f.composerOps.calls.size(), 1);
        QCOMPARE(f.screen.draft(), QString("hello\ntyped meanwhile"));
        QCOMPARE(f.chips.count(), 2);
        QCOMPARE(f.chipNames().first(), QString("a.txt"));
        QVERIFY(f.chips.preparingCount() == 0);

        // The app still refuses. Both chips are ready now, so the agent start is tried at once and
        // the text and chips come back.
        f.screen.setDraft("tidy");
        f.bar.toggleAgentMode();
        f.bar.submit(Mode::Auto);
        f.runMain();
        // The match stops at the comma because the picture's chip name is not fixed by the test.
        QVERIFY(f.composerOps.calls.last().startsWith("agent s1 tidy [a.txt,"));
        QCOMPARE(f.screen.draft(), QString("tidy"));
        QCOMPARE(f.chips.count(), 2);
    }

    // A picture's data goes from its chip to the app as the very buffer the chip held, never a copy;
    // a refused send gives the chip back that same buffer.
    void aPicturesDataIsHandedOnNotCopied() {
        for (const bool accept : {true, false}) {
            BarFixture f;
            f.composerOps.accept = accept;
            f.pastePicture();
            // Preparing the picture before Return lets the submission go without any wait.
            f.finishChips();
            const std::string& data = *f.chips.attachments().front().dataURL;
            // A short string may be stored inside the string object, where moving it changes the
            // address. Above 64 characters the data is expected on the heap, so comparing
            // addresses tells a move from a copy.
            QVERIFY(data.size() > 64);
            const auto buffer = quintptr(data.data());
            // Taken before the submission because `data` refers into a chip that may be gone
            // afterwards. It also catches a buffer with the right address but changed contents.
            const std::string copy = data;
            f.screen.setDraft("look");
            f.bar.submit(Mode::Auto);
            f.runMain();
            QCOMPARE(f.composerOps.calls.size(), 1);
            QCOMPARE(f.composerOps.dataBuffers, std::vector<quintptr>{buffer});
            // Whoever should own the picture at the end: the app after an accepted send, the chip
            // list after a refused one.
            const std::vector<ComposerAttachment>& holder =
                accept ? f.composerOps.sent : f.chips.attachments();
            QCOMPARE(holder.size(), std::size_t(1));
            QCOMPARE(quintptr(holder.front().dataURL->data()), buffer);
            QVERIFY(*holder.front().dataURL == copy);
            QCOMPARE(f.chips.count(), accept ? 0 : 1);
        }
    }

    // The session shown at Return gets the prompt even when another is shown before its chip is ready.
    void aSwitchDuringTheChipWaitKeepsTheSession() {
        BarFixture f;
        f.pastePicture();
        f.screen.setDraft("look at this");
        f.bar.submit(Mode::Auto);
        // Four sleeps of 50 ms pass without the workers running, so the prompt must still be
        // waiting.
        f.advance(200ms);
        QVERIFY(f.composerOps.calls.isEmpty());
        QCOMPARE(f.chips.count(), 1); // the chip shows until it is taken
        f.show("s2");
        // This makes the chip ready, but the submission is still in its sleep until the clock
        // moves on the next line.
        f.finishChips();
        f.advance(60ms);
        QCOMPARE(f.composerOps.calls.size(), 1);
        // The chip's name is not fixed, so the test checks the parts around it: session and text
        // in front, mode at the end, and no star for an unfinished chip.
        QVERIFY2(f.composerOps.calls[0].startsWith("send s1 look at this [") &&
                     f.composerOps.calls[0].endsWith("] auto") && !f.composerOps.calls[0].contains('*'),
                 qPrintable(f.composerOps.calls[0]));
        QCOMPARE(f.chips.count(), 0);
    }

    // Each submission carries the chips present at its Return, and they leave in order: a later one
    // with ready chips waits behind an earlier one still preparing.
    void chipsBelongToTheirReturnAndSubmissionsKeepOrder() {
        BarFixture f;
        f.pastePicture();
        f.screen.setDraft("one");
        f.bar.submit(Mode::Auto);
        // Attached after the first Return, so it belongs to the second prompt even though the
        // first has not left yet.
        f.attachFile("b.txt");
        QVERIFY(f.bar.hasSendableContent()); // b.txt is nobody's yet
        f.screen.setDraft("two");
        f.bar.submit(Mode::Auto);
        // Attached after both submissions, so it must still be in the bar at the end.
        f.attachFile("c.txt");
        // b.txt has long been ready, yet "two" must not overtake "one", which waits for its
        // picture.
        f.advance(100ms);
        QVERIFY(f.composerOps.calls.isEmpty());
        f.finishChips();
        f.advance(60ms);
        QCOMPARE(f.composerOps.calls.size(), 2);
        // The picture's own name is unknown; the absence of "txt" shows that neither file went
        // with the first prompt.
        QVERIFY(f.composerOps.calls[0].startsWith("send s1 one [") &&
                !f.composerOps.calls[0].contains("txt"));
        QCOMPARE(f.composerOps.calls[1], QString("send s1 two [b.txt] auto"));
        QCOMPARE(f.chipNames(), QStringList{"c.txt"});
    }

    // A chip that never gets ready holds its prompt for 100 sleeps of 50 ms, then goes as it is.
    void theWaitEndsAfterFiveSeconds() {
        BarFixture f;
        f.pastePicture();
        f.screen.setDraft("late");
        f.bar.submit(Mode::Auto);
        // 98 of the 100 sleeps, so the prompt is still held. The 200 ms below bring the total to
        // 5100 ms, past the limit of 5000.
        f.advance(4900ms);
        QVERIFY(f.composerOps.calls.isEmpty());
        f.advance(200ms);
        QCOMPARE(f.composerOps.calls.size(), 1);
        QVERIFY(f.composerOps.calls[0].startsWith("send s1 late ["));
        QVERIFY(!f.composerOps.calls[0].contains('*')); // marked ready
    }

    // Dictation: Return takes the live transcript into the prompt; a commit merges into the draft; a
    // switch of session ends it without its text; the microphone configures only when it starts.
    void dictation() {
        BarFixture f;
        f.screen.setDraft("fix");
        // "the tests" is a live transcript that has not been committed. `submit` joins it to the
        // draft with one space and ends the capture.
        f.voice->listen(Backend::zori, "the tests");
        QVERIFY(f.bar.isVoiceActive());
        f.bar.submit(Mode::Auto);
        f.runMain();
        QCOMPARE(f.composerOps.calls, QStringList{"send s1 fix the tests [] auto"});
        QCOMPARE(f.voice->phase(), Phase::idle);

        f.screen.setDraft("note:");
        f.voice->commit("  remember milk ");
        QCOMPARE(f.screen.draft(), QString("note: remember milk"));
        // The committed text is cleared once merged, so it cannot enter the draft a second time.
        QCOMPARE(f.voice->committedText(), QString());
        QVERIFY(f.screen.composerFocused());

        f.bar.toggleVoice();
        // Putting the scripted capture into its listening state above did not count; this is the
        // first start through the bar, and it brings the settings from `voiceSettings`.
        QCOMPARE(f.voice->configures, 1);
        QCOMPARE(f.voice->settings_.apiBaseURL, QString("https://api.test"));
        QVERIFY(f.voice->settings_.forceLocal);
        f.voice->listen(Backend::local, "half a sen");
        f.bar.toggleVoice(); // finishes: no configure
        QCOMPARE(f.voice->configures, 1);
        QCOMPARE(f.voice->toggles, 2);

        f.voice->listen(Backend::zori, "never mind");
        // Earlier steps may already have stopped the capture, so the count is compared with its
        // value just before the switch.
        const int stops = f.voice->stops;
        // Changes the selection without showing another session, which is why the last prompt of
        // this test still goes to "s1".
        f.screen.setSelectedSessionId("s2");
        QCOMPARE(f.voice->stops, stops + 1);
        QCOMPARE(f.screen.draft(), QString("note: remember milk"));

        // A failed capture keeps only a transcript it still holds.
        f.voice->fail("Microphone denied.");
        f.bar.submit(Mode::Auto);
        f.runMain();
        QCOMPARE(f.composerOps.calls.last(), QString("send s1 note: remember milk [] auto"));
    }

    // What the bar says: hint, voice status, the send button's form and texts, the microphone's and
    // the agent button's texts.
    void controlTexts() {
        BarFixture f;
        QCOMPARE(f.bar.hint(),
                 QString("Return send  ·  Shift+Return newline  ·  Mic = Zori voice  ·  Ctrl+V  ·  /"));
        QCOMPARE(f.bar.mainForm(), ComposerBarModel::Idle);
        QCOMPARE(f.bar.mainTooltip(),
                 QString("Type a message to send. Return to send · Shift+Return for a newline."));
        QCOMPARE(f.bar.micTooltip(), QString("Zori voice input (falls back to local speech recognition)"));
        QCOMPARE(f.bar.voiceStatus(), QString());

        f.bar.toggleAgentMode();
        QCOMPARE(f.bar.hint(),
                 QString("Return starts an in-session agent (Processes)  ·  Shift+Return newline  ·  "
                         "Ctrl+Shift+B"));
        QCOMPARE(f.bar.agentTooltip(),
                 QString("On — Return starts a worker in this chat. Watch it under Processes."));
        // Agent mode has not been switched off, yet the hint now speaks of dictation: an active
        // capture takes precedence.
        f.voice->listen(Backend::zori);
        QCOMPARE(
            f.bar.hint(),
            QString("Return finishes Zori voice + sends  ·  Mic again to stop  ·  Shift+Return newline"));
        QCOMPARE(f.bar.voiceStatus(), QString("Listening (Zori)…"));
        QCOMPARE(f.bar.micAccessibleName(), QString("Stop voice input"));
        // Once there is a transcript, the status shows it in place of the listening text; after a
        // failure it shows the error message.
        f.voice->listen(Backend::local, "so far");
        QCOMPARE(
            f.bar.hint(),
            QString("Return finishes local voice + sends  ·  Mic again to stop  ·  Shift+Return newline"));
        QCOMPARE(f.bar.voiceStatus(), QString("so far"));
        f.voice->fail("No microphone input.");
        QCOMPARE(f.bar.voiceStatus(), QString("No microphone input."));
        QVERIFY(f.bar.voiceFailed());

        // With a blank draft, a running turn and one queued prompt, the main button offers to send
        // the queued one. Typing "more" below turns it back into a send button and brings up the
        // turn controls.
        f.show("s1", true, 1);
        QCOMPARE(f.bar.mainForm(), ComposerBarModel::SendQueuedNow);
        QCOMPARE(f.bar.mainAccessibleName(), QString("Send next queued message now"));
        QVERIFY(!f.bar.showsTurnControls());
        QVERIFY(!f.bar.sendNowKey());
        f.screen.setDraft("more");
        QCOMPARE(f.bar.mainForm(), ComposerBarModel::Send);
        QVERIFY(f.bar.showsTurnControls());
        QCOMPARE(f.bar.mainAccessibleName(), QString("Queue follow-up"));
        QCOMPARE(f.bar.mainTooltip(),
                 QString("Queue follow-up. Alt+Return interjects · Ctrl+Return sends now."));
        // Same draft, but no turn is running, so the button's name changes from queueing to
        // sending.
        f.show("s1", false, 0);
        QCOMPARE(f.bar.mainAccessibleName(), QString("Send message"));
        QVERIFY(!f.bar.isSlashDraft());
        // Blanks before the slash are accepted, and the palette receives the draft untrimmed. A
        // line break after the command, as below, makes it an ordinary message.
        f.screen.setDraft("  /mo");
        QVERIFY(f.bar.isSlashDraft());
        QCOMPARE(f.bar.palette()->query(), QString("  /mo"));
        f.screen.setDraft("/mo\nmore");
        QVERIFY(!f.bar.isSlashDraft());
    }

    // The paste button's text joins the draft; the same text twice is not added again.
    void pasteJoins_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("joined");
        QTest::newRow("empty") << ""
                               << "abc";
        QTest::newRow("word") << "hello"
                              << "hello abc";
        // A draft that already ends in white space gets no second separator; the same holds for
        // the line break in the next row.
        QTest::newRow("space") << "hello "
                               << "hello abc";
        QTest::newRow("line break") << "hello\n"
                                    << "hello\nabc";
        QTest::newRow("ends with it") << "say abc"
                                      << "say abc";
    }
    void pasteJoins() {
        QFETCH(QString, draft);
        QFETCH(QString, joined);
        // Checks the joining rule by itself first, then the same result through the clipboard and
        // the draft.
        QCOMPARE(ComposerBarModel::pasteJoin(draft, "abc"), joined);
        BarFixture f;
        // The clipboard is shared by the whole process, so each row sets it again before pasting.
        QGuiApplication::clipboard()->setText("abc");
        f.screen.setDraft(draft);
        f.bar.pasteFromClipboard();
        QCOMPARE(f.screen.draft(), joined);
    }

    void palette_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("sameAs");
        // -1 means that the number is not checked and the rows are compared with those of `sameAs`
        // instead.
        QTest::addColumn<int>("count");
        const int all = int(SlashCommandRegistry::all().size());
        QTest::newRow("slash lists every command") << "/"
                                                   << "" << all;
        QTest::newRow("capitals") << "/MO"
                                  << "/mo" << -1;
        // Text after the first word does not narrow the list, so the command stays listed while
        // its argument is being typed.
        QTest::newRow("only the first word") << "/model zori-4"
                                             << "/model" << -1;
        QTest::newRow("no match") << "/zzzz"
                                  << "" << 0;
    }
    void palette() {
        QFETCH(QString, query);
        QFETCH(QString, sameAs);
        QFETCH(int, count);
        SlashPaletteModel model;
        model.setQuery(query);
        if (count >= 0) {
            QCOMPARE(model.count(), count);
        }
        if (!sameAs.isEmpty()) {
            SlashPaletteModel other;
            other.setQuery(sameAs);
            // Without this, two empty lists would compare equal and the row would prove nothing.
            QVERIFY(other.count() > 0);
            QCOMPARE(model.commands(), other.commands());
        }
        // A bare slash keeps the registry's order with "/help" first, which the submission and key
        // tests rely on when they expect "/" to run "/help".
        if (query == "/") {
            QCOMPARE(model.commands(), SlashCommandRegistry::all());
            QCOMPARE(model.data(model.index(0), SlashPaletteModel::NameRole).toString(), QString("/help"));
        }
    }
};

// The moc output is included after it because the `Q_OBJECT` class is defined in this source file
// and not in a header.
KESTRUNE_APP_TEST_MAIN(tst_composerbar, ComposerBarTest)
#include "tst_composerbar.moc"
