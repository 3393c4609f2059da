// Every sheet and dialog of the main window, each holding what it holds in real use (the credits
// sheet a full account's usage, the rewind sheet 50 prompts, the extensions sheet 40 plugins, the
// question sheet six questions, the permission and terminal-tools sheets a long script, the rules
// editor a long file, the startup error a long message, the link confirmation a link of 600
// characters without a space, the rewind confirmation a long prompt of many lines), at 800x600,
// 1280x840 and 1920x1080: the
// sheet's card (a dialog's box) lies in the window, each of its action buttons inside the window and
// the card (a button of the body once it has the keyboard's focus, as Tab gives it, inside every view
// that scrolls it), and Escape closes it.
#include "AppTestRegistry.hpp"
#include "BrowserAccount.hpp"
#include "ScriptedSessions.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "Engine/Prompt/SystemPromptBuilder.hpp"
#include "Tools/Permissions/PermissionBroker.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"
#include "Tools/Questions/AskUserBridge.hpp"
#include "UI/Inspector/RulesSectionModel.hpp"
#include "UI/Shell/MainMenuModel.hpp"
#include "support/FakeHttpServer.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

namespace fs = std::filesystem;

// A script of 40 lines, as an agent asks to run one.
std::string longScript() {
    std::string script;
    for (int i = 1; i <= 40; ++i) {
        // Each line carries its own number, so all of them differ, and each ends with a line
        // break, the last one included.
        script += "cmake --build build --target step-" + std::to_string(i) + " -j 3 && ctest -R step-" +
                  std::to_string(i) + "\n";
    }
    return script;
}

// The last prompt of the session: 40 lines of a release checklist.
QString longPrompt() {
    // With this heading the prompt has 41 lines and ends in a line break. It is built anew both
    // for sending and for finding its card, so it must come out the same each time.
    QString prompt = QStringLiteral("Go through the whole release checklist below before tagging:\n");
    for (int i = 1; i <= 40; ++i) {
        prompt += QStringLiteral("Item %1: check that the installer, the parser and the renderer pass on the "
                                 "build machine\n")
                      .arg(i);
    }
    return prompt;
}

// A link of another scheme, 600 characters long without a space, with `inside` after its start.
QString longLink(const QString& inside = QString()) {
    QString link = QStringLiteral("zoommtg://example.zoom.us/join?action=join&confno=84265139715") + inside +
                   QStringLiteral("&pwd=");
    // The filling goes by the length of the whole link, so whatever `inside` adds is taken from it
    // and the link still ends at 600 characters.
    for (int i = 0; link.size() < 600; ++i) {
        // The literal has 16 characters, and the remainder keeps the index from reaching its
        // closing null.
        link += QLatin1Char("Kq7vB2xW9mZ4pL8n"[i % 16]);
    }
    return link;
}

std::vector<AskUserQuestion> sixQuestions() {
    std::vector<AskUserQuestion> questions;
    for (int i = 1; i <= 6; ++i) {
        // The values go by position, so they follow the order of the fields in AskUserQuestion.
        // The last one is true for questions 2, 4 and 6, which puts both kinds on the sheet.
        AskUserQuestion asked{"q" + std::to_string(i),
                              "Which of these should step " + std::to_string(i) +
                                  " cover before the release goes out?",
                              std::nullopt,
                              {},
                              i % 2 == 0};
        // The option ids are the same in all six questions, so an id tells an option apart only
        // within its question.
        for (const char* label : {"The parser", "The renderer", "The installer", "Other"}) {
            asked.options.push_back(
                {std::string("o-") + label, label, "What the step checks there", std::nullopt});
        }
        questions.push_back(std::move(asked));
    }
    return questions;
}

// The item's own rectangle in the coordinates of the window's scene, with the positions and scales
// of its ancestors applied. Rectangles of items at different depths can be compared only in this
// form.
QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Half a pixel of slack on each side allows for layouts at fractional positions: in a window 600
// high a bottom edge at 600.4 passes and one at 600.6 does not. An item with neither width nor
// height fails, because QRectF::contains refuses a null rectangle.
bool inside(const QRectF& inner, const QRectF& outer) {
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

QString describe(const QRectF& rect) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Goes up by the visual parents, not the QObject ones. An item counts as under itself, and a null
// ancestor gives false.
bool isUnder(const QQuickItem* item, const QQuickItem* ancestor) {
    for (const QQuickItem* up = item; up; up = up->parentItem()) {
        if (up == ancestor) {
            return true;
        }
    }
    return false;
}

// The shown buttons under `item`.
void collectButtons(QQuickItem* item, QList<QQuickItem*>& found) {
    for (QQuickItem* child : item->childItems()) {
        // isVisible() is false as well when an ancestor is hidden, so the whole branch can be left
        // out here.
        if (!child->isVisible()) {
            continue;
        }
        // The check goes by class name, which needs none of Qt's private headers and also matches
        // the types derived from the button, those written in QML included.
        if (child->inherits("QQuickAbstractButton")) {
            found.append(child);
        }
        // The search goes on below a button too, so one nested inside another is found.
        collectButtons(child, found);
    }
}

// The app on a home that holds a full account, 40 plugins and a long rules file, with a session of
// 50 prompts shown in the real main window.
struct FilledWindow {
    // setup() runs while `app` is being built and already asks the server for its address, which
    // works because `server` is declared before `app`.
    FilledWindow() : app(1, setup()) {
        // A failing QVERIFY merely returns from the constructor and the test would go on with a
        // half-built window. `ready` is set at the very end for this reason, and the tests check
        // it first.
        QVERIFY(app.show(0));
        for (int i = 1; i <= 50; ++i) {
            // The reply is queued before the prompt is sent, so it is there when the request
            // comes.
            app.backend->reply({SampleEvent::textDelta("Done with step " + std::to_string(i) + ".")});
            // Counted before the send: after it the request might already be in the list, and the
            // wait would then be for one too many.
            const std::size_t requests = app.backend->requests().size() + 1;
            app.app.model->send(app.id(0),
                                i == 50 ? longPrompt()
                                        : QStringLiteral("Run step %1 of the release checklist and "
                                                         "tell me what failed, with the logs that show it")
                                              .arg(i));
            QVERIFY(app.pumpUntil([&] { return app.backend->requests().size() == requests; }));
            // The request alone does not end a turn. The next prompt waits until the session
            // stands still with the assistant's answer as its last entry, so that none is sent
            // into a running turn.
            QVERIFY(app.pumpUntil([&] {
                const auto& shown = app.app.model->activeSessionSnapshot();
                return shown && !shown->isRunning &&
                       shown->scrollback.back()->kind == ScrollbackEntryKind::assistant;
            }));
        }
        // Done before the window is loaded, so that it comes up without the sign-in sheet over it;
        // the sign-in case opens that sheet itself.
        app.app.model->setShowAuthSheet(false);
        app.app.model->setShellToolsEnabled(false);
        addViewModules(engine);
        loadMainWindow(engine);
        // value(0) gives null when the load left no root object, where at(0) would assert, and the
        // next line turns that into a test failure.
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(window);
        window->show();
        window->requestActivate();
        // The tests send keys and move the focus, and the focus inside a window becomes the active
        // one only while the window itself is active.
        QVERIFY(QTest::qWaitForWindowActive(window));
        app.pumpUntil([] { return true; });
        ready = true;
    }

    // The questions and terminal-tools cases leave requests running on threads of their own. The
    // stop comes first, because the futures in `waits` are destroyed right after this body and
    // each of them blocks until its thread ends.
    ~FilledWindow() { giveUp.request_stop(); }

    AppHarness::Setup setup() {
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        setup.signInIssuer = server.baseUrl();
        // The address is captured by value, so the function does not depend on this object when it
        // is called.
        setup.services = [issuer = server.baseUrl()](CoreServices& core) {
            signInWithBrowser(core, issuer);
            const fs::path plugins = core.paths().installedPluginsDirectory();
            // Empty directories are enough to be listed as plugins; the extensions case waits for
            // exactly these 40.
            for (int i = 1; i <= 40; ++i) {
                fs::create_directories(plugins / ("release-helper-" + std::to_string(i)));
            }
            const fs::path rulesFile = SystemPromptBuilder::globalAgentsFileURL(core.paths());
            // An ofstream creates the file but not the directories above it, so without this line
            // the rules would silently not be written.
            fs::create_directories(rulesFile.parent_path());
            // The stream closes at the end of the function, which puts all 300 lines on disk
            // before the app goes on.
            std::ofstream rules(rulesFile);
            for (int i = 1; i <= 300; ++i) {
                rules << "- Rule " << i << ": keep the build green before anything else.\n";
            }
        };
        return setup;
    }

    // Pumps the app, then lets the window lay out and draw.
    void settle() {
        app.pumpUntil([] { return true; });
        // The spy is set up before the update is asked for, so the frame cannot slip by unseen.
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        // An unchanged window draws no frame of itself, and the wait below would then last its
        // full second.
        window->update();
        // The result is not looked at: without a frame the test goes on after one second, and the
        // checks that follow decide.
        drawn.wait(1000);
    }

    // Gives null while no object of that name exists under the window, which the waiting loops
    // read as "not yet".
    QObject* dialog(const char* name) const { return window->findChild<QObject*>(QLatin1String(name)); }

    // A click on a link, as the views hand it to `Links`.
    void activateLink(const QString& link) {
        auto* links = engine.singletonInstance<QObject*>(qmlTypeId("Kestrune.Shared", 1, 0, "Links"));
        QVERIFY(links);
        bool handled = false;
        // Two things can fail here: invokeMethod returns false when there is no such method to
        // call, while `handled` is the method's own answer about the link.
        QVERIFY(
            QMetaObject::invokeMethod(links, "activate", Q_RETURN_ARG(bool, handled), Q_ARG(QString, link)));
        QVERIFY(handled);
    }

    // The rewind of the long prompt's card, asked for as its button asks.
    void confirmRewindOfLongPrompt() {
        for (QQuickItem* bubble : findItems(window->contentItem(), QStringLiteral("bubble"))) {
            // The card is two visual parents above its bubble, so this line follows the structure
            // of the view and has to change with it.
            QQuickItem* card = bubble->parentItem()->parentItem();
            auto* entry = card->property("entry").value<QObject*>();
            // The stored body has lost the line break at the end of the prompt, hence the trimmed
            // text. Comparing all of it picks out this prompt among the other cards.
            if (entry && entry->property("body").toString() == longPrompt().trimmed()) {
                // Kept for the case's `dialogOf`, which finds the confirmation through the card.
                longPromptCard = card;
                QVERIFY(QMetaObject::invokeMethod(card, "confirmRewind"));
                return;
            }
        }
        QFAIL("the long prompt's card is not shown");
    }

    // The order of the members matters. They are built from the top, the server before the app
    // that needs its address, and destroyed from the bottom, so the waiting threads end first,
    // then the engine with its window, then the app, and the server last.
    FakeHttpServer server;
    ScriptedSessions app;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    std::stop_source giveUp;
    // A future from std::async blocks in its destructor until its thread is done. Declared after
    // `giveUp` and `app`, these go first, so the threads still find both alive.
    std::vector<std::future<void>> waits;
    QQuickItem* longPromptCard = nullptr;
    bool ready = false;
};

// One sheet: how it opens, the dialog that holds it and when what it shows has come.
struct SheetCase {
    const char* name;
    const char* dialog;
    // Called once for each window size on the same FilledWindow, so it has to work again after the
    // sheet was closed.
    std::function<void(FilledWindow&)> open;
    // Asked again and again while the app is pumped, until it returns true. It gets the parent of
    // the sheet's card, or for a plain dialog the item that holds its content.
    std::function<bool(QObject* sheet)> filled = [](QObject*) { return true; };
    // A dialog of the style's own, not a sheet.
    bool plain = false;
    // Where the dialog is when the window does not hold it: a card's own.
    std::function<QObject*(FilledWindow&)> dialogOf;
};

// Gives null for an item without such a property. The callers are the `filled` checks of sheets
// that have one and use the result unchecked.
QObject* modelOf(QObject* sheet) {
    return sheet->property("model").value<QObject*>();
}

// Built anew at each call. The scrolling test takes the credits case by its index, 2, so a case
// added before it shifts that index.
std::vector<SheetCase> everySheet() {
    return {
        {"sign-in", "authSheetDialog", [](FilledWindow& w) { w.app.app.model->setShowAuthSheet(true); }},
        {"workspace access", "workspaceAccessSheetDialog",
         [](FilledWindow& w) { w.app.app.model->setShowWorkspaceAccessSheet(true); }},
        {"credits", "creditsSheetDialog",
         [](FilledWindow& w) {
             // Both answers are queued at each opening and before the sheet is shown, so they are
             // waiting when it asks.
             w.server.enqueue("/v1/billing", FakeReply::withBody(200, fullMonthBilling));
             w.server.enqueue("/v1/auto-topup-rule", FakeReply::withBody(200, fullMonthTopUpRule));
             w.app.app.model->setShowCreditsSheet(true);
         },
         [](QObject* sheet) {
             return modelOf(sheet)->property("block").toString() == QLatin1String("usage");
         }},
        {"rewind", "rewindSheetDialog", [](FilledWindow& w) { w.app.app.model->setShowRewindSheet(true); },
         [](QObject* sheet) {
             auto* list =
                 qobject_cast<QQuickItem*>(sheet)->findChild<QQuickItem*>(QStringLiteral("promptList"));
             // One row for each of the 50 prompts the constructor sent.
             return list && list->property("count").toInt() == 50;
         }},
        {"extensions", "extensionsSheetDialog",
         [](FilledWindow& w) { w.app.app.model->setShowExtensionsSheet(true); },
         [](QObject* sheet) {
             // This check also steers the sheet. It waits for the loading to end, switches to the
             // plugins and returns false, so that the list is looked up in a later round, after
             // the switch has had time to take effect.
             QObject* model = modelOf(sheet);
             if (model->property("isLoading").toBool()) {
                 return false;
             }
             if (model->property("tab").toInt() != 2) {
                 model->setProperty("tab", 2); // the plugins
                 return false;
             }
             auto* list =
                 qobject_cast<QQuickItem*>(sheet)->findChild<QQuickItem*>(QStringLiteral("pluginCards"));
             return list && list->property("count").toInt() == 40;
         }},
        {"workflows", "workflowsSheetDialog",
         [](FilledWindow& w) { w.app.app.model->setShowWorkflowsSheet(true); }},
        {"permission", "permissionSheetDialog",
         [](FilledWindow& w) {
             // Going through QJsonObject escapes the line breaks of the script, which could not
             // stand as they are inside a JSON string.
             const QString arguments = QString::fromUtf8(
                 QJsonDocument(QJsonObject{{"command", QString::fromStdString(longScript())}}).toJson());
             (void)w.app.app.core->permissionBroker()->submit(
                 PermissionRequest("shown-permission", w.app.ids[0], "run_terminal_command", "Run a command",
                                   arguments.toStdString(), false));
         }},
        {"questions", "askUserSheetDialog",
         [](FilledWindow& w) {
             AskUserBridge& bridge = *w.app.app.core->tools().askUser();
             // The request runs on a thread of its own, which leaves this one free to pump the
             // window. The future has to be kept: a discarded one would block at the end of this
             // statement until the request was over.
             w.waits.push_back(std::async(std::launch::async, [&bridge, &w] {
                 (void)bridge.request(w.app.ids[0], sixQuestions(), w.giveUp.get_token());
             }));
             // The question reaches the model from the other thread, so the case waits for it
             // before the dialog is looked up.
             QVERIFY(w.app.pumpUntil([&] { return w.app.app.model->pendingAskUser().present(); }));
         }},
        {"terminal tools", "terminalToolsSheetDialog",
         [](FilledWindow& w) {
             TerminalToolsEnableBroker& broker = *w.app.app.core->terminalToolsBroker();
             // Made in the same way as the questions: on its own thread, with its future in
             // `waits` and the shared stop token to end it.
             w.waits.push_back(std::async(std::launch::async, [&broker, &w] {
                 (void)broker.requestEnable(longScript(), w.giveUp.get_token());
             }));
             QVERIFY(
                 w.app.pumpUntil([&] { return w.app.app.model->pendingEnableTerminalTools().present(); }));
         }},
        {"rules editor", "agentsFileEditorDialog",
         [](FilledWindow& w) {
             // Found by its type among the window's children; it opens the rules file of 300 lines
             // that setup() wrote.
             auto* rules = w.window->findChild<RulesSectionModel*>();
             QVERIFY(rules);
             rules->openGlobal();
         }},
        {"link", "linkConfirmation", [](FilledWindow& w) { w.activateLink(longLink()); }},
        {"link with a bidi override", "linkConfirmation",
         [](FilledWindow& w) { w.activateLink(longLink(QStringLiteral("&name=\u202Egpj.exe"))); }},
        {"rewind confirmation", "rewindConfirmation", [](FilledWindow& w) { w.confirmRewindOfLongPrompt(); },
         [](QObject*) { return true; }, false,
         [](FilledWindow& w) {
             // The confirmation belongs to the card and not to the window. Null, while there is no
             // card or no confirmation yet, keeps the caller waiting.
             return w.longPromptCard ? w.longPromptCard->property("confirmation").value<QObject*>() : nullptr;
         }},
        {"startup error", "bootstrapErrorDialog",
         [](FilledWindow& w) {
             w.app.app.model->setBootstrapError(
                 QStringLiteral("Kestrune could not start its services: the agent home %1 is held by another "
                                "process, and the session index could not be read.")
                     .arg(QString::fromStdString(w.app.app.core->paths().home().string())));
         },
         [](QObject*) { return true; }, true},
        {"about", "aboutDialog",
         [](FilledWindow& w) {
             auto* menus = w.window->findChild<MainMenuModel*>();
             QVERIFY(menus);
             // Raises the signal the menu entry stands for, without opening the menu.
             emit menus->aboutRequested();
         },
         [](QObject*) { return true; }, true},
    };
}

} // namespace

class WindowSheetsTest : public QObject {
    Q_OBJECT

  private slots:
    void everySheetsButtonsAreInViewAndEscapeClosesIt() {
        // One window serves all sizes and cases, as filling it takes 50 turns. Each case therefore
        // has to leave its sheet closed, or the next would open on top of it.
        FilledWindow w;
        QVERIFY(w.ready);
        for (const QSize size : {QSize(800, 600), QSize(1280, 840), QSize(1920, 1080)}) {
            w.window->resize(size);
            w.settle();
            const QRectF windowRect(0, 0, w.window->width(), w.window->height());
            // A window manager may refuse a size, and the checks below would then be made against
            // another window than the failure text says.
            QCOMPARE(windowRect.size().toSize(), size);
            for (const SheetCase& sheetCase : everySheet()) {
                const QString where = QStringLiteral("%1 at %2x%3")
                                          .arg(QLatin1String(sheetCase.name))
                                          .arg(size.width())
                                          .arg(size.height());
                const QByteArray whereText = where.toUtf8();
                sheetCase.open(w);
                // A card's confirmation is deleted once closed.
                QPointer<QObject> dialog;
                // `opened` turns true when the popup's opening transition has finished, so nothing
                // is measured halfway through an animation.
                QVERIFY2(w.app.pumpUntil([&] {
                    dialog = sheetCase.dialogOf ? sheetCase.dialogOf(w) : w.dialog(sheetCase.dialog);
                    return dialog && dialog->property("opened").toBool();
                }),
                         whereText);
                auto* popup = dialog->property("contentItem").value<QQuickItem*>();
                QVERIFY2(popup, whereText);
                // A sheet's card, or a plain dialog's box, whose buttons are all its footer's.
                QQuickItem* sheet = nullptr;
                // The content may be created after the dialog opens, so the card is looked up anew
                // in each round. With no card a plain dialog falls back to the item around its
                // content, which also holds the footer; a sheet goes on waiting.
                QVERIFY2(w.app.pumpUntil([&] {
                    const QList<QQuickItem*> cards = findItems(popup, QStringLiteral("sheetCard"));
                    sheet = cards.isEmpty() ? (sheetCase.plain ? popup->parentItem() : nullptr)
                                            : cards.first()->parentItem();
                    return sheet && sheetCase.filled(sheet);
                }),
                         whereText);
                w.settle();
                // For a plain dialog card and footer are the same item, so each of its buttons
                // counts as a footer button and is checked where it stands, without being given
                // the focus.
                QQuickItem* card = sheetCase.plain ? sheet : findItem(sheet, QStringLiteral("sheetCard"));
                QQuickItem* footer = sheetCase.plain ? sheet : findItem(sheet, QStringLiteral("sheetFooter"));
                const QRectF cardRect = sceneRect(card);
                QVERIFY2(inside(cardRect, windowRect), qPrintable(where + " card " + describe(cardRect)));

                QList<QQuickItem*> buttons;
                collectButtons(sheet, buttons);
                QVERIFY2(!buttons.isEmpty(), whereText);
                int checked = 0;
                for (QQuickItem* button : buttons) {
                    const bool inFooter = footer && isUnder(button, footer);
                    if (!inFooter) {
                        // A body's button the keyboard reaches is scrolled to when it takes the focus.
                        const int policy = button->property("focusPolicy").toInt();
                        // Buttons that Tab does not stop at, or that are disabled, cannot be
                        // scrolled to this way, so they are left out.
                        if (!button->isEnabled() || (policy & Qt::TabFocus) == 0) {
                            continue;
                        }
                        button->forceActiveFocus(Qt::TabFocusReason);
                    }
                    // Measured after the focus was given, since that may have scrolled the body
                    // and moved the button.
                    const QRectF rect = sceneRect(button);
                    const QString what = where + " " + button->objectName() + " \"" +
                                         button->property("text").toString() + "\" " + describe(rect);
                    QVERIFY2(inside(rect, windowRect), qPrintable(what + " outside the window"));
                    QVERIFY2(inside(rect, cardRect),
                             qPrintable(what + " outside the card " + describe(cardRect)));
                    // Lying within the card is not enough: a button can be there and still be cut
                    // off by a list or scroller in between. Views that do not clip hide nothing
                    // and are passed over.
                    for (QQuickItem* up = button->parentItem(); up && up != sheet; up = up->parentItem()) {
                        if (up->inherits("QQuickFlickable") && up->clip()) {
                            QVERIFY2(inside(rect, sceneRect(up)),
                                     qPrintable(what + " scrolled out of " + describe(sceneRect(up))));
                        }
                    }
                    ++checked;
                }
                // Buttons of the body may be skipped above, so without this a sheet where all were
                // skipped would pass with nothing checked.
                QVERIFY2(checked > 0, whereText);

                // Takes the focus away from the last button checked, so that Escape goes to the
                // sheet itself.
                sheet->forceActiveFocus();
                // An agent's prompt hears keys once it has been in view for a moment.
                QVERIFY2(w.app.pumpUntil([&] {
                    const QVariant takesKeys = dialog->property("takesKeys");
                    // A dialog without this property gives an invalid variant and counts as ready
                    // at once.
                    return !takesKeys.isValid() || takesKeys.toBool();
                }),
                         whereText);
                QTest::keyClick(w.window, Qt::Key_Escape);
                // The pointer turns null when the dialog is deleted on closing, which counts as
                // closed just as an invisible dialog does.
                QVERIFY2(w.app.pumpUntil([&] { return !dialog || !dialog->property("visible").toBool(); }),
                         qPrintable(where + ": Escape left it open"));
                w.settle();
            }
        }
    }

    // The credits sheet's full month at 800x600: its body scrolls by the wheel and by the keys
    // nothing inside takes, while "Done" stays where it was.
    void aTallBodyScrollsByWheelAndKeys() {
        FilledWindow w;
        QVERIFY(w.ready);
        w.window->resize(800, 600);
        w.settle();
        // A copy, because the list it comes from is gone at the end of this statement.
        const SheetCase credits = everySheet()[2];
        // Guards the index above against a change in the order of the cases.
        QCOMPARE(QLatin1String(credits.name), QLatin1String("credits"));
        credits.open(w);
        QObject* dialog = nullptr;
        QQuickItem* scroller = nullptr;
        QVERIFY(w.app.pumpUntil([&] {
            dialog = w.dialog(credits.dialog);
            auto* popup = dialog ? dialog->property("contentItem").value<QQuickItem*>() : nullptr;
            scroller = popup ? findItem(popup, QStringLiteral("sheetScroller")) : nullptr;
            // The sheet that `filled` expects is three visual parents above the scroller; the
            // "Done" button is searched for from two above.
            return scroller && credits.filled(scroller->parentItem()->parentItem()->parentItem());
        }));
        w.settle();
        // The rest makes sense only if the body is taller than its view, so this is settled first.
        QVERIFY(scroller->property("interactive").toBool());
        QQuickItem* done = findItem(scroller->parentItem()->parentItem(), QStringLiteral("doneButton"));
        QVERIFY(done);
        const QRectF doneAt = sceneRect(done);
        const auto contentY = [&] { return scroller->property("contentY").toReal(); };
        QCOMPARE(contentY(), 0.0);

        const QPointF centre = scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() / 2));
        // A wheel notch counts as 120, and negative is downwards, so this is two notches towards
        // the end. The pixel delta is left empty, as with a plain mouse wheel.
        QWheelEvent wheel(centre, w.window->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, -240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(w.window, &wheel);
        // The view may still be moving when the event returns, so the position is waited for. The
        // keys below are checked at once, as they are expected to move it directly.
        QTRY_VERIFY(contentY() > 0);

        // With the focus on the sheet, no control inside it takes the keys before the scrolling
        // does.
        scroller->parentItem()->parentItem()->parentItem()->forceActiveFocus();
        // The furthest the content can go: a body of 900 in a view of 400 would end at 500.
        const qreal bottom = scroller->property("contentHeight").toReal() - scroller->height();
        QTest::keyClick(w.window, Qt::Key_End);
        QCOMPARE(contentY(), bottom);
        QTest::keyClick(w.window, Qt::Key_Home);
        QCOMPARE(contentY(), 0.0);
        QTest::keyClick(w.window, Qt::Key_PageDown);
        QVERIFY(contentY() > scroller->height() / 2);
        // Up and Down undo each other more or less, so what is checked is just that the pair does
        // not throw the body back to the top.
        QTest::keyClick(w.window, Qt::Key_Up);
        QTest::keyClick(w.window, Qt::Key_Down);
        QVERIFY(contentY() > 0);
        // With a modifier the key is another command's.
        const qreal before = contentY();
        QTest::keyClick(w.window, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(contentY(), before);
        // Compared after all the scrolling, so a footer that moved along with the body at the end
        // would show here.
        QCOMPARE(sceneRect(done), doneAt);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_windowsheets, WindowSheetsTest)
#include "tst_windowsheets.moc"
