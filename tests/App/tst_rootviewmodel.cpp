// The window root's rules over a recording stand-in for the app model: which sheet shows and what
// its closing writes back, the start-up error, the inspector toggle, the agent-mode key and the
// banner's and welcome screen's actions.
#include "AppTestRegistry.hpp"
#include "RootFake.hpp"

#include "UI/Shell/RootViewModel.hpp"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;
using Sheet = RootViewModel::Sheet;

namespace {

Sheet sheetOf(SheetKind kind) {
    return static_cast<Sheet>(kind);
}

bool isPrompt(SheetKind kind) {
    return kind == SheetKind::permission || kind == SheetKind::askUser || kind == SheetKind::terminalTools;
}

struct Root {
    RootFake fake;
    RootViewModel model;
    Root() { model.setOps(&fake); }
    // Sets what drives `kind`'s sheet: its flag, or a pending request `id`.
    void ask(SheetKind kind, const QString& id = QStringLiteral("R1")) {
        if (isPrompt(kind)) {
            fake.setPending(kind, id);
        } else {
            fake.setFlag(kind, true);
        }
    }
    void closeShown() { model.sheetClosed(model.sheet(), model.sheetKey()); }
};

} // namespace

Q_DECLARE_METATYPE(kestrune::SheetKind)

class RootViewModelTest : public QObject {
    Q_OBJECT

  private slots:
    void eachSheetOpensFromItsDriverAndClosingWritesItBack_data() {
        QTest::addColumn<SheetKind>("kind");
        QTest::addColumn<QString>("onClose");
        QTest::newRow("permission") << SheetKind::permission << "decline permission R1";
        QTest::newRow("question") << SheetKind::askUser << "decline question R1";
        QTest::newRow("terminal tools") << SheetKind::terminalTools << "decline terminal R1";
        QTest::newRow("auth") << SheetKind::auth << "close auth";
        QTest::newRow("workspace access") << SheetKind::workspaceAccess << "close workspace";
        QTest::newRow("credits") << SheetKind::credits << "close credits";
        QTest::newRow("rewind") << SheetKind::rewind << "close rewind";
        QTest::newRow("extensions") << SheetKind::extensions << "close extensions";
        QTest::newRow("workflows") << SheetKind::workflows << "close workflows";
    }
    void eachSheetOpensFromItsDriverAndClosingWritesItBack() {
        QFETCH(SheetKind, kind);
        QFETCH(QString, onClose);
        Root root;
        QSignalSpy changes(&root.model, &RootViewModel::sheetChanged);
        QCOMPARE(root.model.sheet(), Sheet::NoSheet);
        root.ask(kind);
        QCOMPARE(root.model.sheet(), sheetOf(kind));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(root.model.sheetKey(), isPrompt(kind) ? QStringLiteral("R1") : QString());
        QCOMPARE(root.model.sheetValue().toMap().value("id").toString(),
                 isPrompt(kind) ? QStringLiteral("R1") : QString());

        root.closeShown();
        QCOMPARE(root.fake.calls, std::vector<std::string>{onClose.toStdString()});
        QCOMPARE(root.model.sheet(), Sheet::NoSheet);
        QCOMPARE(changes.count(), 2);
        // A second close of the same sheet writes nothing more.
        root.model.sheetClosed(sheetOf(kind), isPrompt(kind) ? QStringLiteral("R1") : QString());
        QCOMPARE(root.fake.calls.size(), 1u);
    }

    // A prompt shows over an open app sheet at once and the sheet stays beneath it; each layer
    // shows one sheet at a time, in its own order.
    void promptsShowOverTheOpenSheetWhichStaysBeneath() {
        Root root;
        QSignalSpy changes(&root.model, &RootViewModel::sheetChanged);
        root.ask(SheetKind::workflows);
        QCOMPARE(root.model.sheet(), Sheet::Workflows);
        QCOMPARE(root.model.sheetBeneath(), Sheet::NoSheet);
        root.ask(SheetKind::terminalTools, "T1");
        QCOMPARE(root.model.sheet(), Sheet::TerminalTools);
        QCOMPARE(root.model.sheetKey(), QStringLiteral("T1"));
        QCOMPARE(root.model.sheetBeneath(), Sheet::Workflows);
        QCOMPARE(changes.count(), 2);
        root.ask(SheetKind::auth);
        root.ask(SheetKind::permission, "P1");
        QCOMPARE(root.model.sheet(), Sheet::TerminalTools);
        QCOMPARE(root.model.sheetBeneath(), Sheet::Workflows);

        std::vector<std::pair<Sheet, Sheet>> order;
        while (root.model.sheet() != Sheet::NoSheet) {
            order.emplace_back(root.model.sheet(), root.model.sheetBeneath());
            root.closeShown();
        }
        QCOMPARE(order, (std::vector<std::pair<Sheet, Sheet>>{{Sheet::TerminalTools, Sheet::Workflows},
                                                              {Sheet::Permission, Sheet::Workflows},
                                                              {Sheet::Workflows, Sheet::NoSheet},
                                                              {Sheet::Auth, Sheet::NoSheet}}));
        QCOMPARE(root.fake.calls, (std::vector<std::string>{"decline terminal T1", "decline permission P1",
                                                            "close workflows", "close auth"}));
    }

    // The sheet beneath a prompt keeps its own lifetime: its flag cleared elsewhere takes it away
    // under the prompt, its late close while covered writes back only its own flag, and a prompt
    // answered elsewhere uncovers it.
    void theSheetBeneathAPromptLivesOnItsOwn() {
        Root root;
        root.ask(SheetKind::credits);
        root.ask(SheetKind::askUser, "Q1");
        root.model.sheetClosed(Sheet::Credits, {});
        QCOMPARE(root.fake.calls, std::vector<std::string>{"close credits"});
        QCOMPARE(root.model.sheet(), Sheet::AskUser);
        QCOMPARE(root.model.sheetBeneath(), Sheet::NoSheet);

        root.ask(SheetKind::rewind);
        QCOMPARE(root.model.sheet(), Sheet::AskUser);
        QCOMPARE(root.model.sheetBeneath(), Sheet::Rewind);
        root.fake.setPending(SheetKind::askUser, {});
        QCOMPARE(root.model.sheet(), Sheet::Rewind);
        QCOMPARE(root.model.sheetBeneath(), Sheet::NoSheet);
        root.fake.setFlag(SheetKind::rewind, false);
        QCOMPARE(root.model.sheet(), Sheet::NoSheet);
        QCOMPARE(root.fake.calls.size(), 1u);
    }

    void aNewerRequestReplacesTheShownOneWithoutAnsweringEither() {
        Root root;
        QSignalSpy changes(&root.model, &RootViewModel::sheetChanged);
        root.ask(SheetKind::terminalTools, "T1");
        root.ask(SheetKind::terminalTools, "T2");
        QCOMPARE(root.model.sheet(), Sheet::TerminalTools);
        QCOMPARE(root.model.sheetKey(), QStringLiteral("T2"));
        QCOMPARE(root.model.sheetValue().toMap().value("id").toString(), QStringLiteral("T2"));
        QCOMPARE(changes.count(), 2);
        // The older sheet closing late (its own button answered it) leaves the newer one waiting.
        root.model.sheetClosed(Sheet::TerminalTools, "T1");
        QVERIFY(root.fake.calls.empty());
        QCOMPARE(root.model.sheetKey(), QStringLiteral("T2"));
    }

    void terminalToolsDeclineOnlyWhatItShowedOnce_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<std::vector<std::string>>("calls");
        QTest::addColumn<Sheet>("after");
        // Closed without an answer: the shown request is declined.
        QTest::newRow("unanswered") << "" << std::vector<std::string>{"decline terminal T1"}
                                    << Sheet::NoSheet;
        // Its buttons answered first: the app model cleared it, nothing more is said.
        QTest::newRow("answered") << "answer" << std::vector<std::string>{} << Sheet::NoSheet;
        // Withdrawn (the tool gave up): the sheet is gone already, nothing is answered.
        QTest::newRow("withdrawn") << "withdraw" << std::vector<std::string>{} << Sheet::NoSheet;
        // Replaced while closing: the newer request stays and shows.
        QTest::newRow("replaced") << "replace" << std::vector<std::string>{} << Sheet::TerminalTools;
    }
    void terminalToolsDeclineOnlyWhatItShowedOnce() {
        QFETCH(QString, before);
        QFETCH(std::vector<std::string>, calls);
        QFETCH(Sheet, after);
        Root root;
        root.ask(SheetKind::terminalTools, "T1");
        if (before == "answer" || before == "withdraw") {
            root.fake.setPending(SheetKind::terminalTools, {});
            QCOMPARE(root.model.sheet(), Sheet::NoSheet);
        } else if (before == "replace") {
            root.fake.setPending(SheetKind::terminalTools, "T2");
        }
        root.model.sheetClosed(Sheet::TerminalTools, "T1");
        root.model.sheetClosed(Sheet::TerminalTools, "T1");
        QCOMPARE(root.fake.calls, calls);
        QCOMPARE(root.model.sheet(), after);
    }

    void aDeclinedRequestStaysClosedUntilItsAnswerLands() {
        Root root;
        root.fake.answersAtOnce = false;
        root.ask(SheetKind::permission, "P1");
        root.ask(SheetKind::credits);
        root.closeShown();
        QCOMPARE(root.fake.calls, std::vector<std::string>{"decline permission P1"});
        QCOMPARE(root.model.sheet(), Sheet::Credits);
        root.closeShown();
        QCOMPARE(root.model.sheet(), Sheet::NoSheet);
        // The answer lands, and a later request with a new id shows again.
        root.fake.setPending(SheetKind::permission, {});
        root.fake.setPending(SheetKind::permission, "P2");
        QCOMPARE(root.model.sheet(), Sheet::Permission);
        QCOMPARE(root.model.sheetKey(), QStringLiteral("P2"));
    }

    void aFlagClearedElsewhereClosesItsSheetAndTheNextShows() {
        Root root;
        root.ask(SheetKind::auth);
        root.ask(SheetKind::rewind);
        root.fake.setFlag(SheetKind::auth, false);
        QCOMPARE(root.model.sheet(), Sheet::Rewind);
        // The auth dialog's late close writes nothing over the flag.
        root.model.sheetClosed(Sheet::Auth, {});
        QVERIFY(root.fake.calls.empty());
        QCOMPARE(root.model.sheet(), Sheet::Rewind);
    }

    void theStartupErrorIsClearedOnceByAnyClose() {
        Root root;
        root.fake.setReady(false);
        root.fake.setError("The agent home is not writable");
        QVERIFY(!root.model.isReady());
        QCOMPARE(root.model.bootstrapError(), QStringLiteral("The agent home is not writable"));
        root.model.dismissBootstrapError();
        root.model.dismissBootstrapError();
        QCOMPARE(root.fake.calls, std::vector<std::string>{"clear error"});
        QCOMPARE(root.model.bootstrapError(), QString());
    }

    void theInspectorTogglesOnlyWithASelection() {
        Root root;
        root.model.toggleContextInspector();
        QVERIFY(root.fake.calls.empty());
        QVERIFY(root.fake.inspector);
        root.fake.select("s1");
        root.model.toggleContextInspector();
        root.model.toggleContextInspector();
        QCOMPARE(root.fake.calls, (std::vector<std::string>{"inspector off", "inspector on"}));
    }

    void theModeCyclesOnlyWithASelectionAndNoSheet() {
        Root root;
        root.model.cycleAgentMode();
        root.fake.select("s1");
        root.ask(SheetKind::permission, "P1");
        root.model.cycleAgentMode();
        QVERIFY(root.fake.calls.empty());
        root.fake.setPending(SheetKind::permission, {});
        root.model.cycleAgentMode();
        QCOMPARE(root.fake.calls, std::vector<std::string>{"cycle"});
    }

    void theBannerAndWelcomeActions() {
        Root root;
        root.fake.setDemo(true);
        root.model.exitDemo();
        // Sign-in opens after demo mode ended, whatever the account.
        QCOMPARE(root.fake.calls, (std::vector<std::string>{"exit demo", "open auth"}));
        QVERIFY(!root.model.isDemoMode());
        QCOMPARE(root.model.sheet(), Sheet::Auth);
        root.closeShown();
        root.fake.calls.clear();

        root.model.showGuide();
        root.model.newSession();
        root.model.enterDemoMode();
        root.model.showCredentials();
        QCOMPARE(root.fake.calls,
                 (std::vector<std::string>{"guide", "new session", "enter demo", "open auth"}));
        QCOMPARE(root.model.sheet(), Sheet::Auth);
    }
};

KESTRUNE_APP_TEST_GUILESS_MAIN(tst_rootviewmodel, RootViewModelTest)
#include "tst_rootviewmodel.moc"
