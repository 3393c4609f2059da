// The real program on a throw-away home, walked through the session screen as a user would: every
// stored session and every demo showcase opened, scrolled to its top and back, the window made
// small and large, the text size stepped, the scheme switched, a thinking and a subagent card, a
// tool card of each tool, every group and each of its members unfolded (each seen to draw more than
// its header) and folded, and the session switched while a card is unfolded; every clip shown lies
// square to the window. Run under an X server with QT_FATAL_WARNINGS=1, any QML warning or TypeError
// ends it as a crash would.
#include "AsTheProgram.hpp"
#include "FatalWarnings.hpp"
#include "VisibleItems.hpp"

#include "App/AppProgram.hpp"
#include "Inference/Demo/DemoShowcase.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "UI/Session/Screen/FoldedScrollbackModel.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"
#include "UI/Shell/RootViewModel.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/StoredSession.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGTexture>
#include <QSGTextureProvider>
#include <QtTest>

#include <functional>
#include <memory>
#include <numeric>

using namespace kestrune;

namespace {

// An answer with what has broken the screen before: a table, code, math and a long inline span.
const char* richAnswer = R"(## Results

| Step | Time (ms) | Result |
|---|---:|---|
| parse | 12.5 | ok |
| `render` | 3.25 | **fast** |

```cpp
int main() { return 0; }
```

Inline code that runs long: `a_very_long_identifier_that_keeps_going_and_going_and_going_past_the_edge()`.

$$\frac{a}{b}$$
)";

// One event of a streamed chat completion, as an OpenAI-style server writes it.
std::string completionEvent(const Json& delta, const char* finish = nullptr) {
    Json choice{{"index", 0}, {"delta", delta}};
    if (finish)
        choice["finish_reason"] = finish;
    return "data: " + Json{{"choices", Json::array({choice})}}.dump() + "\n\n";
}

// A reply that asks for one call: the call whole at once, the reply's end after its chunk delay, so
// the call's card shows its arguments while it still runs.
std::vector<std::string> callEvents(const std::string& id, const std::string& tool, const Json& arguments) {
    return {
        completionEvent({{"role", "assistant"},
                         {"tool_calls",
                          Json::array({{{"index", 0},
                                        {"id", id},
                                        {"type", "function"},
                                        {"function", {{"name", tool}, {"arguments", arguments.dump()}}}}})}}),
        completionEvent(Json::object(), "tool_calls") + "data: [DONE]\n\n"};
}

std::string answerEvents(const std::string& text) {
    return completionEvent({{"role", "assistant"}, {"content", text}}) + "data: [DONE]\n\n";
}

// Stored sessions with prompts, tool rounds and answers holding tables.
void seedStoredSessions(const std::filesystem::path& home, int count) {
    SessionStore store([] { return std::string("zori-4.6"); }, ZoriPaths(home, home / "support"));
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        testkit::writeStoredSession(store, (home / ("project-" + number)).string(),
                                    "Stored session " + number, 4, richAnswer);
    }
}

class SessionTour : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        testkit::keepWarningsFatal();
        const QByteArray root = qgetenv("HOME");
        seedStoredSessions(std::filesystem::path(root.toStdString()) / "zori", 3);
        qputenv("ZORI_CLI_CHAT_PROXY_BASE_URL", QByteArray::fromStdString(server_.baseUrl() + "/v1"));
        testkit::nameTheSessionsModel();

        program_ = AppProgram::start(qApp);
        QVERIFY(program_);
        program_->showMainWindow();
        window_ = qobject_cast<QQuickWindow*>(program_->engine().rootObjects().value(0));
        QVERIFY(window_);
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().isReady(), 30000);
    }

    void cleanupTestCase() { program_.reset(); }

    // The symbols share one atlas texture; sized to the window it would be 2048x1024 (8 MiB) for
    // a few icons.
    void symbolsShareASmallAtlas() {
        if (window_->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
            QSKIP("The software scene graph packs no atlas.");
        if (qEnvironmentVariable("QSG_RENDER_LOOP") == QLatin1String("threaded"))
            QSKIP("A texture can be read on the render thread only, which the threaded loop keeps apart.");
        auto* symbol = window_->findChild<QQuickItem*>(QStringLiteral("searchSymbol"));
        QVERIFY(symbol);
        QSGTextureProvider* provider = symbol->textureProvider();
        QVERIFY(provider);
        symbol->update();
        QTRY_VERIFY_WITH_TIMEOUT(provider->texture() && !provider->texture()->textureSize().isEmpty(), 20000);
        QSGTexture* texture = provider->texture();
        QVERIFY(texture->isAtlasTexture());
        const QRectF share = texture->normalizedTextureSubRect();
        const QSize atlas(qRound(texture->textureSize().width() / share.width()),
                          qRound(texture->textureSize().height() / share.height()));
        QVERIFY2(atlas.width() <= 512 && atlas.height() <= 512,
                 qPrintable(QStringLiteral("atlas %1x%2").arg(atlas.width()).arg(atlas.height())));
    }

    void storedSessions() {
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().rows()->rowCount() >= 3, 20000);
        const QStringList ids = sessionIds();
        QVERIFY(ids.size() >= 3);
        for (const QString& id : ids) {
            tourSession(id);
            pinnedPromptFollowsTheAnswerRead();
        }
    }

    // A read that the model's reply is still asking for, unfolded while it runs: once it has run it
    // folds into a group of reads, and the group and the read in it stay unfolded.
    void aCallFinishesUnderItsUnfoldedCard() {
        const QString id = sessionIds().first();
        select(id);
        const std::filesystem::path workspace =
            program_->model()
                .rows()
                ->index(0, 0)
                .data(program_->model().rows()->roleNames().key("cwd", -1))
                .toString()
                .toStdString();
        QVERIFY(!workspace.empty());
        writeFileAtomically(workspace / "notes.md", "# Notes\n\nThe figures are in b.txt.\n");
        const std::vector<HttpHeader> events{{"Content-Type", "text/event-stream"}};
        testkit::FakeReply call = testkit::FakeReply::streamed(
            callEvents("call-notes", "read_file", {{"target_file", "notes.md"}}), events);
        call.chunkDelay = std::chrono::milliseconds(3000);
        server_.enqueue("/v1/chat/completions", call);
        server_.enqueue("/v1/chat/completions",
                        testkit::FakeReply::streamed({answerEvents("Read it.")}, events));
        QVERIFY(program_->model().send(id, QStringLiteral("Read the notes")));

        FoldedScrollbackModel* folded = screen()->folded();
        const auto rowOf = [&](const QString& itemId) {
            const int idRole = folded->roleNames().key("itemId", -1);
            for (int row = 0; row < folded->rowCount(); ++row)
                if (folded->index(row, 0).data(idRole).toString() == itemId)
                    return row;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("e:call-notes")) >= 0, 20000);
        const int running = rowOf(QStringLiteral("e:call-notes"));
        const qreal closed = shownRow(running)->height();
        folded->setExpanded(running, true);
        settle(100);
        QVERIFY(shownRow(rowOf(QStringLiteral("e:call-notes")))->height() > closed);

        // Done, it folds into the group the reads before it began.
        int group = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (group =
                 [&] {
                     const int membersRole = folded->roleNames().key("members", -1);
                     for (int row = 0; row < folded->rowCount(); ++row) {
                         auto* members = qobject_cast<FoldedMembersModel*>(
                             folded->index(row, 0).data(membersRole).value<QObject*>());
                         for (int m = 0; members && m < members->rowCount(); ++m)
                             if (members->index(m, 0).data(members->roleNames().key("id")).toString() ==
                                     QStringLiteral("call-notes") &&
                                 members->index(m, 0).data(members->roleNames().key("status")).toString() ==
                                     QStringLiteral("done"))
                                 return row;
                     }
                     return -1;
                 }()) >= 0,
            20000);
        QVERIFY2(folded->index(group, 0).data(folded->roleNames().key("expanded")).toBool(),
                 "the group holding the unfolded read came back folded");
        auto* members = qobject_cast<FoldedMembersModel*>(
            folded->index(group, 0).data(folded->roleNames().key("members")).value<QObject*>());
        const int member = members->rowCount() - 1;
        QVERIFY2(members->index(member, 0).data(members->roleNames().key("expanded")).toBool(),
                 "the read came back folded");
        QTRY_COMPARE_WITH_TIMEOUT(lastBody(), QStringLiteral("Read it."), 20000);
        settle();
        verifyClipsLieSquare();
    }

    // An answer stopped as Ctrl+. stops it says so under what it had made; a command the model asks to
    // run brings the permission sheet, one sentence that names the tool once and the command as its text.
    void aStoppedAnswerAndAPermissionQuestion() {
        const QString id = sessionIds().at(1);
        select(id);
        // The first start's "How do you want to work?" sheet goes first: the permission sheet waits behind
        // it.
        auto* root = window_->findChild<QQuickItem*>(QStringLiteral("rootView"))
                         ->property("model")
                         .value<RootViewModel*>();
        while (root->sheet() != RootViewModel::Sheet::NoSheet) {
            root->sheetClosed(root->sheet(), root->sheetKey());
            settle();
        }
        const std::vector<HttpHeader> events{{"Content-Type", "text/event-stream"}};
        testkit::FakeReply slow = testkit::FakeReply::streamed(
            {completionEvent(
                 {{"role", "assistant"}, {"content", "The upload test is flaky because the retry "}}),
             completionEvent({{"content", "loop reads the clock twice, so a slow machine "}}),
             completionEvent({{"content", "sees the deadline pass between the two rea"}})},
            events);
        slow.chunkDelay = std::chrono::milliseconds(400);
        slow.keepOpenWith = ": ping\n\n";
        server_.enqueue("/v1/chat/completions", slow);
        QVERIFY(program_->model().send(id, QStringLiteral("Why is the upload test flaky?")));
        QTRY_VERIFY_WITH_TIMEOUT(lastBody().endsWith(QStringLiteral("between the two rea")), 20000);
        program_->model().cancelTurn();
        FoldedScrollbackModel* folded = screen()->folded();
        QTRY_COMPARE_WITH_TIMEOUT(
            folded->index(folded->rowCount() - 1, 0).data(folded->roleNames().key("title", -1)).toString(),
            QStringLiteral("Stopped by you"), 20000);
        settle();
        shootScene(QStringLiteral("stopped"));

        const std::string command = "touch notes/2026-01-01-meeting-with-the-infrastructure-team.md";
        server_.enqueue(
            "/v1/chat/completions",
            testkit::FakeReply::streamed(
                callEvents("call-touch", "run_terminal_command",
                           {{"command", command}, {"description", "Create the meeting notes file"}}),
                events));
        server_.enqueue("/v1/chat/completions",
                        testkit::FakeReply::streamed({answerEvents("Left it.")}, events));
        QVERIFY(program_->model().send(id, QStringLiteral("Make the notes file for today's meeting")));
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().pendingPermission().present(), 20000);
        QQuickItem* summary = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((summary = shownNamed(QStringLiteral("summary"))), 20000);
        QCOMPARE(summary->property("text").toString(), QStringLiteral("Allow this command to run?"));
        // The command stands in a box of its own, under its description.
        QQuickItem* commandBox = shownNamed(QStringLiteral("command"));
        QVERIFY(commandBox);
        // Its text is made by the box's list of what is in view, once the box is laid out.
        QQuickItem* commandText = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((commandText = testkit::findItem(commandBox, QStringLiteral("boxText"))),
                                 20000);
        QVERIFY(commandText->property("text").toString().startsWith(QString::fromStdString(command)));
        settle(600);
        shootScene(QStringLiteral("permission"));
        program_->model().answerPermission(program_->model().pendingPermission().id(),
                                           Enums::PermissionDecision::Reject);
        QTRY_COMPARE_WITH_TIMEOUT(lastBody(), QStringLiteral("Left it."), 20000);
    }

    void demoShowcases() {
        program_->model().enterDemoMode();
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().isDemoMode(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sessionIds().size() >= int(DemoShowcase::roster().size()), 20000);
        for (const DemoShowcase::SessionBlueprint& blueprint : DemoShowcase::roster()) {
            tourSession(QString::fromStdString(DemoShowcase::sessionId(blueprint)));
        }
    }

    void switchingWithACardUnfolded() {
        const QStringList ids = sessionIds();
        for (const QString& id : ids) {
            select(id);
            unfoldEachKind(false);
        }
        select(ids.first());
        program_->model().exitDemoMode();
        QTRY_VERIFY_WITH_TIMEOUT(!program_->model().isDemoMode(), 20000);
        settle();
    }

    // Over the tour, a card of each kind was unfolded: a thought, a tool call alone, a group and the
    // reads, listings and searches in groups.
    void everyKindWasUnfolded() {
        for (const char* kind : {"thinking", "group", "member read_file", "member list_files", "member grep"})
            QVERIFY2(unfolded_.contains(QLatin1String(kind)), kind);
        QVERIFY(std::any_of(unfolded_.begin(), unfolded_.end(),
                            [](const QString& kind) { return kind.startsWith(QLatin1String("tool ")); }));
    }

  private:
    QStringList sessionIds() const {
        QStringList ids;
        QAbstractItemModel* rows = program_->model().rows();
        const int idRole = rows->roleNames().key("id", -1);
        for (int row = 0; row < rows->rowCount(); ++row) {
            ids.append(rows->index(row, 0).data(idRole).toString());
        }
        return ids;
    }

    SessionScreenModel* screen() const {
        auto* item = window_->findChild<QQuickItem*>(QStringLiteral("sessionScreen"));
        return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
    }

    QQuickItem* scrollback() const {
        return window_->findChild<QQuickItem*>(QStringLiteral("scrollbackList"));
    }

    // Lets the window lay out and draw what changed: a few frames and the queued work they start.
    void settle(int ms = 250) { QTest::qWait(ms); }

    void select(const QString& id) {
        program_->model().selectSession(id);
        QTRY_VERIFY_WITH_TIMEOUT(screen() && screen()->folded()->rowCount() > 0, 20000);
        settle();
    }

    // Brings a row into view as the user's wheel would: the list stops following the latest row.
    void scrollTo(int row, int mode) {
        screen()->userNudged();
        QMetaObject::invokeMethod(scrollback(), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, mode));
    }

    void scrollTopAndBack() {
        QQuickItem* list = scrollback();
        QVERIFY(list);
        screen()->userNudged();
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        settle();
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        settle();
    }

    void resizeSmallAndLarge() {
        for (int round = 0; round < 3; ++round) {
            window_->resize(800, 600);
            settle(150);
            window_->resize(1280, 840);
            settle(150);
        }
    }

    void stepTextSize() {
        AppModel& model = program_->model();
        model.increaseTextSize();
        settle();
        model.decreaseTextSize();
        settle();
        model.decreaseTextSize();
        settle();
        model.resetTextSize();
        settle();
    }

    void switchScheme() {
        AppModel& model = program_->model();
        model.setAppearance(Enums::Appearance::Dark);
        settle();
        model.setAppearance(Enums::Appearance::Light);
        settle();
    }

    QString lastBody() const {
        FoldedScrollbackModel* folded = screen()->folded();
        const int count = folded->rowCount();
        return count == 0 ? QString()
                          : folded->index(count - 1, 0).data(folded->roleNames().key("body", -1)).toString();
    }

    // A visible item of the window or of an open sheet's window, by its object name.
    QQuickItem* shownNamed(const QString& name) const {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (!quick || !quick->isVisible()) {
                continue;
            }
            for (QQuickItem* item : quick->findChildren<QQuickItem*>(name)) {
                if (item->isVisible()) {
                    return item;
                }
            }
        }
        return nullptr;
    }

    // With KESTRUNE_TOUR_SHOTS naming a folder, the window as it stands, light and dark.
    void shootScene(const QString& scene) {
        const QString folder = qEnvironmentVariable("KESTRUNE_TOUR_SHOTS");
        if (folder.isEmpty()) {
            return;
        }
        AppModel& model = program_->model();
        for (const auto scheme : {Enums::Appearance::Light, Enums::Appearance::Dark}) {
            model.setAppearance(scheme);
            settle(600);
            const QString name =
                QStringLiteral("%1/%2-%3.png")
                    .arg(folder, scene, scheme == Enums::Appearance::Light ? "light" : "dark");
            QVERIFY(window_->grabWindow().save(name));
        }
        model.setAppearance(Enums::Appearance::Light);
        settle();
    }

    // With each answer's top at the top of the list, the pinned prompt is the one that answer answers,
    // however the list was scrolled to get there: from the end, from the top, and back up. An answer
    // near the end that the list cannot scroll up to the top is left out.
    void pinnedPromptFollowsTheAnswerRead() {
        FoldedScrollbackModel* folded = screen()->folded();
        const int kindRole = folded->roleNames().key("kind", -1);
        const int bodyRole = folded->roleNames().key("body", -1);
        QList<QPair<int, QString>> answers; // an answer's row and its prompt's text
        QString prompt;
        for (int row = 0; row < folded->rowCount(); ++row) {
            const QString kind = folded->index(row, 0).data(kindRole).toString();
            if (kind == "user") {
                prompt = folded->index(row, 0).data(bodyRole).toString();
            } else if (kind == "assistant" && !prompt.isEmpty()) {
                answers.append({row, prompt});
            }
        }
        QVERIFY(answers.size() >= 2);
        QQuickItem* list = scrollback();
        std::vector<int> order(answers.size());
        std::iota(order.begin(), order.end(), 0);
        std::vector<int> backwards(order.rbegin(), order.rend());
        int read = 0;
        for (const std::vector<int>& pass : {backwards, order}) {
            for (const int at : pass) {
                scrollTo(answers[at].first, 0 /* Beginning */);
                settle(150);
                list->setProperty("contentY", list->property("contentY").toDouble() + 30);
                settle(150);
                QQuickItem* answer = nullptr;
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, answer),
                                          Q_ARG(int, answers[at].first));
                QVERIFY(answer);
                if (answer->mapToItem(list, QPointF(0, 0)).y() > 0) {
                    continue;
                }
                ++read;
                // A loaded machine lays the rows out over a few frames.
                QTRY_COMPARE_WITH_TIMEOUT(screen()->pinnedPromptText(), answers[at].second, 5000);
            }
        }
        QVERIFY2(read >= 2, qPrintable(QString::number(read)));
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        settle();
    }

    // The row's item, brought into view.
    QQuickItem* shownRow(int row) {
        QQuickItem* list = scrollback();
        scrollTo(row, 4 /* Contain */);
        settle(100);
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
        return item;
    }

    // Unfolds a thinking and a subagent card, a tool card of each tool and every group with each of its
    // members, as a click on each header does; each card with a body must then draw more than its
    // header. With `fold`, each is folded again.
    void unfoldEachKind(bool fold) {
        FoldedScrollbackModel* folded = screen()->folded();
        const QHash<int, QByteArray> roles = folded->roleNames();
        const auto role = [&](const char* name) { return roles.key(name, -1); };
        QSet<QString> seen;
        for (int row = 0; row < folded->rowCount(); ++row) {
            const QModelIndex index = folded->index(row, 0);
            const bool group = index.data(role("isGroup")).toBool();
            const QString kind = group ? QStringLiteral("group") : index.data(role("kind")).toString();
            if (!QStringList{"tool", "thinking", "subagent", "group"}.contains(kind) ||
                index.data(role("expanded")).toBool()) {
                continue;
            }
            const QString which =
                kind == "tool" ? kind + " " + index.data(role("toolName")).toString() : kind;
            if (kind != "group" && seen.contains(which)) {
                continue;
            }
            seen.insert(which);
            QQuickItem* item = shownRow(row);
            QVERIFY2(item, qPrintable(which));
            const qreal closed = item->height();
            folded->setExpanded(row, true);
            settle(100);
            item = shownRow(row);
            if (group || !index.data(role("body")).toString().trimmed().isEmpty()) {
                QVERIFY2(item->height() > closed, qPrintable(which + " did not unfold"));
            }
            if (group) {
                auto* members =
                    qobject_cast<FoldedMembersModel*>(index.data(role("members")).value<QObject*>());
                QVERIFY(members);
                const int memberBody = members->roleNames().key("body", -1);
                const int memberTool = members->roleNames().key("toolName", -1);
                for (int member = 0; member < members->rowCount(); ++member) {
                    unfolded_.insert("member " + members->index(member, 0).data(memberTool).toString());
                    const qreal before = shownRow(row)->height();
                    members->setExpanded(member, true);
                    settle(100);
                    if (!members->index(member, 0).data(memberBody).toString().trimmed().isEmpty()) {
                        QVERIFY2(shownRow(row)->height() > before,
                                 qPrintable(
                                     QStringLiteral("member %1 of %2 did not unfold").arg(member).arg(row)));
                    }
                    if (fold) {
                        members->setExpanded(member, false);
                    }
                }
            }
            if (fold) {
                folded->setExpanded(row, false);
                settle(100);
            }
        }
        unfolded_.unite(seen);
    }

    // With KESTRUNE_TOUR_SHOTS naming a folder, the window as it stands, light and dark, large and
    // small, for the screenshot script.
    void shoot(const QString& id) {
        const QString folder = qEnvironmentVariable("KESTRUNE_TOUR_SHOTS");
        if (folder.isEmpty()) {
            return;
        }
        AppModel& model = program_->model();
        for (const QSize size : {QSize(1280, 840), QSize(800, 600)}) {
            window_->resize(size);
            for (const auto scheme : {Enums::Appearance::Light, Enums::Appearance::Dark}) {
                model.setAppearance(scheme);
                settle(600);
                const QString name = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(folder, QString(id).remove(QStringLiteral("demo-show-")),
                                              scheme == Enums::Appearance::Light ? "light" : "dark")
                                         .arg(size.width());
                QVERIFY(window_->grabWindow().save(name));
            }
        }
        window_->resize(1280, 840);
        model.setAppearance(Enums::Appearance::Light);
        settle();
    }

    // The program draws without a stencil buffer, so a clip holds only where it lies square to the
    // window: an item turned by a rotation would draw whatever it clips out.
    void verifyClipsLieSquare() {
        QStringList turned;
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (!item->isVisible()) {
                return;
            }
            if (item->clip()) {
                const QPointF origin = item->mapToScene(QPointF(0, 0));
                const QPointF across = item->mapToScene(QPointF(1, 0)) - origin;
                const QPointF down = item->mapToScene(QPointF(0, 1)) - origin;
                if (!qFuzzyIsNull(across.y()) || !qFuzzyIsNull(down.x())) {
                    turned << QStringLiteral("%1 (%2)").arg(item->objectName(),
                                                            item->metaObject()->className());
                }
            }
            for (QQuickItem* child : item->childItems()) {
                visit(child);
            }
        };
        visit(window_->contentItem());
        QVERIFY2(turned.isEmpty(), qPrintable(turned.join(QStringLiteral(", "))));
    }

    void tourSession(const QString& id) {
        select(id);
        verifyClipsLieSquare();
        shoot(id);
        scrollTopAndBack();
        resizeSmallAndLarge();
        stepTextSize();
        switchScheme();
        unfoldEachKind(true);
        verifyClipsLieSquare();
        scrollTopAndBack();
    }

    // The model server the sessions ask: a prompt is answered as its test enqueues.
    testkit::FakeHttpServer server_;
    std::unique_ptr<AppProgram> program_;
    QQuickWindow* window_ = nullptr;
    // What the tour unfolded: "thinking", "subagent", "group", "tool <name>", "member <name>".
    QSet<QString> unfolded_;
};

} // namespace

int main(int argc, char* argv[]) {
    testkit::takeOverFatalWarnings();
    return testkit::runAsTheProgram<SessionTour>(argc, argv);
}

#include "SessionTour.moc"
