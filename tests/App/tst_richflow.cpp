// Children placed like words by the flow layout, re-measured when wider than the row.
#include "App/KestruneApp.hpp"
#include "AppTestRegistry.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace kestrune;

namespace {

#ifndef Q_MOC_RUN
// At a width of 100 the first two boxes take 40 + 4 + 50 = 94. The third would end at 94 + 4 + 30
// = 128, so it starts a second row at y = 10 + 2 = 12.
const char* const threeBoxes = R"(
    import QtQuick
    import Kestrune.Shared
    RichFlow {
        spacing: 4
        lineSpacing: 2
        Item { implicitWidth: 40; implicitHeight: 10 }
        Item { implicitWidth: 50; implicitHeight: 10 }
        Item { implicitWidth: 30; implicitHeight: 10 }
    }
)";
const char* const longText = R"(
    import QtQuick
    import Kestrune.Shared
    RichFlow {
        width: 60
        Text { text: "a long line of words that cannot fit in sixty"; wrapMode: Text.Wrap }
    }
)";
// A Repeater is an item among the flow's children, next to the delegates it makes. It has no size,
// so a flow that counted it would show only an extra spacing of 4.
const char* const repeated = R"(
    import QtQuick
    import Kestrune.Shared
    RichFlow {
        spacing: 4
        Repeater {
            model: [40, 50]
            Item { required property int modelData; implicitWidth: modelData; implicitHeight: 10 }
        }
    }
)";
// %1: whether the middle box is shown, %2: whether the other two are.
const char* const hiddenBox = R"(
    import QtQuick
    import Kestrune.Shared
    RichFlow {
        spacing: 4
        Item { visible: %2; implicitWidth: 40; implicitHeight: 10 }
        Item { visible: %1; implicitWidth: 50; implicitHeight: 10 }
        Item { visible: %2; implicitWidth: 30; implicitHeight: 10 }
    }
)";
#endif

// Gives null when the text does not compile or its root is not an item, after printing the errors,
// so callers check the result before using it. The caller owns the item, and the engine has to
// outlive it.
std::unique_ptr<QQuickItem> make(QQmlEngine& engine, const QByteArray& qml) {
    QQmlComponent component(&engine);
    // The text comes from `qml`; the URL is not loaded and serves as the base for relative names
    // and as the file name in error messages.
    component.setData(qml, QUrl(QStringLiteral("qrc:/fixture/Flow.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) {
        qWarning() << component.errors();
    }
    return std::unique_ptr<QQuickItem>(item);
}

// Shows `item` in a window, whose frames run its pending layout.
std::unique_ptr<QQuickWindow> showIn(QQuickItem* item) {
    auto window = std::make_unique<QQuickWindow>();
    window->resize(200, 200);
    // This sets the visual parent only: the item still belongs to whoever made it.
    item->setParentItem(window->contentItem());
    window->show();
    // A window that is not exposed in time is dropped and null returned, which the callers'
    // QVERIFY turns into a failure.
    return QTest::qWaitForWindowExposed(window.get()) ? std::move(window) : nullptr;
}

} // namespace

// The tests declare the engine first, then the flow, then the window. Destruction runs the other
// way round, so the window lets go of its items before they are deleted, and the engine goes last.
class RichFlowTest : public QObject {
    Q_OBJECT

  private slots:
    void childrenWrapAtTheWidth() {
        QQmlEngine engine;
        addViewModules(engine);
        auto flow = make(engine, threeBoxes);
        QVERIFY(flow);
        flow->setWidth(100);
        auto window = showIn(flow.get());
        QVERIFY(window);
        const auto children = flow->childItems();
        // Layout runs with a frame, so the first comparison waits; the later ones are made once
        // and count on that same layout.
        QTRY_COMPARE(children[1]->position(), QPointF(44, 0));
        QCOMPARE(children[0]->position(), QPointF(0, 0));
        QCOMPARE(children[2]->position(), QPointF(0, 12));
        // The implicit width is that of the widest row, 94, and not the 100 that was set. The
        // height is two rows and the gap between them, 10 + 2 + 10.
        QCOMPARE(flow->implicitWidth(), 94.0);
        QCOMPARE(flow->implicitHeight(), 22.0);
    }

    void withoutAWidthEverythingStaysInOneRow() {
        QQmlEngine engine;
        addViewModules(engine);
        auto flow = make(engine, threeBoxes);
        QVERIFY(flow);
        auto window = showIn(flow.get());
        QVERIFY(window);
        // One row needs 40 + 4 + 50 + 4 + 30 = 128, and the third box begins at 40 + 4 + 50 + 4 =
        // 98.
        QTRY_COMPARE(flow->implicitWidth(), 128.0);
        QCOMPARE(flow->childItems()[2]->position(), QPointF(98, 0));
    }

    void aRepeaterPlacesNothingOfItsOwn() {
        QQmlEngine engine;
        addViewModules(engine);
        auto flow = make(engine, repeated);
        QVERIFY(flow);
        auto window = showIn(flow.get());
        QVERIFY(window);
        QTRY_COMPARE(flow->implicitWidth(), 94.0);
        QList<QPointF> positions;
        for (QQuickItem* child : flow->childItems()) {
            // The Repeater has no implicit width, so this keeps the two delegates and leaves it
            // out.
            if (child->implicitWidth() > 0) {
                positions.append(child->position());
            }
        }
        QCOMPARE(positions, (QList<QPointF>{{0, 0}, {44, 0}}));
    }

    void aChildWiderThanTheRowIsMeasuredAgainAtItsWidth() {
        QQmlEngine engine;
        addViewModules(engine);
        auto flow = make(engine, longText);
        QVERIFY(flow);
        QQuickItem* text = flow->childItems().first();
        // Read before the window's frames lay the flow out, so it is the height of the text still
        // unwrapped.
        const double oneLine = text->implicitHeight();
        auto window = showIn(flow.get());
        QVERIFY(window);
        QTRY_COMPARE(text->width(), 60.0);
        QVERIFY(text->height() > oneLine);
        QCOMPARE(flow->implicitHeight(), text->height());
    }

    // Under a hidden ancestor every child reads as hidden: the flow places them all, as a list
    // laying out a view before showing it needs, and leaves out those hidden on their own once shown.
    void aFlowUnderAHiddenAncestorPlacesEveryChildUntilShown_data() {
        QTest::addColumn<bool>("othersThere");
        QTest::addColumn<double>("widthWhileHidden");
        QTest::addColumn<double>("widthShown");
        // Once shown, the row without the middle box is 40 + 4 + 30 = 74: a hidden box takes its
        // spacing with it.
        QTest::newRow("one of three hidden") << true << 128.0 << 74.0;
        QTest::newRow("every child hidden") << false << 128.0 << 0.0;
    }

    void aFlowUnderAHiddenAncestorPlacesEveryChildUntilShown() {
        QFETCH(bool, othersThere);
        QFETCH(double, widthWhileHidden);
        QFETCH(double, widthShown);
        QQmlEngine engine;
        addViewModules(engine);
        const QString others = othersThere ? QStringLiteral("true") : QStringLiteral("false");
        // The first argument fills %1, so the middle box is hidden in both rows of the table;
        // `others` fills both uses of %2.
        auto flow = make(engine, QString::fromUtf8(hiddenBox).arg(QStringLiteral("false"), others).toUtf8());
        QVERIFY(flow);
        QQuickItem ancestor;
        ancestor.setVisible(false);
        flow->setParentItem(&ancestor);
        auto window = showIn(&ancestor);
        QVERIFY(window);
        QTRY_COMPARE(flow->implicitWidth(), widthWhileHidden);
        ancestor.setVisible(true);
        QTRY_COMPARE(flow->implicitWidth(), widthShown);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_richflow, RichFlowTest)
#include "tst_richflow.moc"
