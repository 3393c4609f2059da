// The real program on a throw-away home, walked through the session screen as a user would: every
// stored session and every demo showcase opened, scrolled to its top and back, the window made
// small and large, the text size stepped, the scheme switched, tool, thinking and subagent cards
// unfolded and folded, and the session switched while a card is unfolded; every clip shown lies
// square to the window. Run under an X server with QT_FATAL_WARNINGS=1, any QML warning or TypeError
// ends it as a crash would.
#include "AsTheProgram.hpp"

#include "App/AppProgram.hpp"
#include "Inference/Demo/DemoShowcase.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "UI/Session/Screen/FoldedScrollbackModel.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"
#include "support/StoredSession.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGTexture>
#include <QSGTextureProvider>
#include <QtTest>

#include <functional>
#include <memory>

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
        const QByteArray root = qgetenv("HOME");
        seedStoredSessions(std::filesystem::path(root.toStdString()) / "zori", 3);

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
        }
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
            unfoldFirst({"tool", "thinking", "subagent"});
        }
        select(ids.first());
        program_->model().exitDemoMode();
        QTRY_VERIFY_WITH_TIMEOUT(!program_->model().isDemoMode(), 20000);
        settle();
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

    void scrollTopAndBack() {
        QQuickItem* list = scrollback();
        QVERIFY(list);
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

    // Unfolds the first card of each kind named, as a click on its header does; true when one was.
    bool unfoldFirst(const QStringList& kinds, bool fold = false) {
        FoldedScrollbackModel* folded = screen()->folded();
        const int kindRole = folded->roleNames().key("kind", -1);
        const int groupRole = folded->roleNames().key("isGroup", -1);
        bool any = false;
        for (const QString& kind : kinds) {
            for (int row = 0; row < folded->rowCount(); ++row) {
                const QModelIndex index = folded->index(row, 0);
                if (!index.data(groupRole).toBool() && index.data(kindRole).toString() == kind) {
                    folded->setExpanded(row, true);
                    settle(100);
                    if (fold) {
                        folded->setExpanded(row, false);
                        settle(100);
                    }
                    any = true;
                    break;
                }
            }
        }
        return any;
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
        unfoldFirst({"tool", "thinking", "subagent"}, true);
        verifyClipsLieSquare();
        scrollTopAndBack();
    }

    std::unique_ptr<AppProgram> program_;
    QQuickWindow* window_ = nullptr;
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<SessionTour>(argc, argv);
}

#include "SessionTour.moc"
