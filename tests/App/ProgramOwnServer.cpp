// The real program under an X server with a model server of one's own on loopback, which lists two
// models and refuses any other. Each function starts the program once, so each runs in a process of
// its own (CMake names the function):
// - settingsPath: from the vEZ service's default, the base URL typed into Settings → Models with real
//   keys; the server's list is fetched, it names two and none is in force (the service's is not kept),
//   so a prompt sent meanwhile reaches nobody and says why; the user picks a model with a real key, and the
//   next session's request names it. Account then says which server is in use and that it needs no sign-in.
// - variableOnly / configFile: a first start with only ZORI_CLI_CHAT_PROXY_BASE_URL set, or with
//   config.toml written as the README says: the sign-in sheet is not shown once the server answers.
// - emptyList / hangingList: config.toml names a server that lists nothing, or whose list hangs until
//   the client gives up: Settings and the model menu say so, nothing unnamed is sent, no sheet shows.
// With KESTRUNE_OWN_SERVER_SHOTS naming a folder, the settings window and the open model menu are saved
// there (light).
#include "AsTheProgram.hpp"
#include "RealInput.hpp"
#include "VisibleItems.hpp"

#include "App/AppProgram.hpp"
#include "Engine/CoreServices.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "UI/Sheets/SettingsViewModel.hpp"
#include "UI/Shell/RootViewModel.hpp"
#include "support/ListingModelServer.hpp"

#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;
using Sheet = RootViewModel::Sheet;

namespace {

constexpr int patience = 30000;

bool key(const char* name) {
    const bool sent = QProcess::execute(QStringLiteral("xdotool"), {"key", "--clearmodifiers", name}) == 0;
    QTest::qWait(200);
    return sent;
}

bool typeText(const QString& text) {
    return QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", text}) == 0;
}

void focusWindow(QQuickWindow* window) {
    QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window->winId())});
}

// The cards of the shown session, as one text.
QString shownCards(AppModel& app) {
    QString text;
    if (const auto snapshot = app.activeSessionSnapshot()) {
        for (const auto& card : snapshot->scrollback) {
            text += QString::fromStdString(card->title + "\n" + card->body + "\n");
        }
    }
    return text;
}

} // namespace

class ProgramOwnServer : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("needs an X server");
        }
    }
    void cleanup() {
        program_.reset();
        listingGate_->release();
    }

    void settingsPath() {
        // The vEZ service's own base, nobody signed in: its list is not asked for without a credential.
        qunsetenv("ZORI_CLI_CHAT_PROXY_BASE_URL");
        qunsetenv("VEZ_API_KEY");
        const std::filesystem::path folder = ZoriPaths::fromEnvironment().home() / "OwnServer";
        std::filesystem::create_directories(folder);
        startProgram();
        AppModel& app = program_->model();
        QTRY_VERIFY_WITH_TIMEOUT(root()->sheet() == Sheet::Auth, patience);
        QVERIFY(key("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(root()->sheet(), Sheet::NoSheet, patience);

        OpenSettings opened;
        openSettings(opened);
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickWindow* settingsWindow = opened.window;
        QQuickItem* settingsView = opened.view;
        SettingsViewModel* settings = opened.model;
        QQuickItem* baseField = findItem(settingsView, QStringLiteral("baseURLField"));
        QVERIFY(baseField);
        // Shown over the main window, the settings window can say it is active, then lose and regain
        // the keyboard while X settles the focus: a key sent meanwhile reaches the main window. The
        // keys go once X has given it the keyboard, and each waits for what the one before did.
        focusWindow(settingsWindow);
        baseField->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(settingsWindow->isActive() && baseField->hasActiveFocus(), patience);
        QVERIFY(key("ctrl+a"));
        QTRY_COMPARE_WITH_TIMEOUT(baseField->property("selectedText"), baseField->property("text"), patience);
        const QString url = QString::fromStdString(server_.baseUrl());
        QVERIFY(typeText(url));
        QTRY_COMPARE_WITH_TIMEOUT(baseField->property("text").toString(), url, patience);
        QVERIFY(key("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(app.coreServices().config().config().baseURL, server_.baseUrl(), patience);

        // The server's list replaces the service's; the model in force is not on it: the user picks.
        QTRY_COMPARE_WITH_TIMEOUT(settings->modelTitles(), QStringList({"alpha-7b", "beta-13b"}), patience);
        QTRY_VERIFY_WITH_TIMEOUT(settings->needsModelPick(), patience);
        QCOMPARE(app.coreServices().config().config().baseURL, server_.baseUrl());
        QQuickItem* picker = findItem(settingsView, QStringLiteral("modelPicker"));
        QVERIFY(picker);
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Pick a model"));
        QVERIFY(!settings->modelPickText().contains(QStringLiteral("zori-4.6")));
        QCOMPARE(app.coreServices().config().config().defaultModel, std::string());
        QVERIFY(!findItem(settingsView, QStringLiteral("defaultModelField")));
        QVERIFY(!settings->modelsCaption().contains(QStringLiteral("You don’t have to pick")));
        shoot(settingsWindow, settingsView, "modelsSection", "settings-models-pick-light");

        // A prompt sent before the pick is refused here, saying why: the server hears no model it lacks.
        const QString unpicked = newSessionIn(folder);
        QVERIFY(!unpicked.isEmpty());
        QVERIFY(app.send(unpicked, QStringLiteral("Hello before the pick")));
        QTRY_VERIFY_WITH_TIMEOUT(
            shownCards(app).contains(QStringLiteral("No model is chosen for the model server")), patience);
        QVERIFY(shownCards(app).contains(QStringLiteral("\"alpha-7b\", \"beta-13b\"")));
        QVERIFY(server_.askedModels().empty());

        // The pick, with a real key on the picker: the first listed model.
        focusWindow(settingsWindow);
        QTRY_VERIFY_WITH_TIMEOUT(settingsWindow->isActive(), patience);
        picker->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(key("Down"));
        QTRY_COMPARE_WITH_TIMEOUT(settings->defaultModel(), QStringLiteral("alpha-7b"), patience);
        QVERIFY(!settings->needsModelPick());
        QTRY_COMPARE_WITH_TIMEOUT(app.coreServices().config().config().defaultModel, std::string("alpha-7b"),
                                  patience);
        shoot(settingsWindow, settingsView, "modelsSection", "settings-models-light");

        // Account: the server that answered, and no sign-in needed for it.
        QTRY_VERIFY_WITH_TIMEOUT(settings->ownServerInUse(), patience);
        QCOMPARE(settings->statusText(), QStringLiteral("No sign-in needed"));
        QVERIFY(settings->ownServerAccountText().contains(QString::fromStdString(hostAndPort())));
        QVERIFY(findItem(settingsView, QStringLiteral("ownServerAccountCaption")));
        shoot(settingsWindow, settingsView, "accountSection", "settings-account-light");
        QVERIFY(key("ctrl+w"));
        QTRY_VERIFY_WITH_TIMEOUT(!settingsWindow->isVisible(), patience);

        // The session that had no model now sends under the picked one, as a new session does.
        QVERIFY(app.send(unpicked, QStringLiteral("Hello again after the pick")));
        QTRY_VERIFY_WITH_TIMEOUT(shownCards(app).contains(QStringLiteral("Answered by alpha-7b.")), patience);
        QCOMPARE(server_.askedModels(), std::vector<std::string>{"alpha-7b"});
        const QString picked = newSessionIn(folder);
        QVERIFY(!picked.isEmpty());
        QVERIFY(app.send(picked, QStringLiteral("Hello after the pick")));
        QTRY_VERIFY_WITH_TIMEOUT(shownCards(app).contains(QStringLiteral("Answered by alpha-7b.")), patience);
        QTRY_COMPARE_WITH_TIMEOUT(server_.askedModels(), (std::vector<std::string>{"alpha-7b", "alpha-7b"}),
                                  patience);
        QVERIFY(app.statusMessage() != QStringLiteral("Sign in required"));
    }

    // Only the variable names the server: once it answers, nothing asks to sign in.
    void variableOnly() {
        qputenv("ZORI_CLI_CHAT_PROXY_BASE_URL", QByteArray::fromStdString(server_.baseUrl()));
        qunsetenv("VEZ_API_KEY");
        firstStartAsksNobodyToSignIn();
    }

    // config.toml as the README writes it, the model named there one the server lists.
    void configFile() {
        qunsetenv("ZORI_CLI_CHAT_PROXY_BASE_URL");
        qunsetenv("VEZ_API_KEY");
        const ZoriPaths paths = ZoriPaths::fromEnvironment();
        std::filesystem::create_directories(paths.home());
        std::ofstream(paths.configFile()) << "[endpoints]\ncli_chat_proxy_base_url = \"" << server_.baseUrl()
                                          << "\"\n\n[models]\ndefault = \"beta-13b\"\n";
        firstStartAsksNobodyToSignIn();
        QCOMPARE(program_->model().coreServices().config().config().defaultModel, std::string("beta-13b"));
    }

    // config.toml names a server that lists nothing (Ollama with nothing pulled): Settings and the model
    // menu say so and what to do, nothing of the service's is offered, and no sheet shows.
    void emptyList() {
        server_.listWith(ListingModelServer::listingFixture("models_empty_ollama.json"));
        startNamingTheServer();
        AppModel& app = program_->model();
        QTRY_VERIFY_WITH_TIMEOUT(app.modelServerListing().state == ModelServerListing::State::listed,
                                 patience);
        const QString place = QString::fromStdString(hostAndPort());
        QVERIFY(!newSessionIn(ZoriPaths::fromEnvironment().home()).isEmpty());
        checkToolbarMenu({place +
                          " lists no models — load or pull a model there, or type its id in Settings → "
                          "Models"},
                         "toolbar-model-menu-empty-list-light");
        QQuickItem* modelRow = findItem(window_->contentItem(), QStringLiteral("modelRow"));
        QVERIFY(modelRow);
        QCOMPARE(modelRow->property("value").toString(), QStringLiteral("None chosen"));
        checkSettings(
            [&](SettingsViewModel& settings) {
                return settings.modelListingText() == place + " lists no models. Load or pull a model there "
                                                              "and refresh the list, or type its id.";
            },
            "settings-models-empty-list-light");
        QVERIFY(!sheetEverShown_);
    }

    // config.toml names a server whose list hangs: a session made meanwhile has no model, sends nothing
    // and says why; Settings and the model menu say the server is being asked. When the
    // client gives up on the list (60 s), Settings and the menu say so, and the sign-in
    // sheet never opens over the session.
    void hangingList() {
        FakeReply hanging = ListingModelServer::listingFixture("models_in_server_order.json");
        hanging.hold = listingGate_;
        server_.listWith(hanging);
        startNamingTheServer();
        AppModel& app = program_->model();
        const QString place = QString::fromStdString(hostAndPort());
        QTRY_COMPARE_WITH_TIMEOUT(app.modelServerListing().state, ModelServerListing::State::asking,
                                  patience);
        const QString session = newSessionIn(ZoriPaths::fromEnvironment().home());
        QVERIFY(!session.isEmpty());
        QVERIFY(app.send(session, QStringLiteral("Hello while the list hangs")));
        QTRY_VERIFY_WITH_TIMEOUT(shownCards(app).contains(QStringLiteral("has not listed its models")),
                                 patience);
        QVERIFY(server_.askedModels().empty());
        checkToolbarMenu({"Asking " + place + " for its models…"}, "toolbar-model-menu-hanging-list-light");
        checkSettings(
            [&](SettingsViewModel& settings) {
                return settings.modelsCaption() == "Asking " + place + " for its models…";
            },
            "settings-models-hanging-list-light");

        // The client's own timeout, a minute of real time: nothing here waits for less.
        QTRY_VERIFY_WITH_TIMEOUT(app.modelServerListing().state == ModelServerListing::State::failed, 120000);
        const QString timedOut = place + " did not list its models: no answer within 60 s";
        checkToolbarMenu({timedOut + " — type the model's id in Settings → Models"},
                         "toolbar-model-menu-list-timed-out-light");
        checkSettings(
            [&](SettingsViewModel& settings) {
                return settings.modelListingText() ==
                       timedOut + ". Type the model’s id as the server knows it, or refresh the list.";
            },
            "settings-models-list-timed-out-light");
        QCOMPARE(root()->sheet(), Sheet::NoSheet);
        QVERIFY(!sheetEverShown_);
        QVERIFY(server_.askedModels().empty());
    }

  private:
    // config.toml names the server and no model; nobody is signed in.
    void startNamingTheServer() {
        qunsetenv("ZORI_CLI_CHAT_PROXY_BASE_URL");
        qunsetenv("VEZ_API_KEY");
        const ZoriPaths paths = ZoriPaths::fromEnvironment();
        std::filesystem::create_directories(paths.home());
        std::ofstream(paths.configFile())
            << "[endpoints]\ncli_chat_proxy_base_url = \"" << server_.baseUrl() << "\"\n";
        startProgram();
    }

    // The shown session's model menu, opened by a real click, draws only `rows` in its server's section,
    // none of them to be chosen and each whole; the window is saved with the menu open.
    void checkToolbarMenu(const QStringList& rows, const char* shot) {
        focusWindow(window_);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isActive(), patience);
        auto* picker = window_->findChild<QQuickItem*>(QStringLiteral("tw.model"));
        QVERIFY(picker);
        QTRY_VERIFY_WITH_TIMEOUT(picker->isVisible() && picker->width() > 0, patience);
        // No model is in force, and nothing of the service's stands in for one.
        QTRY_COMPARE_WITH_TIMEOUT(picker->property("text").toString(), QStringLiteral("No model"), patience);
        auto* menu = picker->property("menu").value<QObject*>();
        auto* list = window_->findChild<QQuickItem*>(QStringLiteral("modelMenuList"));
        QVERIFY(menu && list);
        // A click: the new session's composer claims the keyboard for a while after it shows. The
        // window still lays out the new session's columns meanwhile, which moves the picker across
        // the toolbar: a click that finds it gone from where it was aimed is given again where it
        // now stands.
        const auto pickerArea = [picker] { return picker->mapRectToScene(picker->boundingRect()); };
        const auto opening = [menu] { return menu->property("visible").toBool(); };
        for (int click = 0; click < 5 && !opening(); ++click) {
            const QPointF aim = pickerArea().center();
            clickAt(window_, aim);
            QTest::qWaitFor([&] { return opening() || !pickerArea().contains(aim); }, patience);
        }
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), patience);
        QTRY_COMPARE_WITH_TIMEOUT(drawnRows(list).size(), rows.size(), patience);
        QStringList shown;
        for (QQuickItem* row : drawnRows(list)) {
            shown << row->property("text").toString();
            QVERIFY2(!row->isEnabled(), qPrintable(shown.last()));
            // Read whole, however long: it says why and what to do.
            QVERIFY2(!row->property("labelTruncated").toBool(), qPrintable(shown.last()));
        }
        QCOMPARE(shown, rows);
        if (const QString folder = qEnvironmentVariable("KESTRUNE_OWN_SERVER_SHOTS"); !folder.isEmpty()) {
            QTest::qWait(400);
            QVERIFY(window_->grabWindow().save(folder + QLatin1Char('/') + QLatin1String(shot) + ".png"));
        }
        QVERIFY(key("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), patience);
    }

    // The model menu's drawn rows, top to bottom.
    static QList<QQuickItem*> drawnRows(QQuickItem* list) {
        QList<QQuickItem*> rows;
        for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (item->objectName() == QStringLiteral("modelMenuRow") && item->isVisible()) {
                rows << item;
            }
        }
        std::ranges::sort(rows, {}, [](QQuickItem* item) { return item->y(); });
        return rows;
    }

    struct OpenSettings {
        QQuickWindow* window = nullptr;
        QQuickItem* view = nullptr;
        SettingsViewModel* model = nullptr;
    };

    // Settings opened by its key: its window once active, its view and the view's model.
    void openSettings(OpenSettings& opened) {
        QVERIFY(key("ctrl+comma"));
        QTRY_VERIFY_WITH_TIMEOUT(
            (opened.window = window_->findChild<QQuickWindow*>(QStringLiteral("settings"))) &&
                opened.window->isActive(),
            patience);
        opened.view = findItem(opened.window->contentItem(), QStringLiteral("settingsView"));
        QVERIFY(opened.view);
        opened.model = opened.view->property("model").value<SettingsViewModel*>();
        QVERIFY(opened.model);
    }

    // Settings opened by its key until `says` holds of it; its models section saved; closed by its key.
    void checkSettings(const std::function<bool(SettingsViewModel&)>& says, const char* shot) {
        focusWindow(window_);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isActive(), patience);
        OpenSettings opened;
        openSettings(opened);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(says(*opened.model), patience);
        // Typed, never picked from the service's catalogue, and empty until the user types one.
        QVERIFY(opened.model->modelTitles().isEmpty());
        QQuickItem* field = findItem(opened.view, QStringLiteral("defaultModelField"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!findItem(opened.view, QStringLiteral("modelPicker")));
        shoot(opened.window, opened.view, "modelsSection", shot);
        // Active to Qt is not yet X's keyboard on a busy machine: the key goes once X has given it.
        focusWindow(opened.window);
        QTRY_VERIFY_WITH_TIMEOUT(opened.window->isActive(), patience);
        QVERIFY(key("ctrl+w"));
        QTRY_VERIFY_WITH_TIMEOUT(!opened.window->isVisible(), patience);
    }

    void startProgram() {
        program_ = AppProgram::start(qApp);
        QVERIFY(program_);
        // Watched from before the start-up runs: a sheet shown and taken away again counts too.
        connect(&program_->model(), &AppModel::showAuthSheetChanged, this,
                [this] { sheetEverShown_ = sheetEverShown_ || program_->model().showAuthSheet(); });
        window_ = shownMainWindow(*program_);
        QVERIFY(window_);
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        focusWindow(window_);
        QVERIFY(QTest::qWaitForWindowActive(window_));
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().isReady(), patience);
    }

    void firstStartAsksNobodyToSignIn() {
        startProgram();
        AppModel& app = program_->model();
        const QString ready =
            QStringLiteral("Ready · model server at ") + QString::fromStdString(hostAndPort());
        QTRY_COMPARE_WITH_TIMEOUT(app.statusMessage(), ready, patience);
        QTRY_COMPARE_WITH_TIMEOUT(app.availableModels()->rowCount(), 2, patience);
        // The start is over and the sheet never came: not now, nor in any frame drawn meanwhile.
        QCOMPARE(root()->sheet(), Sheet::NoSheet);
        QVERIFY(!app.showAuthSheet());
        QVERIFY(!sheetEverShown_);
    }

    QString newSessionIn(const std::filesystem::path& folder) {
        AppModel& app = program_->model();
        const QString before = app.selectedSessionId();
        app.newSession(folder.string());
        const bool opened = QTest::qWaitFor(
            [&] {
                return !app.selectedSessionId().isEmpty() && app.selectedSessionId() != before &&
                       app.activeSessionSnapshot();
            },
            patience);
        return opened ? app.selectedSessionId() : QString();
    }

    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(server_.http().port()); }

    RootViewModel* root() const {
        return window_->findChild<QQuickItem*>(QStringLiteral("rootView"))
            ->property("model")
            .value<RootViewModel*>();
    }

    // Scrolls the section into view and saves the window, when a folder for shots is named.
    void shoot(QQuickWindow* window, QQuickItem* view, const char* section, const char* name) {
        const QString folder = qEnvironmentVariable("KESTRUNE_OWN_SERVER_SHOTS");
        if (folder.isEmpty()) {
            return;
        }
        QQuickItem* shown = findItem(view, QString::fromLatin1(section));
        auto* flickable = view->property("contentItem").value<QQuickItem*>();
        if (shown && flickable) {
            const qreal top =
                shown->mapToItem(flickable->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
            flickable->setProperty("contentY", std::max(0.0, top - 12));
        }
        QTest::qWait(400);
        QVERIFY(window->grabWindow().save(folder + QLatin1Char('/') + QLatin1String(name) + ".png"));
    }

    // Holds a hanging list until the test ends.
    std::shared_ptr<FakeGate> listingGate_ = std::make_shared<FakeGate>();
    ListingModelServer server_{{"alpha-7b", "beta-13b"}};
    std::unique_ptr<AppProgram> program_;
    QQuickWindow* window_ = nullptr;
    bool sheetEverShown_ = false;
};

int main(int argc, char* argv[]) {
    return runAsTheProgram<ProgramOwnServer>(argc, argv);
}

#include "ProgramOwnServer.moc"
