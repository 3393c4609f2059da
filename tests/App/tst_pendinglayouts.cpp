// A list view whose delegates hold columns, rows and flows makes only the delegates its view holds
// when each delegate settles its layouts as it is completed, also while an ancestor still hides it.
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

// 50 delegates, each 200 tall once laid out, in a view 300 tall without a cache: three at most are
// needed. %1 is the delegate's content, whose height is the delegate's, with `n` children to come.
const char* const listOf = R"(
    import QtQuick
    import Kestrune.Shared
    ListView {
        id: list
        property int made: 0
        width: 200
        height: 300
        cacheBuffer: 0
        model: 50
        delegate: Item {
            id: row
            width: list.width
            height: row.childrenRect.height
            Component.onCompleted: {
                // Its children come once the content is complete, as a card's blocks come with its
                // document.
                row.children[0].n = 2;
                list.made += 1;
                PendingLayouts.settle(row);
            }
            %1
        }
    }
)";

} // namespace

class PendingLayoutsTest : public QObject {
    Q_OBJECT

  private slots:
    void aListMakesOnlyTheDelegatesItsViewHolds_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("underHiddenAncestor");
        QTest::newRow("column") << "Column { id: content; property int n; "
                                   "Repeater { model: content.n; Rectangle { width: 10; height: 100 } } }"
                                << false;
        QTest::newRow("row") << "Row { id: content; property int n; "
                                "Repeater { model: content.n; Rectangle { width: 10; height: 200 } } }"
                             << false;
        QTest::newRow("column in a column")
            << "Column { property alias n: content.n; Column { id: content; property int n; "
               "Repeater { model: content.n; Rectangle { width: 10; height: 100 } } } }"
            << false;
        QTest::newRow("flow")
            << "RichFlow { id: content; property int n; width: 200; Repeater { model: content.n; "
               "Item { implicitWidth: 150; implicitHeight: 100 } } }"
            << false;
        QTest::newRow("column under a hidden ancestor")
            << "Column { id: content; property int n; "
               "Repeater { model: content.n; Rectangle { width: 10; height: 100 } } }"
            << true;
        QTest::newRow("flow under a hidden ancestor")
            << "RichFlow { id: content; property int n; width: 200; Repeater { model: content.n; "
               "Item { implicitWidth: 150; implicitHeight: 100 } } }"
            << true;
    }

    void aListMakesOnlyTheDelegatesItsViewHolds() {
        QFETCH(QString, content);
        QFETCH(bool, underHiddenAncestor);
        QQmlEngine engine;
        addViewModules(engine);
        QQmlComponent component(&engine);
        component.setData(QString::fromUtf8(listOf).arg(content).toUtf8(),
                          QUrl(QStringLiteral("qrc:/fixture/List.qml")));
        std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(list, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(200, 300);
        // A view that is laid out before it is shown, as a screen is while it is being opened.
        QQuickItem hiddenAncestor;
        hiddenAncestor.setVisible(!underHiddenAncestor);
        hiddenAncestor.setParentItem(window.contentItem());
        list->setParentItem(&hiddenAncestor);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(list->property("contentHeight").toReal() > 0);
        QVERIFY2(list->property("made").toInt() <= 3, qPrintable(list->property("made").toString()));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_pendinglayouts, PendingLayoutsTest)
#include "tst_pendinglayouts.moc"
