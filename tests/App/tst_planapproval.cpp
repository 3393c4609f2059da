// The plan approval panel and chip: their words, folding, the preview, the feedback and the three
// decisions, each naming the approval and revision on screen; a stale decision reopens the panel.
// Ctrl+Return is the panel's while the focus is in it, with the window's Send Now shortcut present.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "HarnessPump.hpp"
#include "ShownMainWindow.hpp"
#include "SteppedAnimations.hpp"
#include "VisibleItems.hpp"

#include "Engine/Session/SessionActor.hpp"
#include "Tools/PlanMode/PlanReady.hpp"
#include "Tools/ToolNotifications.hpp"
#include "UI/Plan/PlanApprovalModel.hpp"
#include "UI/Plan/PlanPanelRules.hpp"
#include "UI/Session/Screen/ComposerBarModel.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Every decision the panel made, as it named it.
struct RecordedDecisions : PlanDecisions {
    struct Call {
        QString kind, sessionId, approvalId;
        quint64 revision = 0;
        QString notes;
    };
    void approvePlan(const QString& s, const QString& a, quint64 r) override {
        calls.push_back({"approve", s, a, r, {}});
    }
    void requestPlanChanges(const QString& s, const QString& a, quint64 r, const QString& notes) override {
        calls.push_back({"changes", s, a, r, notes});
    }
    void abandonPlan(const QString& s, const QString& a, quint64 r) override {
        calls.push_back({"abandon", s, a, r, {}});
    }
    std::vector<Call> calls;
};

SessionSnapshot snapshotOf(const std::string& sessionId, std::optional<PendingPlanApproval> approval,
                           bool running = false) {
    SessionSnapshot snapshot;
    snapshot.summary = SessionSummary(SessionInfo{sessionId, "/ws"}, "zori-4", Date{}, Date{});
    snapshot.pendingPlanApproval = std::move(approval);
    snapshot.isRunning = running;
    return snapshot;
}

PendingPlanApproval approvalOf(std::string id, std::uint64_t revision, std::string content,
                               bool hasPlan = true) {
    PendingPlanApproval approval;
    approval.id = std::move(id);
    approval.revision = revision;
    approval.content = std::move(content);
    approval.hasPlan = hasPlan;
    return approval;
}

// A panel model over a shown session the test fills, with its decisions recorded.
struct Panel {
    Panel()
        : model(PlanApprovalModel::Environment{&decisions, &shown, main, std::make_shared<InlineExecutor>(),
                                               systemClock()}) {}

    void show(std::optional<PendingPlanApproval> approval, bool running = false, std::string session = "s1") {
        shown.show(snapshotOf(session, std::move(approval), running));
        main->runPending();
    }
    QString previewSource() const { return QString::fromStdString(model.document()->source()); }

    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    RecordedDecisions decisions;
    ShownSession shown;
    PlanApprovalModel model;
};

// The real app model with one bound session and the panel over it.
struct PlanApp {
    PlanApp() {
        app.model->bootstrap();
        app.pump();
        const std::string workspace = (app.home.root() / "ws").string();
        std::filesystem::create_directories(workspace);
        id = app.core->sessions().createSession(workspace, "zori-4").info.id;
        app.model->bootstrap();
        app.pump();
        app.model->selectSession(QString::fromStdString(id));
        bound = pumpUntil(app,
                          [&] { return app.model->boundSession() && app.model->boundSession()->id() == id; });
        model.setApp(app.model.get());
    }
    // Returns once the plan reached the panel: the session's change comes through its feed's own thread.
    void postPlan(const std::string& plan) {
        const quint64 before = model.revision();
        app.core->eventBus()->post(std::string(ToolNotifications::planReady),
                                   PlanReadyNotice{id, plan, true});
        QVERIFY(pumpUntil(app, [&] { return model.revision() != before; }));
    }
    std::optional<PendingPlanApproval> engineApproval() const {
        return app.model->boundSession()->snapshot()->pendingPlanApproval;
    }

    AppHarness app;
    std::string id;
    bool bound = false;
    PlanApprovalModel model;
};

// The panel in a window that also holds the window's Send Now shortcut and a composer field.
constexpr const char* keysWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Plan
Window {
    width: 900; height: 700; visible: true
    required property PlanApprovalModel planModel
    property int sendNow: 0
    Shortcut { sequences: ["Ctrl+Return", "Ctrl+Enter"]; onActivated: sendNow++ }
    PlanApprovalPanel { objectName: "panel"; model: planModel; width: parent.width; height: 600 }
    TextField { objectName: "composer"; y: 620; width: parent.width }
}
)";

} // namespace

class PlanApprovalTest : public QObject {
    Q_OBJECT

  private slots:
    void textsFollowWhetherAPlanWasWritten_data() {
        QTest::addColumn<bool>("hasPlan");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("accessible");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("chipAccessible");
        QTest::newRow("plan") << true << "Plan ready for approval"
                              << "Review the plan, then accept & implement or request changes."
                              << "Plan ready for approval"
                              << "map.fill"
                              << "Plan"
                              << "Open plan approval";
        QTest::newRow("no plan") << false << "No plan written yet"
                                 << "Approve to start implementing from context, or request changes."
                                 << "No plan written — approve or request changes"
                                 << "doc.badge.questionmark"
                                 << "No plan"
                                 << "Open empty plan decision";
    }
    void textsFollowWhetherAPlanWasWritten() {
        QFETCH(bool, hasPlan);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, accessible);
        QFETCH(QString, symbol);
        QFETCH(QString, chip);
        QFETCH(QString, chipAccessible);
        Panel p;
        p.show(approvalOf("a", 1, hasPlan ? "# Plan" : "", hasPlan));
        QCOMPARE(p.model.title(), title);
        QCOMPARE(p.model.subtitle(), subtitle);
        QCOMPARE(p.model.accessibleName(), accessible);
        QCOMPARE(p.model.symbol(), symbol);
        QCOMPARE(p.model.chipName(), chip);
        QCOMPARE(p.model.chipAccessibleName(), chipAccessible);
        // All three decisions stay available without a plan.
        p.model.quitPlan();
        p.model.requestChanges();
        p.model.requestChanges();
        p.model.accept();
        QCOMPARE(p.decisions.calls.size(), 3u);
    }

    void chipWordsAndFill_data() {
        QTest::addColumn<bool>("working");
        QTest::addColumn<bool>("hasPlan");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<double>("fill");
        QTest::newRow("working, plan") << true << true << "updating"
                                       << "Plan parked while agent works — click to review anytime" << 0.22;
        QTest::newRow("working, none") << true << false << "updating"
                                       << "Plan parked while agent works — click to review anytime" << 0.22;
        QTest::newRow("idle, plan") << false << true << "waiting"
                                    << "Waiting on plan approval — click to review" << 0.16;
        QTest::newRow("idle, none") << false << false << "decide"
                                    << "No plan written — approve or request changes" << 0.16;
    }
    void chipWordsAndFill() {
        QFETCH(bool, working);
        QFETCH(bool, hasPlan);
        QFETCH(QString, word);
        QFETCH(QString, tooltip);
        QFETCH(double, fill);
        Panel p;
        p.show(approvalOf("a", 1, "x", hasPlan), working);
        p.model.collapse();
        QVERIFY(p.model.chipVisible());
        QVERIFY(!p.model.panelVisible());
        QCOMPARE(p.model.isAgentWorking(), working);
        QCOMPARE(p.model.chipStatus(), word);
        QCOMPARE(p.model.chipTooltip(), tooltip);
        QCOMPARE(p.model.chipFillOpacity(), fill);
        p.model.open();
        QVERIFY(p.model.panelVisible());
        QVERIFY(!p.model.chipVisible());
    }

    // The panel folds while the agent works and opens again when it stops with the plan still
    // pending; another session shows its own state; no approval shows neither.
    void foldingFollowsTheAgentsWork() {
        Panel p;
        QVERIFY(!p.model.panelVisible() && !p.model.chipVisible());
        p.show(approvalOf("a", 1, "x"));
        QVERIFY(p.model.panelVisible());
        p.show(approvalOf("a", 1, "x"), true);
        QVERIFY(p.model.chipVisible());
        p.show(approvalOf("a", 1, "x"), false);
        QVERIFY(p.model.panelVisible());
        // Folded by the user: the end of work leaves it folded.
        p.model.collapse();
        p.show(approvalOf("a", 1, "x"), true);
        p.show(approvalOf("a", 1, "x"), false);
        QVERIFY(p.model.chipVisible());
        // A new revision while idle opens it; a new plan while working leaves it folded until the end.
        p.show(approvalOf("a", 2, "y"));
        QVERIFY(p.model.panelVisible());
        p.show(approvalOf("a", 2, "y"), true);
        p.show(approvalOf("b", 1, "z"), true);
        QVERIFY(p.model.chipVisible());
        p.show(approvalOf("b", 1, "z"), false);
        QVERIFY(p.model.panelVisible());
        // Another session: open when it waits on a plan and is idle, folded while it works.
        p.show(approvalOf("c", 1, "w"), true, "s2");
        QVERIFY(p.model.chipVisible());
        p.show(std::nullopt, false, "s3");
        QVERIFY(!p.model.panelVisible() && !p.model.chipVisible());
    }

    // A prompt sent while a plan waits folds the panel before its turn starts; the end of that turn opens
    // it again. Without a plan, sending changes nothing.
    void aSendFoldsAWaitingPlanUntilItsWorkEnds() {
        Panel p;
        p.model.foldForSend();
        QVERIFY(!p.model.panelVisible() && !p.model.chipVisible());
        p.show(approvalOf("a", 1, "x"));
        QVERIFY(p.model.panelVisible());
        p.model.foldForSend();
        QVERIFY(p.model.chipVisible());
        p.show(approvalOf("a", 1, "x"), true);
        QVERIFY(p.model.chipVisible());
        p.show(approvalOf("a", 1, "x"), false);
        QVERIFY(p.model.panelVisible());
    }

    // The preview always shows the approval's latest text; the key changes with each revision.
    void previewFollowsRevisions() {
        Panel p;
        p.show(approvalOf("a", 1, "# One\n\nfirst"));
        QCOMPARE(p.previewSource(), QStringLiteral("# One\n\nfirst"));
        QCOMPARE(p.model.revisionKey(), QStringLiteral("a-1-12"));
        p.show(approvalOf("a", 2, "# Two\n\nsécond"));
        QCOMPARE(p.previewSource(), QStringLiteral("# Two\n\nsécond"));
        QCOMPARE(p.model.displayedContent(), QStringLiteral("# Two\n\nsécond"));
        QCOMPARE(p.model.revisionKey(), QStringLiteral("a-2-13"));
        QVERIFY(p.model.document()->rowCount() >= 2);
        p.show(std::nullopt);
        QCOMPARE(p.model.revisionKey(), QString());
        QCOMPARE(p.previewSource(), QString());
    }

    // Feedback stays open with its text across revisions of one approval; a new approval starts empty.
    void feedbackSurvivesARevisionOfTheSameApproval() {
        Panel p;
        p.show(approvalOf("a", 1, "one"));
        p.model.requestChanges();
        QVERIFY(p.model.showChangeField());
        QCOMPARE(p.model.notesFocusToken(), 1);
        p.model.setChangeNotes("Split step 2");
        p.show(approvalOf("a", 2, "two"));
        QVERIFY(p.model.showChangeField());
        QCOMPARE(p.model.changeNotes(), QStringLiteral("Split step 2"));
        p.show(approvalOf("b", 1, "three"));
        QVERIFY(!p.model.showChangeField());
        QCOMPARE(p.model.changeNotes(), QString());
    }

    // Send feedback: disabled while blank, sends the text untrimmed, folds, and names the revision
    // shown; Request changes with the area open sends even nothing; Cancel sends nothing.
    void feedbackIsSentAsTyped() {
        Panel p;
        p.show(approvalOf("a", 3, "plan"));
        p.model.requestChanges();
        for (const QString& blank : {QString(), QStringLiteral("  \n\t ")}) {
            p.model.setChangeNotes(blank);
            QVERIFY(!p.model.canSendFeedback());
            p.model.sendFeedback();
            p.model.commandReturn(true);
        }
        QVERIFY(p.decisions.calls.empty());
        p.model.cancelFeedback();
        QVERIFY(!p.model.showChangeField());
        p.model.requestChanges();
        QCOMPARE(p.model.changeNotes(), QString());
        p.model.setChangeNotes("  keep the tests \n");
        QVERIFY(p.model.canSendFeedback());
        p.model.sendFeedback();
        QCOMPARE(p.decisions.calls.size(), 1u);
        const auto& sent = p.decisions.calls.back();
        QCOMPARE(sent.kind, QStringLiteral("changes"));
        QCOMPARE(sent.sessionId, QStringLiteral("s1"));
        QCOMPARE(sent.approvalId, QStringLiteral("a"));
        QCOMPARE(sent.revision, 3u);
        QCOMPARE(sent.notes, QStringLiteral("  keep the tests \n"));
        QVERIFY(p.model.chipVisible());
        QVERIFY(!p.model.showChangeField());
        QCOMPARE(p.model.changeNotes(), QString());

        p.model.open();
        p.model.requestChanges();
        p.model.requestChanges();
        QCOMPARE(p.decisions.calls.back().kind, QStringLiteral("changes"));
        QCOMPARE(p.decisions.calls.back().notes, QString());
    }

    // Accept folds at once, Quit plan leaves the panel up; both name the revision shown.
    void decisionsNameTheRevisionShown() {
        Panel p;
        p.show(approvalOf("a", 2, "plan"));
        p.model.quitPlan();
        QVERIFY(p.model.panelVisible());
        p.model.accept();
        QVERIFY(p.model.chipVisible());
        QCOMPARE(p.decisions.calls.size(), 2u);
        QCOMPARE(p.decisions.calls[0].kind, QStringLiteral("abandon"));
        QCOMPARE(p.decisions.calls[1].kind, QStringLiteral("approve"));
        for (const auto& call : p.decisions.calls) {
            QCOMPARE(call.approvalId, QStringLiteral("a"));
            QCOMPARE(call.revision, 2u);
        }
        // Without an approval nothing is decided.
        p.show(std::nullopt);
        p.model.accept();
        p.model.quitPlan();
        p.model.requestChanges();
        QCOMPARE(p.decisions.calls.size(), 2u);
    }

    // Through the real app model: Accept folds the panel before the session has answered; once it
    // has, the approval is gone and the session left plan mode.
    void acceptFoldsBeforeTheEngineAnswers() {
        PlanApp s;
        QVERIFY(s.bound);
        s.postPlan("# Plan\n\n1. Do it");
        QVERIFY(s.model.panelVisible());
        QCOMPARE(s.model.revision(), 1u);
        s.model.accept();
        QVERIFY(s.model.chipVisible());
        QVERIFY2(s.engineApproval().has_value(), "the session has not answered yet");
        s.app.pump();
        QVERIFY(!s.engineApproval());
        QVERIFY(!s.model.hasApproval());
        QVERIFY(!s.model.panelVisible() && !s.model.chipVisible());
    }

    // In the real window the panel slides down from the top edge and fades in over the scrollback,
    // which goes once the panel is all in; folded, it leaves the same way with the scrollback back
    // at once, and ends out of sight.
    void thePanelSlidesAndFadesInAndOut() {
        PlanApp s;
        QVERIFY(s.bound);
        SteppedAnimations animations;
        QQmlApplicationEngine engine;
        QQuickWindow* window = testkit::showMainWindow(engine);
        QVERIFY(window);
        QQuickItem* slot = nullptr;
        QVERIFY(pumpUntil(s.app, [&] {
            slot = namedItems(window->contentItem(), "planPanelSlot").value(0);
            return slot != nullptr && slot->height() > 0;
        }));
        QQuickItem* panel = namedItems(slot, "planPanel").first();
        // The scrollback, the slot's sibling in the region between the header and the bottom chrome.
        QQuickItem* scrollback = slot->parentItem()->childItems().first();
        QVERIFY(!slot->isVisible());
        QVERIFY(scrollback->isVisible());

        s.postPlan("# Plan\n\n1. Do it");
        QVERIFY(pumpUntil(s.app, [&] { return slot->property("open").toBool(); }));
        animations.step(140);
        QVERIFY(slot->isVisible());
        QVERIFY2(panel->opacity() > 0.05 && panel->opacity() < 0.95,
                 qPrintable(QString::number(panel->opacity())));
        QVERIFY2(panel->y() < -1 && panel->y() > -slot->height(), qPrintable(QString::number(panel->y())));
        QVERIFY(scrollback->isVisible());
        animations.step(400);
        QCOMPARE(panel->opacity(), 1.0);
        QCOMPARE(panel->y(), 0.0);
        QVERIFY(!scrollback->isVisible());
        // Open, it draws the plan's body, and the decision buttons under it, inside the slot.
        QQuickItem* preview = namedItems(panel, "planPreview").value(0);
        QQuickItem* accept = namedItems(panel, "planAccept").value(0);
        QVERIFY(preview && accept && preview->isVisible() && accept->isVisible());
        const QRectF body = preview->mapRectToItem(slot, QRectF(0, 0, preview->width(), preview->height()));
        const QRectF button = accept->mapRectToItem(slot, QRectF(0, 0, accept->width(), accept->height()));
        QVERIFY2(body.height() > 20, qPrintable(QString::number(body.height())));
        QVERIFY2(button.top() >= body.bottom() - 0.5,
                 qPrintable(QStringLiteral("%1 over %2").arg(button.top()).arg(body.bottom())));
        QVERIFY2(button.bottom() <= slot->height() + 0.5, qPrintable(QString::number(button.bottom())));

        QVERIFY(QMetaObject::invokeMethod(panel->property("model").value<QObject*>(), "collapse"));
        QVERIFY(!slot->property("open").toBool());
        animations.step(140);
        QVERIFY(scrollback->isVisible());
        QVERIFY(slot->isVisible());
        QVERIFY(panel->opacity() > 0.05 && panel->opacity() < 0.95);
        QVERIFY(panel->y() < -1 && panel->y() > -slot->height());
        animations.step(400);
        QVERIFY(!slot->isVisible());
        QCOMPARE(panel->opacity(), 0.0);
    }

    // A prompt sent through the window's composer while the panel shows folds it before the session
    // has answered: the send reaches the panel through the screen, not only through the panel model.
    void aPromptSentThroughTheComposerFoldsThePanel() {
        PlanApp s;
        QVERIFY(s.bound);
        QQmlApplicationEngine engine;
        QQuickWindow* window = testkit::showMainWindow(engine);
        QVERIFY(window);
        QQuickItem* slot = nullptr;
        QVERIFY(pumpUntil(s.app, [&] {
            slot = namedItems(window->contentItem(), "planPanelSlot").value(0);
            return slot != nullptr;
        }));
        s.postPlan("# Plan\n\n1. Do it");
        QVERIFY(pumpUntil(s.app, [&] { return slot->property("open").toBool(); }));
        auto* screen = namedItems(window->contentItem(), "sessionScreen")
                           .value(0)
                           ->property("screen")
                           .value<SessionScreenModel*>();
        QVERIFY(screen);
        screen->setDraft(QStringLiteral("Also keep the old flag"));
        screen->composer()->submit(Enums::SubmitMode::Auto);
        QVERIFY(!slot->property("open").toBool());
    }

    // Revision 2 reaches the session after revision 1 was drawn: the feedback sent on revision 1
    // decides nothing, and the panel opens again on revision 2 with the feedback back in its field.
    void aStaleDecisionApprovesNothingAndReopensThePanel() {
        PlanApp s;
        QVERIFY(s.bound);
        s.postPlan("Plan 1");
        QCOMPARE(s.model.displayedContent(), QStringLiteral("Plan 1"));
        // The session takes revision 2 before the window has seen it.
        s.app.model->boundSession()->setPendingPlanApproval("Plan 2", true);
        QCOMPARE(s.model.revision(), 1u);

        s.model.requestChanges();
        s.model.setChangeNotes("Shorter, please");
        s.model.sendFeedback();
        QVERIFY(s.model.chipVisible());
        QVERIFY(pumpUntil(s.app, [&] { return s.model.revision() == 2u; }));
        QCOMPARE(s.engineApproval()->revision, 2u);
        QCOMPARE(s.engineApproval()->content, std::string("Plan 2"));
        QCOMPARE(s.app.model->statusMessage(), QStringLiteral("Plan changed — review it again"));
        QVERIFY(s.model.panelVisible());
        QCOMPARE(s.model.revision(), 2u);
        QCOMPARE(s.model.displayedContent(), QStringLiteral("Plan 2"));
        QVERIFY(s.model.showChangeField());
        QCOMPARE(s.model.changeNotes(), QStringLiteral("Shorter, please"));
        QCOMPARE(s.model.notice(), QStringLiteral("Plan changed — review it again"));

        // Accept on what is now shown acts.
        s.model.accept();
        s.app.pump();
        QVERIFY(!s.engineApproval());
    }

    // Ctrl+Return with the window's Send Now shortcut present: Accept with the focus on the panel's
    // buttons, Send feedback in its field, Send Now with the focus outside the panel. In the field
    // Return sends and Shift+Return breaks the line; Quit plan has no key. Under X (xcb) the keys
    // are real ones through xdotool.
    void commandReturnBelongsToThePanelWhileFocused() {
        Panel p;
        p.show(approvalOf("a", 1, "# Plan\n\nSteps"));
        QQmlEngine engine;
        addViewModules(engine);
        QQmlComponent component(&engine);
        component.setData(keysWindow, QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{"planModel", QVariant::fromValue(&p.model)}}));
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* panel = window->findChild<QQuickItem*>("panel");
        auto* field = window->findChild<QQuickItem*>("planFeedbackField");
        auto* composer = window->findChild<QQuickItem*>("composer");
        QVERIFY(panel && field && composer);
        const bool realKeys = QGuiApplication::platformName() == QLatin1String("xcb");
        const auto type = [&](const char* text) {
            for (const char* c = text; *c != '\0'; ++c) {
                QTest::keyClick(window, *c);
            }
        };
        const auto press = [&](const char* xKey, Qt::Key key, Qt::KeyboardModifiers modifiers) {
            if (realKeys) {
                QCOMPARE(QProcess::execute("xdotool", {"key", "--clearmodifiers", xKey}), 0);
                QTest::qWait(150);
            } else {
                QTest::keyClick(window, key, modifiers);
            }
        };

        // Outside the panel the window's shortcut has the key.
        composer->forceActiveFocus();
        press("ctrl+Return", Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(root->property("sendNow").toInt(), 1);
        QVERIFY(p.decisions.calls.empty());

        // Quit plan's old key does nothing here.
        panel->forceActiveFocus();
        press("ctrl+q", Qt::Key_Q, Qt::ControlModifier);

        // In the field: Shift+Return breaks the line, Return sends, Ctrl+Return sends.
        p.model.requestChanges();
        QTRY_VERIFY(field->hasActiveFocus());
        type("one");
        press("shift+Return", Qt::Key_Return, Qt::ShiftModifier);
        type("two");
        QTRY_COMPARE(p.model.changeNotes(), QStringLiteral("one\ntwo"));
        press("Return", Qt::Key_Return, Qt::NoModifier);
        QTRY_COMPARE(p.decisions.calls.size(), 1u);
        QCOMPARE(p.decisions.calls.back().kind, QStringLiteral("changes"));
        QCOMPARE(p.decisions.calls.back().notes, QStringLiteral("one\ntwo"));
        p.model.open();
        p.model.requestChanges();
        QTRY_VERIFY(field->hasActiveFocus());
        type("three");
        press("ctrl+Return", Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(p.decisions.calls.size(), 2u);
        QCOMPARE(p.decisions.calls.back().notes, QStringLiteral("three"));
        QCOMPARE(root->property("sendNow").toInt(), 1);

        // Elsewhere in the panel: Accept.
        p.model.open();
        window->findChild<QQuickItem*>("planQuit")->forceActiveFocus();
        press("ctrl+Return", Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(p.decisions.calls.size(), 3u);
        QCOMPARE(p.decisions.calls.back().kind, QStringLiteral("approve"));
        QCOMPARE(root->property("sendNow").toInt(), 1);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_planapproval, PlanApprovalTest)
#include "tst_planapproval.moc"
