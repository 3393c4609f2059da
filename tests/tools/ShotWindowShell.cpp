// Shows the real main window over a temporary home at one size and saves pictures of the window
// shell (not part of the product): the welcome screen, a session, the sidebar with three rows
// selected, the settings window, each app-wide sheet (the credits sheet with a full month of a
// browser account that a fake server signs in and bills), the permission and terminal-tools
// prompts, a prompt over an open sheet, and the confirmation of a long link with a bidi override:
//   kestrune-shot-shell <output folder> <light|dark> <width> <height>
#include "App/AppHarness.hpp"
#include "App/AppModel.hpp"
#include "App/BrowserAccount.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "MainWindowShot.hpp"
#include "Tools/BuiltInToolSet.hpp"
#include "Tools/Permissions/PermissionBroker.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"
#include "UI/Shell/SidebarModel.hpp"
#include "support/FakeHttpServer.hpp"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <future>
#include <stop_token>

using namespace kestrune;
using namespace kestrune::testkit;

// Goes through the window shell at one given size and saves a picture of each screen, sheet and
// prompt. A fake HTTP server acts as both the sign-in issuer and the billing service, so the
// account shown needs no network. The steps are built in groups and joined into one list, which
// runs in order inside exec(). Prompts from the agent block their callers, so those run on threads
// of their own, and the program must release them before it can end.
int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kestrune-shot-shell <output folder> <light|dark> <width> <height>\n");
        return 2;
    }
    QGuiApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    QObject receiver;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString scheme = QString::fromLocal8Bit(argv[2]);
    const QSize size(QString::fromLocal8Bit(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]).toInt());
    FakeHttpServer account;
    // One reply is queued for each billing address before the app exists, so they are ready if
    // signing in leads to a request. The credits sheet queues its own pair later.
    account.enqueue("/v1/billing", FakeReply::withBody(200, fullMonthBilling));
    account.enqueue("/v1/auto-topup-rule", FakeReply::withBody(200, fullMonthTopUpRule));
    AppHarness::Setup setup = shotSetup(receiver, scheme.toStdString());
    setup.baseURL = account.baseUrl() + "/v1";
    setup.signInIssuer = account.baseUrl();
    // The issuer address is copied into the callback, so the callback does not depend on the
    // server object when it runs.
    setup.services = [issuer = account.baseUrl()](CoreServices& core) { signInWithBrowser(core, issuer); };
    AppHarness app(setup);
    // Shell tools are off from the start, which is the state in which an agent would ask for them
    // to be enabled, as the terminal prompts later do.
    app.model->setShellToolsEnabled(false);
    app.manager->bootstrap();
    const std::string folder = (QDir::homePath() + "/src/kestrune").toStdString();
    QDir().mkpath(QString::fromStdString(folder));
    std::vector<std::string> ids;
    for (const char* title : {"Stabilise the session list", "Write the release notes for the next version",
                              "Fix the flaky upload test"}) {
        auto session = app.manager->createSession(folder);
        session->rename(title);
        session->appendNoteCard("Plan mode", "Planning before any file changes.");
        ids.push_back(session->id());
    }
    const auto id = [&](std::size_t i) { return QString::fromStdString(ids[i]); };
    QQmlApplicationEngine engine;
    QQuickWindow* window = &showMainWindow(engine, app, [] {});
    window->resize(size);
    // Scheme and size go into each file name, so runs at different sizes can share one folder. A
    // dark run at 1280 by 800 ends in "-dark-1280x800.png".
    const QString suffix = QStringLiteral("-%1-%2x%3.png").arg(scheme).arg(size.width()).arg(size.height());
    const auto save = [&](const char* name) { saveShot(*window, out + "/shell-" + name + suffix); };
    // Goes through the sidebar item to its model on each call. The sidebar must be loaded, as
    // neither pointer is checked.
    const auto selection = [&] {
        auto* sidebar = window->findChild<QQuickItem*>(QStringLiteral("dashboardSidebar"));
        return sidebar->property("model").value<SidebarModel*>()->selection();
    };

    // The agent's prompts wait on threads of their own until the program ends.
    std::stop_source giveUp;
    // The futures must be kept: the destructor of a future from std::async waits for its thread,
    // so dropping one at once would block the event loop. Declared after app and giveUp, they are
    // destroyed first, while the threads can still use both.
    std::vector<std::future<void>> asks;
    const auto askTerminal = [&] {
        // requestEnable waits for an answer, so it runs on its own thread and leaves the window
        // free to draw the prompt. It returns when the sheet is cancelled or giveUp is stopped.
        asks.push_back(std::async(std::launch::async, [&] {
            (void)app.core->terminalToolsBroker()->requestEnable("cmake --build build -j 3",
                                                                 giveUp.get_token());
        }));
    };
    // Releases whatever still waits when the application quits. Without the stop request, a prompt
    // left open would keep its thread waiting and the program could not end.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] {
        giveUp.request_stop();
        app.core->permissionBroker()->withdraw("shot-permission");
    });

    // Makes two steps for a sheet: open it, then save and close it. The steps keep their own
    // copies of name and show because they run long after this call has returned, while save is a
    // local of main and can be held by reference.
    const auto sheetShots = [&](const char* name, const std::function<void(bool)>& show) {
        return std::vector<std::function<void()>>{[show] { show(true); },
                                                  [&save, name, show] {
                                                      save(name);
                                                      show(false);
                                                  }};
    };
    std::vector<std::function<void()>> steps{
        [] {},
        [&] { save("welcome"); },
        [&] { app.model->selectSession(id(0)); },
        [] {},
        [&] { save("session"); },
        [&] {
            // The session with index 0 is already selected, so toggling the other two adds them
            // and makes three.
            selection()->click(id(1), SidebarSelection::Toggle);
            selection()->click(id(2), SidebarSelection::Toggle);
        },
        [&] { save("sidebar-three-selected"); },
        [&] {
            // A replacing click brings the selection back to one session, so the later pictures do
            // not carry the selection of three.
            selection()->click(id(0), SidebarSelection::Replace);
            app.model->openSettingsWindow();
        },
        [&] {
            if (auto* settings = window->findChild<QQuickWindow*>(QStringLiteral("settings"))) {
                // The settings window is capped at 760 by 640 but never made larger than the size
                // asked for. At 1280 by 600 it becomes 760 by 600.
                settings->resize(std::min(size.width(), 760), std::min(size.height(), 640));
            }
        },
        [&] {
            if (auto* settings = window->findChild<QQuickWindow*>(QStringLiteral("settings"))) {
                saveShot(*settings, out + "/shell-settings" + suffix);
                settings->close();
            }
        },
    };
    const std::vector<std::pair<const char*, std::function<void(bool)>>> sheets{
        {"sheet-auth", [&](bool on) { app.model->setShowAuthSheet(on); }},
        {"sheet-workspace", [&](bool on) { app.model->setShowWorkspaceAccessSheet(on); }},
        {"sheet-credits",
         [&](bool on) {
             // Each reply queued on the server is meant for one request, so opening the sheet
             // queues a new pair first. Closing it queues nothing.
             if (on) {
                 account.enqueue("/v1/billing", FakeReply::withBody(200, fullMonthBilling));
                 account.enqueue("/v1/auto-topup-rule", FakeReply::withBody(200, fullMonthTopUpRule));
             }
             app.model->setShowCreditsSheet(on);
         }},
        {"sheet-rewind", [&](bool on) { app.model->setShowRewindSheet(on); }},
        {"sheet-extensions", [&](bool on) { app.model->setShowExtensionsSheet(on); }},
        {"sheet-workflows", [&](bool on) { app.model->setShowWorkflowsSheet(on); }},
    };
    for (const auto& [name, show] : sheets) {
        for (auto& step : sheetShots(name, show)) {
            steps.push_back(std::move(step));
        }
    }
    // Invokes the sheet's "cancelled" signal as its own button would, which answers the waiting
    // request. If no dialog or sheet is there, nothing happens.
    const auto cancelTerminal = [&] {
        if (auto* dialog = window->findChild<QObject*>(QStringLiteral("terminalToolsSheetDialog"))) {
            if (auto* sheet = dialog->property("sheetItem").value<QObject*>()) {
                QMetaObject::invokeMethod(sheet, "cancelled");
            }
        }
    };
    const std::vector<std::function<void()>> prompts{
        [&] {
            // The request has a fixed id, which the next step but one and the quit handler use to
            // withdraw it. It names the session with index 0, the one selected at this point.
            app.core->permissionBroker()->submit(PermissionRequest(
                "shot-permission", ids[0], "run_command", "Run a command", "cmake --build build", false));
        },
        [&] { save("prompt-permission"); },
        [&] { app.core->permissionBroker()->withdraw("shot-permission"); },
        askTerminal,
        [&] { save("prompt-terminal"); },
        cancelTerminal,
        [&] { app.model->setShowWorkflowsSheet(true); },
        askTerminal,
        [&] { save("prompt-over-workflows"); },
    };
    steps.insert(steps.end(), prompts.begin(), prompts.end());
    const std::vector<std::function<void()>> link{
        cancelTerminal,
        [&] {
            app.model->setShowWorkflowsSheet(false);
            // The escape is the right-to-left override, which makes the text after it display
            // backwards: "gpj.exe" looks like "exe.jpg". The confirmation has to show such a link
            // in a way that does not mislead.
            QString address = QStringLiteral("zoommtg://example.zoom.us/join?action=join&confno=84265139715"
                                             "&name=\u202Egpj.exe&pwd=");
            // Adds 16 characters at a time until the address has at least 600, so the dialog is
            // shown with a link far longer than one line.
            while (address.size() < 600) {
                address += QStringLiteral("Kq7vB2xW9mZ4pL8n");
            }
            // The link goes through the same QML singleton the interface uses, looked up by module
            // and type name, so the real confirmation dialog opens.
            auto* links = engine.singletonInstance<QObject*>(qmlTypeId("Kestrune.Shared", 1, 0, "Links"));
            QMetaObject::invokeMethod(links, "activate", Q_ARG(QString, address));
        },
        [&] { save("link-confirmation"); },
        [&] {
            if (auto* dialog = window->findChild<QObject*>(QStringLiteral("linkConfirmation"))) {
                QMetaObject::invokeMethod(dialog, "reject");
            }
        },
    };
    steps.insert(steps.end(), link.begin(), link.end());
    QTimer::singleShot(3000, [&] { runSteps(steps, [&] { application.quit(); }); });
    const int status = application.exec();
    // Stops the requests again in case the loop ended without the quit handler; a second stop
    // request has no effect. It must come before main returns, because destroying the futures
    // waits for their threads.
    giveUp.request_stop();
    return status;
}
