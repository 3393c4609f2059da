// The sign-in and workspace access sheets over a recording stand-in for the app model: their rules
// through the view models, their keys through the real QML sheets (QTest keys only), and the
// adapters over the real app model.
#include "AccessSheetsFake.hpp"
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "ScriptedFolderPicker.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "UI/Sheets/AuthSheetModel.hpp"
#include "UI/Sheets/WorkspaceAccessModel.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using Calls = std::vector<std::string>;

// A sheet of the Sheets module shown in a window over `app`, its frame holding the focus.
struct ShownSheet {
    ShownSheet(const QString& type, QObject* app) {
        addViewModules(*view.engine());
        QQmlComponent component(view.engine());
        component.setData(("import QtQuick\nimport Kestrune.Sheets\n" + type + " { }").toUtf8(),
                          QUrl(QStringLiteral("qrc:/test/Sheet.qml")));
        if (component.isError()) {
            qWarning() << component.errorString();
            return;
        }
        QObject* root = component.createWithInitialProperties({{"app", QVariant::fromValue(app)}});
        if (!root) {
            qWarning() << component.errorString();
            return;
        }
        view.setContent(QUrl(), &component, root);
        sheet = qobject_cast<QQuickItem*>(root);
        view.resize(int(sheet->implicitWidth()), int(sheet->implicitHeight()) + 40);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.show();
        view.requestActivate();
        if (!QTest::qWaitForWindowExposed(&view) || !QTest::qWaitForWindowActive(&view)) {
            sheet = nullptr;
            return;
        }
        sheet->forceActiveFocus();
    }

    template <class Model> Model* model() const { return sheet->property("model").value<Model*>(); }
    QQuickItem* item(const char* name) const { return findItem(sheet, QString::fromLatin1(name)); }

    QQuickView view;
    QQuickItem* sheet = nullptr;
};

// Presses Tab until the item named `name` has the focus (at most ten times).
bool tabTo(ShownSheet& shown, const char* name) {
    for (int i = 0; i < 10; ++i) {
        if (QQuickItem* item = shown.item(name); item && item->hasActiveFocus()) {
            return true;
        }
        QTest::keyClick(&shown.view, Qt::Key_Tab);
    }
    return false;
}

// The sign-in sheet's model over the fake, on a system with or without the on-device model.
struct SignIn {
    explicit SignIn(bool onDeviceSystem = false,
                    AppleIntelligenceSupport current = AppleIntelligenceSupport::available()) {
        model.setSystemFacts({onDeviceSystem, [current] { return current; }});
        model.setApp(&fake);
    }
    AccessSheetsFake fake;
    AuthSheetModel model;
    QSignalSpy finished{&model, &AuthSheetModel::finished};
};

} // namespace

class AccessSheetsTest : public QObject {
    Q_OBJECT

  private slots:
    // --- Sign-in, through the view model

    void theKeyCanBeSavedOnlyWhenSomethingButSpaceIsTypedAndNoSignInIsAwaited() {
        struct Case {
            QString key;
            bool signingIn;
            bool canSave;
        };
        const Case cases[] = {
            {"", false, false}, {"   ", false, false},        {" \n\t", false, false},
            {"k", false, true}, {"  vez-123  ", false, true}, {"vez-123", true, false},
        };
        for (const Case& c : cases) {
            SignIn s;
            if (c.signingIn) {
                s.model.signIn();
            }
            s.model.setApiKey(c.key);
            QVERIFY2(s.model.canSaveKey() == c.canSave, qPrintable(c.key));
            s.fake.calls.clear();
            s.model.saveAPIKey();
            QCOMPARE(s.finished.count(), c.canSave ? 1 : 0);
            // Saved as typed, after the vEZ provider was chosen.
            QCOMPARE(s.fake.calls,
                     (c.canSave ? Calls{"selectZori", "saveAPIKey '" + c.key.toStdString() + "'"} : Calls{}));
        }
    }

    void cancellingTheSignInCallsTheAppAndALateSuccessThenChangesNothing() {
        SignIn s;
        s.model.signIn();
        QCOMPARE(s.fake.calls, (Calls{"useZoriAndSignIn", "signIn"}));
        QVERIFY(s.model.isSigningIn());
        s.model.cancelSignIn();
        QCOMPARE(s.fake.calls.back(), "cancelSignIn");
        QVERIFY(!s.model.isSigningIn());
        QCOMPARE(s.model.message(), QStringLiteral("Sign-in cancelled"));
        QVERIFY(s.model.messageIsError());
        s.fake.signIns[0]("");
        QCOMPARE(s.finished.count(), 0);
        QCOMPARE(s.model.message(), QStringLiteral("Sign-in cancelled"));
    }

    // Only the newest attempt writes the sheet: the older one's failure leaves the newer waiting.
    void theOlderAttemptsFailureLeavesTheNewerWaiting() {
        SignIn s;
        s.model.signIn();
        s.model.cancelSignIn();
        s.model.signIn();
        QVERIFY(s.model.isSigningIn());
        QVERIFY(s.model.message().isEmpty());
        s.fake.signIns[0]("The sign-in was cancelled");
        QVERIFY(s.model.isSigningIn());
        QVERIFY(s.model.message().isEmpty());
        s.fake.signIns[1]("Access denied in the browser");
        QVERIFY(!s.model.isSigningIn());
        QCOMPARE(s.model.message(), QStringLiteral("Access denied in the browser"));
        QVERIFY(s.model.messageIsError());
        QCOMPARE(s.finished.count(), 0);
    }

    // A sign-in started from the settings stops the sheet's newest attempt: the sheet waits no more
    // and says so; an older attempt's takeover, or one after a cancel, changes nothing.
    void aSignInFromTheSettingsTakingOverEndsTheWaitingWithALine() {
        const QString tookOver = QStringLiteral(
            "The sign-in started from Settings took over — finish it in the browser window it opened");
        struct Case {
            const char* name;
            std::function<void(SignIn&)> steps;
            bool waiting;
            QString message;
        };
        const Case cases[] = {
            {"the newest", [](SignIn& s) { s.fake.takeOvers[0](); }, false, tookOver},
            {"an older",
             [](SignIn& s) {
                 s.model.cancelSignIn();
                 s.model.signIn();
                 s.fake.takeOvers[0]();
             },
             true, ""},
            {"after a cancel",
             [](SignIn& s) {
                 s.model.cancelSignIn();
                 s.fake.takeOvers[0]();
             },
             false, "Sign-in cancelled"},
        };
        for (const Case& c : cases) {
            SignIn s;
            s.model.signIn();
            c.steps(s);
            QVERIFY2(s.model.isSigningIn() == c.waiting, c.name);
            QCOMPARE(s.model.message(), c.message);
            QCOMPARE(s.finished.count(), 0);
        }
    }

    // An older attempt that was not cancelled and succeeds has signed the user in: the sheet ends,
    // though it does not write the newer attempt's waiting state.
    void anOlderAttemptsSuccessStillEndsTheSheet() {
        SignIn s;
        s.model.signIn();
        s.model.signIn();
        s.fake.signIns[0]("");
        QCOMPARE(s.finished.count(), 1);
        QVERIFY(s.model.isSigningIn());
        s.fake.signIns[1]("");
        QCOMPARE(s.model.message(), QStringLiteral("Signed in"));
        QVERIFY(!s.model.messageIsError());
    }

    void belowTheOnDeviceSystemTheSheetOffersNoOnDeviceModelAndStoresThatItNeedsOne() {
        SignIn s(false);
        QVERIFY(!s.model.offersAppleIntelligence());
        QCOMPARE(s.model.subtitle(),
                 QStringLiteral("Sign in with vEZ for models and coding credits — or try a "
                                "UI tour with scripted replies."));
        s.fake.support = AppleIntelligenceSupport::available();
        s.model.appear();
        QCOMPARE(s.fake.calls, (Calls{"setSupport requiresMacOS27"}));
        QCOMPARE(s.model.signInHelp(), QStringLiteral("Opens auth.vez.ai for secure OAuth sign-in"));
    }

    void onTheOnDeviceSystemTheTextsFollowTheSupport() {
        struct Case {
            AppleIntelligenceSupport support;
            QString subtitle;
            QString badge;
            QString tone;
        };
        const Case cases[] = {
            {AppleIntelligenceSupport::available(), "PCC · screenshots & images · no vEZ login", "Available",
             "accent"},
            {AppleIntelligenceSupport::unavailable("Turn it on"),
             "Check system settings · Apple Intelligence", "Unavailable", "orange"},
            {AppleIntelligenceSupport::requiresMacOS27(), "Private Cloud Compute", "", ""},
        };
        for (const Case& c : cases) {
            SignIn s(true, c.support);
            QVERIFY(s.model.offersAppleIntelligence());
            QCOMPARE(s.model.subtitle(),
                     QStringLiteral("Sign in with vEZ, use Apple Intelligence, or try a UI "
                                    "tour with scripted replies."));
            // Drawn first with what the app holds, then the appear step stores the system's support.
            QCOMPARE(s.model.appleSubtitle(), QStringLiteral("Private Cloud Compute"));
            s.model.appear();
            QCOMPARE(s.model.appleSubtitle(), c.subtitle);
            QCOMPARE(s.model.appleBadge(), c.badge);
            QCOMPARE(s.model.appleBadgeTone(), c.tone);
        }
    }

    void choosingTheOnDeviceModelEndsTheSheetUnlessItCanNeitherAnswerNorIsSelected() {
        struct Case {
            AppleIntelligenceSupport after;
            bool selected;
            QString note;
            bool ends;
        };
        const Case cases[] = {
            {AppleIntelligenceSupport::available(), false,
             "Apple Intelligence is ready (on‑device + Private Cloud Compute). Screenshots and images from "
             "the composer are included when you attach them.",
             true},
            {AppleIntelligenceSupport::unavailable("Turn it on"), true, "Turn it on", true},
            {AppleIntelligenceSupport::unavailable("Turn it on"), false, "Turn it on", false},
            {AppleIntelligenceSupport::requiresMacOS27(), false, "", false},
        };
        for (const Case& c : cases) {
            SignIn s(true);
            s.fake.onChooseApple = [&c](AccessSheetsFake& app) {
                app.support = c.after;
                app.appleSelected = c.selected;
            };
            s.model.chooseAppleIntelligence();
            QCOMPARE(s.model.appleNote(), c.note);
            QCOMPARE(s.finished.count(), c.ends ? 1 : 0);
        }
    }

    // --- Sign-in, by keys on the real sheet

    void escapeIsContinueOfflineAndChangesNothing() {
        AccessSheetsFake fake;
        ShownSheet shown("AuthSheet", &fake);
        QVERIFY(shown.sheet);
        QSignalSpy finished(shown.sheet, SIGNAL(finished()));
        QCOMPARE(fake.calls, (Calls{"setSupport requiresMacOS27"}));
        QVERIFY(!shown.item("appleIntelligenceCard"));
        QTest::keyClick(&shown.view, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(fake.calls.size(), 1u);
    }

    void theCardsTheKeyFieldAndItsButtonAreReachedByTab() {
        AccessSheetsFake fake;
        ShownSheet shown("AuthSheet", &fake);
        QVERIFY(shown.sheet);
        QSignalSpy finished(shown.sheet, SIGNAL(finished()));
        auto* model = shown.model<AuthSheetModel>();
        // The browser card: Tab past the demo card, then Space.
        QTest::keyClick(&shown.view, Qt::Key_Tab);
        QVERIFY(shown.item("demoCard")->hasActiveFocus());
        QTest::keyClick(&shown.view, Qt::Key_Tab);
        QVERIFY(shown.item("signInCard")->hasActiveFocus());
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QCOMPARE(fake.calls.back(), "signIn");
        QVERIFY(tabTo(shown, "cancelSignInButton"));
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QCOMPARE(fake.calls.back(), "cancelSignIn");
        QCOMPARE(shown.item("resultLine")->property("text").toString(), QStringLiteral("Sign-in cancelled"));
        // The key group opens from its disclosure; Return in the field does nothing.
        QVERIFY(tabTo(shown, "apiKeyDisclosure"));
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QVERIFY(model->showAdvanced());
        QTest::keyClick(&shown.view, Qt::Key_Tab);
        QTRY_VERIFY(shown.item("apiKeyField") && shown.item("apiKeyField")->hasActiveFocus());
        for (const char key : std::string(" vez-key ")) {
            QTest::keyClick(&shown.view, key);
        }
        QCOMPARE(model->apiKey(), QStringLiteral(" vez-key "));
        const auto before = fake.calls;
        QTest::keyClick(&shown.view, Qt::Key_Return);
        QCOMPARE(fake.calls, before);
        QCOMPARE(finished.count(), 0);
        QTest::keyClick(&shown.view, Qt::Key_Tab);
        QVERIFY(shown.item("saveKeyButton")->hasActiveFocus());
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QCOMPARE(fake.calls.back(), "saveAPIKey ' vez-key '");
        QCOMPARE(finished.count(), 1);
    }

    // Opened for a key (the settings' "Enter API key…"), the sheet shows the key field at once.
    void openedForAKeyTheKeyFieldIsShown() {
        AccessSheetsFake fake;
        fake.keyEntryRequested = true;
        ShownSheet shown("AuthSheet", &fake);
        QVERIFY(shown.sheet);
        QVERIFY(shown.model<AuthSheetModel>()->showAdvanced());
        QVERIFY(shown.item("apiKeyGroup") && shown.item("apiKeyField"));
        QVERIFY2(!fake.keyEntryRequested, "taken once");

        AccessSheetsFake plain;
        ShownSheet again("AuthSheet", &plain);
        QVERIFY(again.sheet);
        QVERIFY(!again.item("apiKeyGroup"));
    }

    void theDemoCardIsChosenByKeys() {
        AccessSheetsFake fake;
        ShownSheet shown("AuthSheet", &fake);
        QVERIFY(shown.sheet);
        QSignalSpy finished(shown.sheet, SIGNAL(finished()));
        QTest::keyClick(&shown.view, Qt::Key_Tab);
        QVERIFY(shown.item("demoCard")->hasActiveFocus());
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QCOMPARE(fake.calls.back(), "enterDemoMode");
        QCOMPARE(finished.count(), 1);
    }

    // --- Workspace access

    void theAllowedFoldersShowOnlyWhenThereAreSomeInTheAppsOrder() {
        AccessSheetsFake fake;
        ShownSheet shown("WorkspaceAccessSheet", &fake);
        QVERIFY(shown.sheet);
        QVERIFY(!shown.item("allowedFolders"));
        fake.setPaths({"/w/alpha", "/w/beta", "/w/gamma"});
        QTRY_VERIFY(shown.item("allowedFolders"));
        // The rows are made as the list lays out, on the frames after the change.
        const auto shownPaths = [&] {
            QStringList texts;
            for (QQuickItem* path : findItems(shown.sheet, "allowedFolderPath")) {
                texts.append(path->property("text").toString());
            }
            return texts;
        };
        QTRY_COMPARE(shownPaths(), fake.paths);
        // A long path keeps its start and end on one line.
        fake.setPaths({"/home/ada/" + QString(300, 'x') + "/end"});
        QTRY_COMPARE(findItems(shown.sheet, "allowedFolderPath").size(), 1);
        QQuickItem* path = findItems(shown.sheet, "allowedFolderPath").first();
        QCOMPARE(path->property("elide").toInt(), int(Qt::ElideMiddle));
        QTRY_VERIFY(path->property("truncated").toBool());
        QCOMPARE(path->property("lineCount").toInt(), 1);
    }

    // Thousands of allowed folders make only the rows in view, at the list's start and at its end.
    void manyAllowedFoldersMakeOnlyTheRowsInView() {
        AccessSheetsFake fake;
        ShownSheet shown("WorkspaceAccessSheet", &fake);
        QVERIFY(shown.sheet);
        QStringList paths;
        for (int i = 0; i < 2000; ++i) {
            paths.append(QStringLiteral("/w/folder-%1").arg(i));
        }
        fake.setPaths(paths);
        const auto shownPaths = [&] {
            QStringList texts;
            for (QQuickItem* path : namedItems(shown.sheet, "allowedFolderPath")) {
                texts.append(path->property("text").toString());
            }
            return texts;
        };
        QTRY_VERIFY(shownPaths().contains(QStringLiteral("/w/folder-0")));
        QVERIFY2(shownPaths().size() <= 80, qPrintable(QString::number(shownPaths().size())));
        QVERIFY(QMetaObject::invokeMethod(shown.item("allowedFolderRows"), "positionViewAtEnd"));
        QTRY_VERIFY(shownPaths().contains(QStringLiteral("/w/folder-1999")));
        QVERIFY2(shownPaths().size() <= 80, qPrintable(QString::number(shownPaths().size())));
    }

    void escapeIsNotNowAndStoresTheChoiceNotToAskAgain() {
        AccessSheetsFake fake;
        ShownSheet shown("WorkspaceAccessSheet", &fake);
        QVERIFY(shown.sheet);
        QSignalSpy finished(shown.sheet, SIGNAL(finished()));
        QTest::keyClick(&shown.view, Qt::Key_Escape);
        QCOMPARE(fake.calls, (Calls{"dismiss dontAskAgain"}));
        QCOMPARE(finished.count(), 1);
    }

    void returnChoosesAFolderAndACancelledPickerLeavesTheSheetAsItWas() {
        AccessSheetsFake fake;
        fake.paths = {"/w/alpha"};
        ShownSheet shown("WorkspaceAccessSheet", &fake);
        QVERIFY(shown.sheet);
        QSignalSpy finished(shown.sheet, SIGNAL(finished()));
        auto* model = shown.model<WorkspaceAccessModel>();
        QTest::keyClick(&shown.view, Qt::Key_Return);
        QCOMPARE(fake.calls, (Calls{"pick Choose a project folder Kestrune may read and edit"}));
        QVERIFY(model->picking());
        // While the picker is up, Return opens no second one.
        QTest::keyClick(&shown.view, Qt::Key_Return);
        QCOMPARE(fake.picks.size(), 1u);
        fake.picks[0](std::nullopt);
        QVERIFY(!model->picking());
        QCOMPARE(fake.calls.size(), 1u);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(model->grantedPaths(), QStringList{"/w/alpha"});

        QTest::keyClick(&shown.view, Qt::Key_Return);
        fake.picks[1]("/w/beta");
        QCOMPARE(fake.calls, (Calls{"pick Choose a project folder Kestrune may read and edit",
                                    "pick Choose a project folder Kestrune may read and edit",
                                    "granted /w/beta", "new /w/beta", "dismiss"}));
        QCOMPARE(finished.count(), 1);
    }

    void theButtonsAreReachedByTab() {
        AccessSheetsFake fake;
        ShownSheet shown("WorkspaceAccessSheet", &fake);
        QVERIFY(shown.sheet);
        QTest::keyClick(&shown.view, Qt::Key_Tab);
        QVERIFY(shown.item("notNowButton")->hasActiveFocus());
        QTest::keyClick(&shown.view, Qt::Key_Tab);
        QVERIFY(shown.item("chooseFolderButton")->hasActiveFocus());
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QCOMPARE(fake.calls.back(), "pick Choose a project folder Kestrune may read and edit");
    }

    // A pick answered after the sheet went still grants, starts the session and hides the sheet.
    void aPickAnsweredAfterTheSheetWentStillStartsTheSession() {
        AccessSheetsFake fake;
        auto model = std::make_unique<WorkspaceAccessModel>();
        model->setApp(&fake);
        model->chooseFolder();
        model.reset();
        fake.picks[0]("/w/app");
        QCOMPARE(fake.calls.back(), "dismiss");
        QCOMPARE(fake.calls[2], "new /w/app");
    }

    // --- The adapters over the real app model

    void overTheAppModelAChosenFolderIsGrantedReportedAndShown() {
        AppHarness app;
        auto picker = std::make_shared<ScriptedFolderPicker>((app.home.root() / "code/app/").string());
        app.model->setFolderPicker(picker);
        WorkspaceAccessModel model;
        model.setApp(app.model.get());
        QSignalSpy changed(&model, &WorkspaceAccessModel::grantedPathsChanged);
        QSignalSpy finished(&model, &WorkspaceAccessModel::finished);
        QStringList statuses;
        QObject::connect(app.model.get(), &AppModel::statusMessageChanged,
                         [&] { statuses.append(app.model->statusMessage()); });
        app.model->setShowWorkspaceAccessSheet(true);
        model.chooseFolder();
        QCOMPARE(picker->messages, std::vector<std::string>{AppModel::chooseWorkspaceMessage});
        const QString chosen = QString::fromStdString((app.home.root() / "code/app").string());
        QCOMPARE(model.grantedPaths(), QStringList{chosen});
        QVERIFY(changed.count() >= 1);
        // The report comes before the new session starts, which may write its own.
        QCOMPARE(statuses.value(0), QStringLiteral("Access allowed · ") + chosen + "/");
        QVERIFY(!app.model->showWorkspaceAccessSheet());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!app.defaults->contains("kestrune.skipWorkspaceAccessPrompt"));
        model.notNow();
        QCOMPARE(app.defaults->boolValue("kestrune.skipWorkspaceAccessPrompt"), true);
    }

    void overTheAppModelTheSheetStoresThatThisSystemHasNoOnDeviceModel() {
        AppHarness app;
        AuthSheetModel model;
        model.setApp(app.model.get());
        model.appear();
        QCOMPARE(app.model->appleIntelligenceSupport().support(),
                 AppleIntelligenceSupport::requiresMacOS27());
        QVERIFY(!model.offersAppleIntelligence());
        QCOMPARE(model.appleBadge(), QString());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_accesssheets, AccessSheetsTest)
#include "tst_accesssheets.moc"
