// Prompts from the composer bar over the real app model, session manager and a scripted model: the
// chips of the draft reach the session shown at Return, also when another session is shown while a
// chip is still being prepared.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include "Support/Executor.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

#include <QBuffer>
#include <QImageWriter>

#include <fstream>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The screen and its chips as the window makes them, over the app; the chips are prepared on
// workers of their own, which run only when the test says.
struct ComposerOnApp {
    explicit ComposerOnApp(ScriptedSessions& sessions) : sessions(sessions) {
        AppHarness& app = sessions.app;
        screen.setApp(app.model.get());
        chips.configure({{app.main, chipWorkers},
                         app.model->clock(),
                         ZoriPaths(app.home.root() / "zori", app.home.root() / "support")});
        chips.setSession(app.model->activeSession());
        screen.composer()->setAttachments(&chips);
    }

    QUrl file(const std::string& name) {
        const auto path = std::filesystem::path(sessions.workspace) / name;
        std::ofstream(path) << "contents of " << name;
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    void pastePicture() {
        QImage image(QSize(8, 8), QImage::Format_RGB32);
        image.fill(Qt::blue);
        RawCapture capture;
        QBuffer buffer(&capture.pngData);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        chips.acceptFieldContent(capture);
    }
    // The user card of `sessionId` whose body begins with `text`.
    bool hasPrompt(const std::string& sessionId, const QString& body) const {
        auto session = sessions.app.manager->liveSession(sessionId);
        if (!session) {
            return false;
        }
        const auto held = session->snapshot();
        for (const Scrollback::Card& card : held->scrollback) {
            if (card->kind == ScrollbackEntryKind::user && QString::fromStdString(card->body) == body) {
                return true;
            }
        }
        return false;
    }

    ScriptedSessions& sessions;
    std::shared_ptr<ManualExecutor> chipWorkers = std::make_shared<ManualExecutor>();
    SessionScreenModel screen;
    AttachmentListModel chips;
};

} // namespace

class ComposerSendTest : public QObject {
    Q_OBJECT

  private slots:
    void twoChipsReachTheSessionShown() {
        ScriptedSessions sessions(2);
        ComposerOnApp composer(sessions);
        QVERIFY(sessions.show(1));
        composer.chips.attachFiles({composer.file("notes.txt"), composer.file("plan.md")});
        QCOMPARE(composer.chips.count(), 2);
        sessions.backend->reply({SampleEvent::textDelta("read both")});
        composer.screen.setDraft("review these");
        composer.screen.composer()->submit(Enums::SubmitMode::Auto);
        QCOMPARE(composer.screen.draft(), QString());
        QVERIFY(sessions.pumpUntil(
            [&] { return composer.hasPrompt(sessions.ids[1], "review these [2 files]"); }));
        QCOMPARE(composer.chips.count(), 0);
        QVERIFY(sessions.settled(sessions.ids[1]));
        QCOMPARE(sessions.backend->requests().size(), 1u);
        QVERIFY(!composer.hasPrompt(sessions.ids[0], "review these [2 files]"));
    }

    void aSwitchDuringTheChipWaitStillSendsToThatSession() {
        ScriptedSessions sessions(2);
        ComposerOnApp composer(sessions);
        QVERIFY(sessions.show(0));
        composer.chips.attachFiles({composer.file("notes.txt")});
        composer.pastePicture();
        QCOMPARE(composer.chips.preparingCount(), 1);
        sessions.backend->reply({SampleEvent::textDelta("seen")});
        composer.screen.setDraft("what is in the picture");
        composer.screen.composer()->submit(Enums::SubmitMode::Auto);

        QVERIFY(sessions.show(1)); // while the picture is still being prepared
        QVERIFY(composer.screen.composer()->hasPendingSubmissions());
        QCOMPARE(composer.chips.count(), 2);
        while (composer.chipWorkers->runPending() > 0) {
            sessions.app.pump();
        }
        QVERIFY(sessions.pumpUntil([&] {
            return composer.hasPrompt(sessions.ids[0], "what is in the picture [1 image] [1 file]");
        }));
        QVERIFY(sessions.settled(sessions.ids[0]));
        QVERIFY(!composer.hasPrompt(sessions.ids[1], "what is in the picture [1 image] [1 file]"));
        QCOMPARE(sessions.boundId(), sessions.ids[1]);
        QCOMPARE(composer.chips.count(), 0);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_composersend, ComposerSendTest)
#include "tst_composersend.moc"
