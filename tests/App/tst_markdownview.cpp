// The markdown blocks drawn by kind, on the real views.
#include "AppHarness.hpp"

#include "App/KestruneApp.hpp"
#include "Support/Clock.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include <QClipboard>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickView>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

struct Shown {
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    MarkdownDocument document{background, main, clock};
    QQuickView view;

    bool show(bool muted) {
        addViewModules(*view.engine());
        view.setInitialProperties({{QStringLiteral("document"), QVariant::fromValue(&document)},
                                   {QStringLiteral("muted"), muted},
                                   {QStringLiteral("width"), 400}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/Shared/MarkdownRichText/MarkdownView.qml")));
        if (view.status() != QQuickView::Ready) {
            qWarning() << view.errors();
            return false;
        }
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    // Delegates are items of the visual tree, not QObject children of the view.
    QList<QQuickItem*> named(const char* name) const {
        QList<QQuickItem*> found;
        collect(view.rootObject(), QString::fromLatin1(name), found);
        return found;
    }
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name) {
                found.append(child);
            }
            collect(child, name, found);
        }
    }
};

QString shownText(QQuickItem* edit) {
    return edit->property("textDocument").value<QQuickTextDocument*>()->textDocument()->toPlainText();
}

} // namespace

class MarkdownViewTest : public QObject {
    Q_OBJECT

  private slots:
    void blocksAreDrawnByKindWithTheirSpacing() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("# Top\n\nSome **bold** text\n\n### Small\n\n3. a\n7. b\n9. c\n\n"
                                 "- level 0\n    - level 2?\n\n> quoted\n\n```py\nprint(1)\n```\n\n---\n\n| "
                                 "a | b |\n|---|---|\n| 1 | 2 |",
                                 false);
        QVERIFY(shown.show(false));
        QCOMPARE(shown.view.rootObject()->property("spacing").toDouble(), 13.0);
        const auto headings = shown.named("heading");
        QCOMPARE(headings.size(), 2);
        QCOMPARE(headings[0]->property("topPadding").toDouble(), 10.0);
        QCOMPARE(headings[1]->property("topPadding").toDouble(), 4.0);
        QCOMPARE(shownText(shown.named("paragraph").first()), QStringLiteral("Some bold text"));
        const auto markers = shown.named("marker");
        QVERIFY(markers.size() >= 3);
        QCOMPARE(markers[0]->property("text").toString(), QStringLiteral("1."));
        QCOMPARE(markers[1]->property("text").toString(), QStringLiteral("2."));
        QCOMPARE(markers[2]->property("text").toString(), QStringLiteral("3."));
        QCOMPARE(shown.named("quote").size(), 1);
        QCOMPARE(shown.named("codeBody").first()->property("text").toString(), QStringLiteral("print(1)"));
        QCOMPARE(shown.named("codeHeader").first()->property("text").toString(), QStringLiteral("py"));
        QCOMPARE(shown.named("divider").size(), 1);
        QQuickItem* copy = shown.named("copyButton").first();
        QCOMPARE(shown.named("copyText").first()->property("text").toString(), QStringLiteral("Copy"));
        QTest::mouseClick(&shown.view, Qt::LeftButton, {},
                          copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("print(1)"));
        QCOMPARE(shown.named("copyText").first()->property("text").toString(), QStringLiteral("Copied"));
        QCOMPARE(shown.named("table").size(), 1);
    }

    void listItemsIndent18PerLevel() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("- [ ] open\n- [x] done\n    - nested twice", false);
        QVERIFY(shown.show(true));
        QCOMPARE(shown.view.rootObject()->property("spacing").toDouble(), 9.0); // muted
        const auto markers = shown.named("marker");
        QCOMPARE(markers.size(), 3);
        QCOMPARE(markers[0]->property("text").toString(), QStringLiteral("☐"));
        QCOMPARE(markers[1]->property("text").toString(), QStringLiteral("☑"));
        const QVariantList items = shown.document.index(0).data(MarkdownDocument::ItemsRole).toList();
        const int level = items[2].toMap()[QStringLiteral("indent")].toInt();
        QCOMPARE(markers[2]->x(), 18.0 * level);
        QCOMPARE(level, 2);
        QCOMPARE(markers[2]->x(), 36.0);
    }

    void aStreamingAnswerRebuildsNoFinishedBlock() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("# Title\n\nGrowing", true);
        QVERIFY(shown.show(false));
        QQuickItem* heading = shown.named("heading").first();
        QQuickItem* paragraph = shown.named("paragraph").first();
        shown.document.setSource("# Title\n\nGrowing text", true);
        QCOMPARE(shown.named("heading").first(), heading);
        QCOMPARE(shown.named("paragraph").first(), paragraph);
        QCOMPARE(shownText(paragraph), QStringLiteral("Growing text"));
    }
};

QTEST_MAIN(MarkdownViewTest)
#include "tst_markdownview.moc"
