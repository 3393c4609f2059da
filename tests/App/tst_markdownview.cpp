// The markdown blocks drawn by kind, on the real views.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "App/SchemePalette.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/SubmitResult.hpp"
#include "Support/Clock.hpp"
#include "UI/Shared/DesignSystem/ChatText.hpp"
#include "UI/Shared/DesignSystem/Theme.hpp"
#include "UI/Shared/MarkdownRichText/CodeChipStyle.hpp"
#include "UI/Shared/MarkdownRichText/InlineContent.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"
#include "tools/MainWindowShot.hpp"

#include <QClipboard>
#include <QFontMetricsF>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrlQuery>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

struct Shown {
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    MarkdownDocument document{background, main, clock};
    QQuickView view;

    void settle() {
        while (background.runPending() + main.runPending() > 0) {
        }
    }
    bool show(bool muted, double width = 400) {
        addViewModules(*view.engine());
        view.setInitialProperties({{QStringLiteral("document"), QVariant::fromValue(&document)},
                                   {QStringLiteral("muted"), muted},
                                   {QStringLiteral("width"), width}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/Shared/MarkdownRichText/MarkdownView.qml")));
        if (view.status() != QQuickView::Ready) {
            qWarning() << view.errors();
            return false;
        }
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    std::unique_ptr<QQmlComponent> scrolled;

    // The view inside a 400 by 300 scrolled area, as a card's answer sits in the scrollback.
    bool showScrolled() {
        addViewModules(*view.engine());
        // The view keeps using the component it was given.
        scrolled = std::make_unique<QQmlComponent>(view.engine());
        QQmlComponent& component = *scrolled;
        component.setData(R"(
            import QtQuick
            import Kestrune.Shared
            Flickable {
                required property MarkdownDocument document
                width: 400
                height: 300
                clip: true
                contentHeight: blocks.height
                MarkdownView { id: blocks; objectName: "view"; width: 400; document: parent.parent.document }
            })",
                          QUrl(QStringLiteral("qrc:/markdown/Scrolled.qml")));
        auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("document"), QVariant::fromValue(&document)}}));
        if (!root) {
            qWarning() << component.errorString();
            return false;
        }
        view.setContent(QUrl(), &component, root);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    // Delegates are items of the visual tree, not QObject children of the view.
    QList<QQuickItem*> named(const char* name) const {
        QList<QQuickItem*> found;
        collect(view.rootObject(), QString::fromLatin1(name), found);
        return found;
    }
    // The first item named `name` beneath `item`.
    static QQuickItem* within(QQuickItem* item, const char* name) {
        QList<QQuickItem*> found;
        collect(item, QString::fromLatin1(name), found);
        return found.value(0);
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

QTextDocument* documentOf(QQuickItem* edit) {
    return edit->property("textDocument").value<QQuickTextDocument*>()->textDocument();
}

QString shownText(QQuickItem* edit) {
    return documentOf(edit)->toPlainText();
}

// The text of a table cell as converted for showing.
QString cellText(QQuickItem* cell) {
    const auto content = cell ? cell->property("content").value<InlineContent>() : nullptr;
    return content ? QString::fromStdString(content->attributed.text) : QString();
}

// The foreground colours the fragments of a text's document are drawn in.
QSet<QRgb> colours(QQuickItem* edit) {
    QSet<QRgb> found;
    for (QTextBlock block = documentOf(edit)->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.hasProperty(QTextFormat::ForegroundBrush)) {
                found.insert(format.foreground().color().rgba());
            }
        }
    }
    return found;
}

// A singleton of the view's module, as QML sees it.
std::unique_ptr<QObject> singletonHolder(QQmlEngine& engine, const char* name) {
    QQmlComponent component(&engine);
    component.setData(
        QStringLiteral("import QtQuick\nimport Kestrune.Shared\nQtObject { property QtObject it: %1 }")
            .arg(QLatin1String(name))
            .toUtf8(),
        QUrl());
    return std::unique_ptr<QObject>(component.create());
}

// Where the first `word` of a text item's document is drawn, in the item's coordinates.
QRectF wordRect(QQuickItem* edit, const QString& word) {
    const int at = shownText(edit).indexOf(word);
    QRectF rect;
    QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, at));
    return rect;
}

QTextCharFormat formatAt(QQuickItem* edit, const QString& word) {
    QTextCursor cursor(documentOf(edit));
    cursor.setPosition(shownText(edit).indexOf(word) + 1);
    return cursor.charFormat();
}

// Incubation only when the test steps it, an object or so a step.
class SteppedIncubation : public QQmlIncubationController {
  public:
    void step() { incubateFor(0); }
};

// Long enough for the background parse (more than 8000 characters), in few blocks of every kind the
// cards draw, so each delegate kind is being made as the parse lands; `variant` changes every block.
std::string longAnswer(int variant) {
    const std::string v = std::to_string(variant);
    std::string prose;
    while (prose.size() < 8200)
        prose += "word" + v + " ";
    return "## Step " + v + "\n\n" + prose + "\n\n- read `cache-" + v +
           ".json`\n- compare it\n\n```cpp\nint step = " + v + ";\n```\n\n| a | b |\n|---|---|\n| " + v +
           " | x |\n\n> quoted " + v + "\n";
}

// A card as the scrollback makes it: a repeater of one card whose markdown view a nested repeater
// makes, so the view is made in the card's incubation.
constexpr const char* cardList = R"(
    import QtQuick
    import Kestrune.Shared
    Item {
        property int cards: 1
        width: 400
        height: 300
        Repeater {
            model: parent.cards
            Item {
                objectName: "card"
                width: 400
                height: 300
                clip: true
                Repeater {
                    model: 1
                    MarkdownView { width: 400; document: shownDocument }
                }
            }
        }
    })";

// A card as the scrollback's list makes it: a list view of one card, made as part of the list's
// own incubation and let go when the list's rows go.
constexpr const char* listedCard = R"(
    import QtQuick
    import Kestrune.Shared
    ListView {
        property int cards: 1
        width: 400
        height: 300
        cacheBuffer: 1200
        model: cards
        delegate: Item {
            objectName: "card"
            width: 400
            height: 300
            clip: true
            Repeater {
                model: 1
                MarkdownView { width: 400; document: shownDocument }
            }
        }
    })";

// An asynchronous incubation that hands over its object as soon as it exists, long before it is
// ready: the list can be told to let its rows go while they are still being made.
class EarlyIncubator : public QQmlIncubator {
  public:
    EarlyIncubator() : QQmlIncubator(QQmlIncubator::Asynchronous) {}
    QPointer<QObject> made;

  protected:
    void setInitialState(QObject* object) override { made = object; }
};

struct Life {
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    QQuickWindow window;
    QQmlEngine engine;
    SteppedIncubation incubation;
    std::unique_ptr<QQmlComponent> component;

    explicit Life(const char* cards = cardList) {
        addViewModules(engine);
        engine.setIncubationController(&incubation);
        component = std::make_unique<QQmlComponent>(&engine);
        component->setData(cards, QUrl(QStringLiteral("qrc:/markdownlife/Cards.qml")));
        window.resize(400, 300);
        window.show();
    }
    void land() {
        while (background.runPending() + main.runPending() > 0) {
        }
    }
};

// The first item named `name` in the visual tree beneath `item`.
QQuickItem* firstNamed(QQuickItem* item, const QString& name) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = firstNamed(child, name))
            return found;
    }
    return nullptr;
}

// The blocks a card's view shows.
int blocksShown(QQuickItem* root) {
    QQuickItem* blocks = firstNamed(root, QStringLiteral("blocks"));
    return blocks ? blocks->property("count").toInt() : -1;
}

using KeyClock = std::chrono::steady_clock;

// About 1 KiB of markdown a step: a heading, prose, a list, code and a table, so every block kind
// the answer view makes is in it thousands of times.
std::string markdownAnswer(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 1024);
    for (int n = 1; text.size() < bytes; ++n) {
        const std::string step = std::to_string(n);
        text += "## Step " + step +
                "\n\nThe cache keeps the newest cards, so a **session** opens at once; `cache-" + step +
                ".json` holds them.\n\n- read the summary of step " + step +
                "\n- compare it with the *stored* copy\n\n```cpp\nint step = " + step +
                ";\ncache.write(step);\n```\n\n| field | value |\n|---|---|\n| step | " + step + " |\n\n";
    }
    return text;
}

// The times Ctrl+Shift+B was sent through the X server, and when the GUI thread delivered each to its
// shortcut.
class KeyAnswers : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Shortcut &&
            static_cast<QShortcutEvent*>(event)->key() == QKeySequence(QStringLiteral("Ctrl+Shift+B"))) {
            std::lock_guard lock(mutex);
            taken.push_back(KeyClock::now());
        }
        return false;
    }
    void send() {
        {
            std::lock_guard lock(mutex);
            sent.push_back(KeyClock::now());
        }
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+b")});
    }
    // The longest time from a press sent to the window taking it; a press never taken counts as the
    // time from its sending until now.
    std::chrono::milliseconds longest() {
        std::lock_guard lock(mutex);
        KeyClock::duration longest{};
        for (std::size_t i = 0; i < sent.size(); ++i)
            longest = std::max(longest, (i < taken.size() ? taken[i] : KeyClock::now()) - sent[i]);
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    }

    std::mutex mutex;
    std::vector<KeyClock::time_point> sent, taken;
};

} // namespace

class MarkdownViewTest : public QObject {
    Q_OBJECT

    QList<QPointer<QQuickItem>>* made_ = nullptr;

  public slots:
    // Notes a block delegate the repeater made.
    void noteMade(int, QQuickItem* item) {
        if (made_)
            made_->append(item);
    }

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
        QCOMPARE(shownText(Shown::within(shown.named("paragraph").first(), "prose")),
                 QStringLiteral("Some bold text"));
        const auto markers = shown.named("numberMarker");
        QVERIFY(markers.size() >= 3);
        QCOMPARE(markers[0]->property("text").toString(), QStringLiteral("1."));
        QCOMPARE(markers[1]->property("text").toString(), QStringLiteral("2."));
        QCOMPARE(markers[2]->property("text").toString(), QStringLiteral("3."));
        QCOMPARE(shown.named("quote").size(), 1);
        QCOMPARE(shownText(shown.named("codeBody").first()), QStringLiteral("print(1)"));
        QCOMPARE(shown.named("codeHeader").first()->property("text").toString(), QStringLiteral("py"));
        QCOMPARE(shown.named("divider").size(), 1);
        QQuickItem* copy = shown.named("copyButton").first();
        QCOMPARE(shown.named("copyText").first()->property("text").toString(), QStringLiteral("Copy"));
        QTest::mouseClick(&shown.view, Qt::LeftButton, {},
                          copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("print(1)\n"));
        QCOMPARE(shown.named("copyText").first()->property("text").toString(), QStringLiteral("Copied"));
        QCOMPARE(shown.named("table").size(), 1);
    }

    void listItemsIndent18PerLevel() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("- [ ] open\n- [x] done\n    - nested twice", false);
        QVERIFY(shown.show(true));
        QCOMPARE(shown.view.rootObject()->property("spacing").toDouble(), 9.0); // muted
        const auto tasks = shown.named("taskMarker");
        QCOMPARE(tasks.size(), 3);
        QVERIFY(tasks[0]->isVisible() && tasks[1]->isVisible() && !tasks[2]->isVisible());
        const auto bullets = shown.named("bulletMarker");
        QVERIFY(bullets[2]->isVisible());
        const auto* items = qobject_cast<QAbstractItemModel*>(
            shown.document.index(0).data(MarkdownDocument::ItemsRole).value<QObject*>());
        const int level = items->index(2, 0).data(items->roleNames().key("indent")).toInt();
        QCOMPARE(bullets[2]->x(), 18.0 * level);
        QCOMPARE(level, 2);
        QCOMPARE(bullets[2]->x(), 36.0);
    }

    // Markers as drawn: an open box in the marker colour, a ticked one in the accent colour, a dot of
    // 8 points, semibold numbers; a formula item as display math.
    void listMarkersAndFormulaItems() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("- [ ] open\n- [x] done\n\n- dot\n- $$x^2 + 1$$\n\n1. first", false);
        QVERIFY(shown.show(false));
        const auto tasks = shown.named("taskMarker");
        QVERIFY(tasks.size() >= 2);
        const QString accent = QUrlQuery(tasks[1]->property("source").toUrl()).queryItemValue("color");
        const QString open = QUrlQuery(tasks[0]->property("source").toUrl()).queryItemValue("color");
        QVERIFY(tasks[1]->property("source").toUrl().path().endsWith("checkmark.square.fill"));
        QVERIFY(tasks[0]->property("source").toUrl().path().endsWith("/square"));
        QVERIFY(accent != open);
        QQmlComponent theme(shown.view.engine());
        theme.setData(
            "import QtQuick\nimport Kestrune.Shared\nQtObject { property color accent: Theme.accent }",
            QUrl());
        std::unique_ptr<QObject> colours(theme.create());
        QVERIFY(colours);
        QCOMPARE(accent, colours->property("accent").value<QColor>().name(QColor::HexArgb));
        QQuickItem* dot = nullptr;
        for (QQuickItem* bullet : shown.named("bulletMarker"))
            if (bullet->isVisible() && !dot)
                dot = bullet;
        QVERIFY(dot);
        QCOMPARE(dot->property("font").value<QFont>().pixelSize(), 8);
        QVERIFY(dot->property("font").value<QFont>().bold());
        QQuickItem* number = nullptr;
        for (QQuickItem* marker : shown.named("numberMarker"))
            if (marker->isVisible())
                number = marker;
        QVERIFY(number);
        QCOMPARE(number->property("font").value<QFont>().weight(), int(QFont::DemiBold));

        const auto formulas = shown.named("displayMath");
        QCOMPARE(formulas.size(), 1);
        QCOMPARE(formulas.first()->property("source").toString(), QStringLiteral("x^2 + 1"));
    }

    // List numbers are set in monospaced digits: each digit in a cell as wide as the font's widest
    // digit, so the digits and points of numbers of one length stand in columns down a list of twelve
    // whatever the font's own digit widths.
    void listNumbersUseMonospacedDigits() {
        Shown shown;
        std::string source;
        for (int item = 1; item <= 12; ++item)
            source += std::to_string(item) + ". item\n";
        shown.document.setSource(source, false);
        QVERIFY(shown.show(false));
        const QList<QQuickItem*> markers = shown.named("numberMarker");
        QCOMPARE(markers.size(), 12);
        QFontMetricsF metrics(markers.first()->property("font").value<QFont>());
        qreal widest = 0;
        for (const QChar digit : QStringLiteral("0123456789"))
            widest = std::max(widest, metrics.horizontalAdvance(digit));
        // Scene x of the right edge of each marker's n-th character from its end.
        const auto edgesFromTheEnd = [](QQuickItem* marker) {
            QList<QQuickItem*> cells;
            Shown::collect(marker, QStringLiteral("numberDigit"), cells);
            cells.append(Shown::within(marker, "numberPoint"));
            QList<qreal> edges;
            for (QQuickItem* cell : cells)
                edges.prepend(cell ? cell->mapToScene(QPointF(cell->width(), 0)).x() : -1);
            return std::pair{cells, edges};
        };
        QHash<qsizetype, QList<qreal>> firstOfLength;
        for (QQuickItem* marker : markers) {
            const QString number = marker->property("text").toString();
            const auto [cells, edges] = edgesFromTheEnd(marker);
            QCOMPARE(cells.size(), number.size());
            for (QQuickItem* cell : cells.mid(0, cells.size() - 1))
                QCOMPARE(cell->width(), widest);
            // Each digit and the point stand where those of the first number as long do.
            QCOMPARE(edges, firstOfLength.value(number.size(), edges));
            firstOfLength.insert(number.size(), edges);
        }
    }

    // Wrapped prose keeps its block's line spacing: paragraph 6 (muted 4), list and quote 4, heading 2.
    void wrappedProseKeepsItsLineSpacing() {
        AppHarness app;
        for (const bool muted : {false, true}) {
            Shown shown;
            shown.document.setSource("# Heading\n\nParagraph\n\n- item\n\n> quote", false);
            QVERIFY(shown.show(muted));
            const auto spacingOf = [&](const char* block) {
                QQuickItem* edit = Shown::within(shown.named(block).first(), "prose");
                return documentOf(edit)->begin().blockFormat().lineHeight();
            };
            QCOMPARE(spacingOf("heading"), 2.0);
            QCOMPARE(spacingOf("paragraph"), muted ? 4.0 : 6.0);
            QCOMPARE(spacingOf("listRow"), 4.0);
            QCOMPARE(spacingOf("quote"), 4.0);
        }
    }

    // Measured, not read from the format: the spacing stands between lines, never below the last one,
    // whether the prose is one text or pieces of a flow that spaces its own rows.
    void lineSpacingStandsOnlyBetweenLines() {
        AppHarness app;
        const auto heights = [](const char* source, double width) {
            Shown shown;
            shown.document.setSource(source, false);
            if (!shown.show(false, width))
                return std::pair(-1.0, QList<double>());
            QList<double> pieces;
            for (QQuickItem* prose : shown.named("prose"))
                pieces.append(prose->height());
            return std::pair(shown.named("paragraph").first()->height(), pieces);
        };
        // The paragraph's line spacing is 6; one line of the body font is as high as a text without any.
        Shown plain;
        plain.document.setSource("Word", false);
        QVERIFY(plain.show(false));
        QTextLayout measure(QStringLiteral("Word"),
                            plain.named("prose").first()->property("font").value<QFont>());
        measure.beginLayout();
        QTextLine first = measure.createLine();
        first.setLineWidth(400);
        const double line = first.height();
        measure.endLayout();
        QVERIFY(line > 10);

        QCOMPARE(heights("Word", 400).first, line);
        // Five wrapped lines: four spacings.
        const auto five = heights("aaaa bbbb cccc dddd eeee", 40);
        QCOMPARE(five.first, 5 * line + 4 * 6);
        // A flow (code naming a file makes one) spaces its rows itself: its pieces carry none below.
        const auto flow = heights("Edit `main.py` now", 400);
        QCOMPARE(flow.second.size(), 2);
        for (double piece : flow.second)
            QCOMPARE(piece, line);
    }

    void codeIsColouredWhenItsBodyLands() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("```py\nimport os  # why\nprint(\"hi\", 42)\n```", false);
        QVERIFY(shown.show(false));
        QQuickItem* body = shown.named("codeBody").first();
        QVERIFY(colours(body).isEmpty()); // plain at first
        shown.settle();
        QVERIFY(colours(body).size() >= 3); // keyword, comment, string, number
        QCOMPARE(shownText(body), QStringLiteral("import os  # why\nprint(\"hi\", 42)"));
    }

    void toolOutputIsDrawnAsWritten() {
        AppHarness app;
        Shown shown;
        shown.document.setOutput("touch pkg/__init__.py && echo a*b*c");
        QVERIFY(shown.show(true));
        shown.settle();
        QCOMPARE(shownText(shown.named("codeBody").first()),
                 QStringLiteral("touch pkg/__init__.py && echo a*b*c"));
        QCOMPARE(shown.named("codeHeader").first()->property("text").toString(), QString());
    }

    void nothingToCopyDimsTheButton() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("```\n  \n```", false);
        QVERIFY(shown.show(false));
        QQuickItem* copy = shown.named("copyButton").first();
        QCOMPARE(copy->opacity(), 0.35);
        QCOMPARE(shown.named("copyHelp").first()->property("text").toString(),
                 QStringLiteral("Nothing to copy"));
        QTest::mouseClick(&shown.view, Qt::LeftButton, {},
                          copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
        QCOMPARE(shown.named("copyText").first()->property("text").toString(), QStringLiteral("Copy"));
    }

    void codeSpansAndMathFlowAsChips() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("Edit `main.py` where $x^2$ grows\n\n$$\\frac{a}{b}$$", false);
        QVERIFY(shown.show(false));
        QCOMPARE(shown.named("inlineFlow").size(), 1);
        QCOMPARE(shown.named("codeChip").size(), 1);
        QCOMPARE(shown.named("inlineMath").size(), 1);
        QCOMPARE(shown.named("displayMath").size(), 1);
        const auto prose = shown.named("prose");
        QCOMPARE(prose.size(), 3); // "Edit ", " where ", " grows"
        QCOMPARE(shownText(prose[0]), QStringLiteral("Edit "));
        QQuickItem* chip = shown.named("codeChip").first();
        QTRY_VERIFY(chip->x() > prose[0]->x() + prose[0]->width() - 1);

        // Chips and formulas follow the chat text size of the view around them.
        auto* size = qobject_cast<ChatText*>(qmlAttachedPropertiesObject<ChatText>(shown.view.rootObject()));
        size->setSize(Enums::DetailTextSize::XLarge);
        QCOMPARE(shown.named("chipLabel").first()->property("font").value<QFont>().pixelSize(),
                 15); // 11 x 1.36
        QCOMPARE(shown.named("inlineMath").first()->property("fontSize").toDouble(), 16.32);
    }

    // Code that names no file is a span of the one text of its line, so the words after it wrap on
    // the code's own line instead of moving to the next one as a block.
    void codeWrapsWithTheWordsAroundIt() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("- Run `make` first, then read every warning the build prints out", false);
        QVERIFY(shown.show(false, 260));
        QQuickItem* row = shown.named("listRow").first();
        QVERIFY(!Shown::within(row, "inlineFlow"));
        QVERIFY(!Shown::within(row, "codeChip"));
        QQuickItem* prose = Shown::within(row, "prose");
        QCOMPARE(shownText(prose),
                 QStringLiteral("Run make first, then read every warning the build prints out"));
        const QRectF code = wordRect(prose, "make");
        QCOMPARE(wordRect(prose, "first").y(), code.y());
        QVERIFY(wordRect(prose, "out").y() > code.bottom()); // the line does wrap
        QVERIFY(wordRect(prose, "first").x() > code.right() - 1);
    }

    // A code span wears the colours of the chip it stands for, in the current scheme, and the chip's
    // font at the current text size; a file name stays a chip with its badge.
    void codeSpansWearTheirChipsLook() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("Run `make` until `200 OK`, then open `src/main.py`", false);
        QVERIFY(shown.show(false));
        auto themeHolder = singletonHolder(*shown.view.engine(), "Theme");
        QVERIFY(themeHolder);
        auto* theme = qobject_cast<Theme*>(themeHolder->property("it").value<QObject*>());
        QVERIFY(theme);
        // A file keeps its chip and badge, so its line stays a flow of chips.
        QCOMPARE(shown.named("inlineFlow").size(), 1);
        QCOMPARE(shown.named("codeChip").size(), 3);
        QCOMPARE(shown.named("chipLabel").last()->property("text").toString(), QStringLiteral("main.py"));

        shown.document.setSource("Run `make` until `200 OK` comes back", false);
        QTRY_COMPARE(shown.named("codeChip").size(), 0);
        QQuickItem* prose = Shown::within(shown.named("paragraph").first(), "prose");
        QVERIFY(prose);
        for (const bool dark : {false, true}) {
            theme->setScheme(dark ? Enums::ColorScheme::Dark : Enums::ColorScheme::Light);
            for (const QString& code : {QStringLiteral("make"), QStringLiteral("200 OK")}) {
                CodeChipStyle chip;
                chip.setTheme(theme);
                chip.setCode(code);
                const QTextCharFormat format = formatAt(prose, code);
                QCOMPARE(format.foreground().color(), chip.textColour());
                QCOMPARE(format.background().color(), chip.fill());
                QCOMPARE(format.fontFamilies().toStringList(), chip.labelFont().families());
            }
        }
        QCOMPARE(formatAt(prose, "make").foreground().color(), QColor::fromRgbF(0.96f, 0.86f, 0.62f));
        QCOMPARE(formatAt(prose, "200 OK").foreground().color(), theme->orange());
        QVERIFY(formatAt(prose, "until").foreground().style() == Qt::NoBrush); // prose keeps the text colour

        auto* size = qobject_cast<ChatText*>(qmlAttachedPropertiesObject<ChatText>(shown.view.rootObject()));
        size->setSize(Enums::DetailTextSize::XLarge);
        QCOMPARE(formatAt(prose, "make").property(QTextFormat::FontPixelSize).toInt(), 15); // 11 x 1.36
    }

    // A link in a line with code is clicked in the one text and goes through the same confirmation
    // as any other; the pointer over the code shows the span's whole text as its tip.
    void aLinkBesideCodeAsksBeforeOpening() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("Run `make clean` or write to [us](mailto:us@example.com) today", false);
        QVERIFY(shown.show(false));
        auto linksHolder = singletonHolder(*shown.view.engine(), "Links");
        QVERIFY(linksHolder);
        QObject* links = linksHolder->property("it").value<QObject*>();
        QSignalSpy asked(links, SIGNAL(confirmationRequested(QString)));
        QQuickItem* prose = Shown::within(shown.named("paragraph").first(), "prose");
        QCOMPARE(shownText(prose), QStringLiteral("Run make clean or write to us today"));
        const QRectF link = wordRect(prose, "us ");
        QTest::mouseClick(&shown.view, Qt::LeftButton, {},
                          prose->mapToScene(link.topLeft() + QPointF(3, link.height() / 2)).toPoint());
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toString(), QStringLiteral("mailto:us@example.com"));

        QQuickItem* tip = Shown::within(prose, "codeSpanTip");
        QVERIFY(tip);
        const QRectF code = wordRect(prose, "clean");
        QTest::mouseMove(&shown.view, prose->mapToScene(code.center()).toPoint());
        QTRY_COMPARE(tip->property("text").toString(), QStringLiteral("make clean"));
        QTest::mouseMove(&shown.view, prose->mapToScene(wordRect(prose, "write").center()).toPoint());
        QTRY_COMPARE(tip->property("text").toString(), QString());
    }

    // A table or a code block wider than the answer says so at rest, in either scheme: its bar shows
    // without being touched, its handle standing out from the window's colour.
    void wideBlocksShowTheirBarAtRest_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("dark");
        const QString table = QStringLiteral("| a | b | c | d | e |\n|---|---|---|---|---|\n|") +
                              QStringLiteral(" a value that is long |").repeated(5) + QStringLiteral("\n");
        const QString code =
            QStringLiteral("```\n") + QStringLiteral("x").repeated(300) + QStringLiteral("\n```\n");
        for (const bool dark : {false, true}) {
            const char* scheme = dark ? "dark" : "light";
            QTest::addRow("table, %s", scheme) << table << QStringLiteral("tableScrollBar") << dark;
            QTest::addRow("code, %s", scheme) << code << QStringLiteral("codeScrollBar") << dark;
        }
    }
    void wideBlocksShowTheirBarAtRest() {
        QFETCH(QString, source);
        QFETCH(QString, bar);
        QFETCH(bool, dark);
        AppHarness app;
        Shown shown;
        shown.document.setSource(source.toStdString(), false);
        QVERIFY(shown.show(false));
        auto themeHolder = singletonHolder(*shown.view.engine(), "Theme");
        QVERIFY(themeHolder);
        auto* theme = qobject_cast<Theme*>(themeHolder->property("it").value<QObject*>());
        const auto scheme = dark ? Enums::ColorScheme::Dark : Enums::ColorScheme::Light;
        theme->setScheme(scheme);
        applyScheme(shown.view, scheme);
        const auto bars = shown.named(bar.toLatin1().constData());
        QCOMPARE(bars.size(), 1);
        QTRY_VERIFY(bars.first()->isVisible());
        auto* handle = bars.first()->property("contentItem").value<QQuickItem*>();
        QVERIFY(handle && handle->width() > 0);
        // The handle as drawn over the window: its colour at its opacity.
        const QColor colour = handle->property("color").value<QColor>();
        const double alpha = colour.alphaF() * handle->opacity();
        const QColor window = theme->window();
        const auto luminance = [](double r, double g, double b) {
            return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const double drawn = luminance(alpha * colour.redF() + (1 - alpha) * window.redF(),
                                       alpha * colour.greenF() + (1 - alpha) * window.greenF(),
                                       alpha * colour.blueF() + (1 - alpha) * window.blueF());
        const double behind = luminance(window.redF(), window.greenF(), window.blueF());
        const double contrast = (std::max(drawn, behind) + 0.05) / (std::min(drawn, behind) + 0.05);
        QVERIFY2(contrast >= 1.5, qPrintable(QString::number(contrast)));
    }

    void tablesFillOrScroll_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("4 columns") << 4 << false;
        QTest::newRow("5 columns") << 5 << true;
    }

    void tablesFillOrScroll() {
        QFETCH(int, columns);
        QFETCH(bool, scrolls);
        AppHarness app;
        Shown shown;
        QStringList header, rule, row;
        for (int c = 0; c < columns; ++c) {
            header << QStringLiteral("Column %1").arg(c);
            rule << QStringLiteral("---");
            row << QStringLiteral("value %1 that is long").arg(c);
        }
        const QString line = QStringLiteral("| %1 |\n");
        const QString table = line.arg(header.join(" | ")) + line.arg(rule.join(" | ")) +
                              line.arg(row.join(" | ")) + line.arg(row.join(" | "));
        shown.document.setSource(table.toStdString(), false);
        QVERIFY(shown.show(false));
        QQuickItem* scroller = shown.named("tableScroller").first();
        QCOMPARE(scroller->property("interactive").toBool(), scrolls);
        QCOMPARE(shown.named("tableScrollBar").first()->isVisible(), scrolls);
        const auto cells = shown.named("headerCell");
        QCOMPARE(cells.size(), columns);
        double total = 0;
        for (QQuickItem* cell : cells) {
            QVERIFY(cell->width() >= (scrolls ? 88 : 0));
            total += cell->width();
        }
        if (scrolls) {
            QVERIFY(scroller->property("contentWidth").toDouble() > scroller->width());
        } else {
            QCOMPARE(total, 400.0);
        }
        QCOMPARE(shown.named("bodyCell").size(), 2 * columns);
        QCOMPARE(shown.named("rowRule").size(), 2);
        QVERIFY(!shown.named("rowRule")[0]->isVisible());
        QVERIFY(shown.named("rowRule")[1]->isVisible());

        // The frame's hairline is drawn on every side: at the middle of each, its outermost pixel
        // differs from the one a few pixels inside.
        shown.view.resize(400, 300); // the window was made before its content
        shown.view.grabWindow();     // lays the rows out at their measured heights
        QQuickItem* frame = shown.named("tableFrame").first()->childItems().first();
        const QRect drawn =
            frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height())).toAlignedRect();
        const QImage picture = shown.view.grabWindow();
        QVERIFY(picture.rect().contains(drawn));
        const QPoint middle = drawn.center();
        const struct {
            const char* side;
            QPoint edge, inside;
        } sides[] = {{"left", {drawn.left(), middle.y()}, {drawn.left() + 3, middle.y()}},
                     {"right", {drawn.right(), middle.y()}, {drawn.right() - 3, middle.y()}},
                     {"top", {middle.x(), drawn.top()}, {middle.x(), drawn.top() + 3}},
                     {"bottom", {middle.x(), drawn.bottom()}, {middle.x(), drawn.bottom() - 3}}};
        for (const auto& side : sides) {
            QVERIFY2(picture.pixel(side.edge) != picture.pixel(side.inside),
                     qPrintable(QStringLiteral("no frame on the %1 side").arg(side.side)));
        }
    }

    // A long table makes only the rows in or near its view, wherever it is scrolled to, each below the
    // one before it without a gap or an overlap (rows that wrap too), each showing its own cells; its
    // columns are as wide as their text.
    void aLongTableMakesOnlyTheRowsNearItsView() {
        AppHarness app;
        Shown shown;
        constexpr int rows = 3000;
        std::string source = "| Run | Name | State | Time | Note |\n|---|---|---|---|---|\n";
        for (int row = 1; row <= rows; ++row) {
            const std::string note =
                row % 5 == 0 ? "a note long enough to wrap in its column, a remark on the run that goes on"
                             : "short";
            source += "| " + std::to_string(row) + " | **run-" + std::to_string(row) + "** | `ok` | " +
                      std::to_string(row % 90) + " ms | " + note + " |\n";
        }
        shown.document.setSource(source, false);
        shown.settle();
        QVERIFY(shown.showScrolled());
        auto* root = qobject_cast<QQuickItem*>(shown.view.rootObject());
        QQuickItem* body = nullptr;
        QTRY_VERIFY((body = Shown::within(root, "tableBody")) != nullptr);
        const auto firstCellText = [](QQuickItem* row) { return cellText(Shown::within(row, "bodyCell")); };
        // The made rows cover the view, follow one another and show their own cells.
        const auto rowsTile = [&](QString& fault) {
            QList<QQuickItem*> made = shown.named("tableRow");
            std::sort(made.begin(), made.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
            if (made.isEmpty() || made.size() > 120) {
                fault = QStringLiteral("%1 rows made").arg(made.size());
                return false;
            }
            for (qsizetype i = 0; i < made.size(); ++i) {
                const int row = made[i]->property("row").toInt();
                if (firstCellText(made[i]) != QString::number(row + 1)) {
                    fault = QStringLiteral("row %1 shows %2").arg(row).arg(firstCellText(made[i]));
                    return false;
                }
                if (i > 0 && (row != made[i - 1]->property("row").toInt() + 1 ||
                              std::abs(made[i]->y() - made[i - 1]->y() - made[i - 1]->height()) > 0.5)) {
                    fault = QStringLiteral("row %1 at %2 after %3 + %4")
                                .arg(row)
                                .arg(made[i]->y())
                                .arg(made[i - 1]->y())
                                .arg(made[i - 1]->height());
                    return false;
                }
            }
            const QRectF view = body->mapRectFromItem(root, QRectF(0, 0, root->width(), root->height()));
            const qreal top = made.first()->y();
            const qreal bottom = made.last()->y() + made.last()->height();
            if ((top > view.top() && top > 0) || (bottom < view.bottom() && bottom < body->height() - 0.5)) {
                fault = QStringLiteral("rows %1 to %2 for the view %3 to %4")
                            .arg(top)
                            .arg(bottom)
                            .arg(view.top())
                            .arg(view.bottom());
                return false;
            }
            return true;
        };
        // The frame is drawn near the view only, however long the table, and reaches the table's own
        // top and bottom when they are near.
        QQuickItem* frame = Shown::within(root, "tableFrame");
        QVERIFY(frame);
        const auto frameFollows = [&](double at, QString& fault) {
            const QRectF drawn = frame->mapRectToItem(body, QRectF(0, 0, frame->width(), frame->height()));
            const QRectF view = body->mapRectFromItem(root, QRectF(0, 0, root->width(), root->height()));
            const bool reachesTop = at > 0 || frame->y() == 0;
            const bool reachesBottom = at < 1 || std::abs(drawn.bottom() - body->height()) < 0.5;
            if (drawn.height() > view.height() + 1300 || drawn.top() > std::max(0.0, view.top()) ||
                drawn.bottom() < std::min(body->height(), view.bottom()) || !reachesTop || !reachesBottom) {
                fault = QStringLiteral("frame %1 to %2 for the view %3 to %4 in a body of %5")
                            .arg(drawn.top())
                            .arg(drawn.bottom())
                            .arg(view.top())
                            .arg(view.bottom())
                            .arg(body->height());
                return false;
            }
            return true;
        };
        QString fault;
        for (const double at : {0.0, 0.5, 0.25, 1.0, 0.75}) {
            const qreal contentHeight = root->property("contentHeight").toReal();
            root->setProperty("contentY", at * (contentHeight - root->height()));
            QTRY_VERIFY2(rowsTile(fault), qPrintable(QStringLiteral("at %1: %2").arg(at).arg(fault)));
            QTRY_VERIFY2(frameFollows(at, fault), qPrintable(QStringLiteral("at %1: %2").arg(at).arg(fault)));
            // Drawn as text: no cell makes a text editor but the one under the pointer.
            QVERIFY(shown.named("prose").size() <= 1);
        }
        // Five columns scroll sideways, each as wide as its widest text within the bounds.
        const QList<QQuickItem*> headers = shown.named("headerCell");
        QCOMPARE(headers.size(), 5);
        QCOMPARE(headers[0]->width(), 88.0);  // figures: the least width
        QCOMPARE(headers[4]->width(), 360.0); // the long notes: the most, wrapping
    }

    // A wide table makes only the columns in or near its sideways view, in the header and in every
    // row, each cell where its column stands and showing its own text; a sideways scroll makes the
    // columns it brings near and lets go of those it leaves. A cell without markup is plain text.
    void aWideTableMakesOnlyTheColumnsNearItsView() {
        AppHarness app;
        Shown shown;
        constexpr int columns = 1000;
        std::string header = "|", rule = "|", row = "|";
        for (int column = 0; column < columns; ++column) {
            header += " H" + std::to_string(column) + " |";
            rule += "---|";
            row += " c" + std::to_string(column) + " |";
        }
        shown.document.setSource(header + "\n" + rule + "\n" + row + "\n" + row + "\n" + row + "\n", false);
        shown.settle();
        QVERIFY(shown.showScrolled());
        auto* root = qobject_cast<QQuickItem*>(shown.view.rootObject());
        QQuickItem* scroller = nullptr;
        QTRY_VERIFY((scroller = Shown::within(root, "tableScroller")) != nullptr);
        // The made columns cover the sideways view, each cell at its column's place with its text.
        const auto columnsCover = [&](QString& fault) {
            const QList<QQuickItem*> headers = shown.named("headerCell");
            const QList<QQuickItem*> cells = shown.named("bodyCell");
            if (headers.isEmpty() || headers.size() > 40 || cells.size() != 3 * headers.size()) {
                fault =
                    QStringLiteral("%1 header cells, %2 body cells").arg(headers.size()).arg(cells.size());
                return false;
            }
            const qreal left = scroller->property("contentX").toReal();
            const qreal right = left + scroller->width();
            qreal madeLeft = std::numeric_limits<qreal>::max();
            qreal madeRight = 0;
            for (QQuickItem* cell : headers + cells) {
                const int column = cell->property("column").toInt();
                const bool inHeader = headers.contains(cell);
                const QString text = cellText(cell);
                if (text != QStringLiteral("%1%2").arg(inHeader ? "H" : "c").arg(column) ||
                    std::abs(cell->x() - 88.0 * column) > 0.5 || cell->width() != 88.0) {
                    fault = QStringLiteral("column %1 shows %2 at %3").arg(column).arg(text).arg(cell->x());
                    return false;
                }
                madeLeft = std::min(madeLeft, cell->x());
                madeRight = std::max(madeRight, cell->x() + cell->width());
            }
            if (madeLeft > left || madeRight < right) {
                fault = QStringLiteral("columns %1 to %2 for the view %3 to %4")
                            .arg(madeLeft)
                            .arg(madeRight)
                            .arg(left)
                            .arg(right);
                return false;
            }
            return true;
        };
        QString fault;
        for (const double at : {0.0, 0.5, 0.2, 1.0}) {
            scroller->setProperty("contentX",
                                  at * (scroller->property("contentWidth").toReal() - scroller->width()));
            QTRY_VERIFY2(columnsCover(fault), qPrintable(QStringLiteral("at %1: %2").arg(at).arg(fault)));
        }
        // Plain cells make no document: drawn as plain text.
        for (QQuickItem* text : shown.named("cellText"))
            QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    }

    // A cell is drawn as text; the pointer over it makes it a selectable text in its place, with the
    // same lines, whose selection copies and stays while the pointer moves on; a link in a cell drawn
    // as text opens.
    void aTableCellBecomesSelectableUnderThePointerAndCopies() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("| Name | Note |\n|---|---|\n| **alpha** | first `make` note |\n"
                                 "| beta | see [the site](https://example.com/t) |\n",
                                 false);
        QVERIFY(shown.showScrolled());
        // Below the table, in the window.
        const QPoint away(390, 290);
        QTest::mouseMove(&shown.view, away);
        QTRY_COMPARE(shown.named("bodyCell").size(), 4);
        QCOMPARE(shown.named("prose").size(), 0);
        const QList<QQuickItem*> cells = shown.named("bodyCell");
        QQuickItem* note = cells[1];
        QCOMPARE(cellText(note), QStringLiteral("first make note"));
        const qreal drawnHeight = note->height();
        const QRect area = note->mapRectToScene(QRectF(0, 0, note->width(), note->height())).toAlignedRect();
        const QImage drawn = shown.view.grabWindow().copy(area);

        QTest::mouseMove(&shown.view,
                         note->mapToScene(QPointF(note->width() / 2, note->height() / 2)).toPoint());
        QQuickItem* edit = nullptr;
        QTRY_VERIFY((edit = Shown::within(note, "prose")) != nullptr);
        QCOMPARE(shown.named("prose").size(), 1);
        QVERIFY(!Shown::within(note, "cellText")->isVisible());
        QCOMPARE(shownText(edit), QStringLiteral("first make note"));
        QCOMPARE(note->height(), drawnHeight);
        // The selectable text draws what the text drew: the same lines in the same places.
        const QImage selectable = shown.view.grabWindow().copy(area);
        int differ = 0;
        int inked = 0;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                differ += qGray(drawn.pixel(x, y)) / 32 != qGray(selectable.pixel(x, y)) / 32 ? 1 : 0;
                inked += qGray(drawn.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        QVERIFY2(inked > 50, qPrintable(QString::number(inked)));
        QVERIFY2(differ <= area.width() * area.height() / 100, qPrintable(QString::number(differ)));

        // A drag over "first" selects it; Ctrl+C copies it.
        const QRectF word = wordRect(edit, "first");
        const QPoint from = edit->mapToScene(QPointF(word.left() + 1, word.center().y())).toPoint();
        const QPoint to =
            edit->mapToScene(wordRect(edit, "make").topLeft() + QPointF(-4, word.height() / 2)).toPoint();
        QTest::mousePress(&shown.view, Qt::LeftButton, {}, from);
        QTest::mouseMove(&shown.view, to);
        QTest::mouseRelease(&shown.view, Qt::LeftButton, {}, to);
        QTRY_COMPARE(edit->property("selectedText").toString().trimmed(), QStringLiteral("first"));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&shown.view, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("first"));

        // The pointer moves to another cell: the selection stays, the other cell becomes selectable.
        QQuickItem* beta = cells[2];
        QTest::mouseMove(&shown.view, beta->mapToScene(QPointF(20, beta->height() / 2)).toPoint());
        QTRY_VERIFY(Shown::within(beta, "prose") != nullptr);
        QCOMPARE(Shown::within(note, "prose"), edit);
        QCOMPARE(edit->property("selectedText").toString().trimmed(), QStringLiteral("first"));

        // Away from the table, with the selection cleared, every cell is text again.
        QTest::mouseMove(&shown.view, away);
        QMetaObject::invokeMethod(edit, "deselect");
        QTRY_COMPARE(shown.named("prose").size(), 0);
        QVERIFY(Shown::within(note, "cellText")->isVisible());
    }

    // A right click anywhere on a table, a cell under the pointer too, offers the whole table: as
    // tab-separated text of what the cells show, or as its markdown.
    void aTableIsCopiedWholeFromItsMenu() {
        AppHarness app;
        Shown shown;
        shown.document.setSource(
            "| Name | Note |\n|---|---|\n| **alpha** | first `make` note |\n| beta | |\n", false);
        QVERIFY(shown.showScrolled());
        QTRY_COMPARE(shown.named("bodyCell").size(), 4);
        const struct {
            const char* item;
            QString copied;
        } cases[] = {
            {"copyTableItem", QStringLiteral("Name\tNote\nalpha\tfirst make note\nbeta\t\n")},
            {"copyTableMarkdownItem",
             QStringLiteral(
                 "| Name | Note |\n| --- | --- |\n| **alpha** | first `make` note |\n| beta |  |\n")},
        };
        // A menu stands in the window's overlay, outside the view.
        const auto inWindow = [&](const char* name) {
            QList<QQuickItem*> found;
            Shown::collect(shown.view.contentItem(), QString::fromLatin1(name), found);
            return found;
        };
        for (const auto& c : cases) {
            QQuickItem* note = shown.named("bodyCell")[1];
            const QPoint on = note->mapToScene(QPointF(note->width() / 2, note->height() / 2)).toPoint();
            QTest::mouseMove(&shown.view, on);
            QTRY_VERIFY(Shown::within(note, "prose") != nullptr);
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
            QTest::mouseClick(&shown.view, Qt::RightButton, {}, on);
            QList<QQuickItem*> items;
            QTRY_COMPARE((items = inWindow(c.item)).size(), 1);
            QTRY_VERIFY(items.first()->isVisible() && items.first()->width() > 0);
            QMetaObject::invokeMethod(items.first(), "triggered");
            QCOMPARE(QGuiApplication::clipboard()->text(), c.copied);
            QTRY_COMPARE(inWindow(c.item).size(), 0);
        }
    }

    // Only the blocks in or near the clipping view are drawn; a scroll brings the others in.
    // Blocks outside the view are not drawn; blocks far from it are let go, a placeholder of their
    // height keeping their place, and made again as they come near or their width changes.
    void blocksFarOutsideTheViewAreLeftOutOfTheFrameAndOutOfMemory() {
        AppHarness app;
        Shown shown;
        std::string source;
        for (int i = 0; i < 120; ++i) {
            source += "Paragraph " + std::to_string(i) + " of a long answer.\n\n";
        }
        shown.document.setSource(source, false);
        QVERIFY(shown.showScrolled());
        auto* root = qobject_cast<QQuickItem*>(shown.view.rootObject());
        QQuickItem* blocks = shown.named("view").first();
        // The paragraph made for row `i`, if any, and whether it is drawn.
        const auto paragraph = [&](int i) -> QQuickItem* {
            const QString text = QStringLiteral("Paragraph %1 of").arg(i);
            for (QQuickItem* made : shown.named("paragraph")) {
                QQuickItem* edit = Shown::within(made, "prose");
                if (edit && shownText(edit).startsWith(text))
                    return made;
            }
            return nullptr;
        };
        const auto drawn = [&](int i) { return paragraph(i) && paragraph(i)->opacity() > 0; };
        const auto madeAndParked = [&] {
            return std::pair(shown.named("paragraph").size(), shown.named("parkedBlock").size());
        };
        QTRY_VERIFY(madeAndParked().second > 0);
        QVERIFY(drawn(0) && drawn(3));
        QVERIFY(!paragraph(119));
        QCOMPARE(madeAndParked().first + madeAndParked().second, qsizetype(120));
        // What stays made reaches about a window's height (1,000 pixels) below the view, not more:
        // made blocks are most of what a long session holds.
        qreal madeTo = 0;
        for (QQuickItem* made : shown.named("paragraph"))
            madeTo = std::max(madeTo, made->mapToItem(blocks, QPointF(0, made->height())).y());
        QVERIFY2(madeTo <= root->height() + 1100, qPrintable(QString::number(madeTo)));
        const qreal height = blocks->height();
        const qreal lineHeight = paragraph(0)->height();

        root->setProperty("contentY", height - root->height());
        QTRY_VERIFY(drawn(119) && !paragraph(0));
        QVERIFY(drawn(116));
        QCOMPARE(blocks->height(), height); // the placeholders kept every block's place
        root->setProperty("contentY", 0);
        QTRY_VERIFY(drawn(0) && !paragraph(119));
        QCOMPARE(blocks->height(), height);

        // At a narrower width every paragraph wraps: a placeholder must not keep the old height.
        blocks->setWidth(120);
        QTRY_VERIFY(paragraph(0) && paragraph(0)->height() > 1.5 * lineHeight);
        // Every placeholder taller than `least`.
        const auto parkedTallerThan = [&](qreal least) {
            const QList<QQuickItem*> parked = shown.named("parkedBlock");
            return !parked.isEmpty() &&
                   std::all_of(parked.begin(), parked.end(),
                               [&](QQuickItem* placeholder) { return placeholder->height() > least; });
        };
        QTRY_VERIFY(parkedTallerThan(1.5 * lineHeight));

        // So must a larger text size.
        const qreal wrappedHeight = paragraph(0)->height();
        auto* size = qobject_cast<ChatText*>(qmlAttachedPropertiesObject<ChatText>(blocks));
        size->setSize(Enums::DetailTextSize::XLarge);
        QTRY_VERIFY(paragraph(0) && paragraph(0)->height() > 1.2 * wrappedHeight);
        QTRY_VERIFY(parkedTallerThan(1.2 * wrappedHeight));
    }

    // A long answer made at once (its parse landed) makes the blocks of about a window's height at
    // either end; the others hold their place at an estimated height and are made as a scroll brings
    // them near, so showing it costs what the view shows, not the answer's length.
    void aLongAnswerMakesOnlyTheBlocksNearTheView() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("Intro", false);
        QVERIFY(shown.showScrolled());
        auto* root = qobject_cast<QQuickItem*>(shown.view.rootObject());
        QQuickItem* repeater = shown.named("blocks").first();
        QList<QPointer<QQuickItem>> made;
        connect(repeater, SIGNAL(itemAdded(int, QQuickItem*)), this, SLOT(noteMade(int, QQuickItem*)));
        made_ = &made;

        constexpr int paragraphs = 2000;
        std::string source;
        for (int i = 0; i < paragraphs; ++i)
            source += "Paragraph " + std::to_string(i) + " of a long answer.\n\n";
        shown.document.setSource(source, false);
        shown.settle();
        QCOMPARE(shown.document.rowCount(), paragraphs);
        const auto madeParagraphs = [&] {
            return std::count_if(made.begin(), made.end(), [](const QPointer<QQuickItem>& item) {
                return item && item->objectName() == "paragraph";
            });
        };
        QVERIFY2(madeParagraphs() < 300, qPrintable(QString::number(madeParagraphs())));

        // The middle of the answer, scrolled to, is made and drawn.
        const auto middleDrawn = [&] {
            for (QQuickItem* paragraph : shown.named("paragraph")) {
                QQuickItem* edit = Shown::within(paragraph, "prose");
                const int number = edit ? shownText(edit).section(QLatin1Char(' '), 1, 1).toInt() : -1;
                if (number > paragraphs / 4 && number < 3 * paragraphs / 4 && paragraph->opacity() > 0)
                    return true;
            }
            return false;
        };
        QVERIFY(!middleDrawn());
        // Blocks made at their own height move those below them: the scroll is held at the middle.
        const auto scrolledToMiddle = [&] {
            root->setProperty("contentY", shown.named("view").first()->height() / 2);
            return middleDrawn();
        };
        QTRY_VERIFY(scrolledToMiddle());
        QVERIFY2(shown.named("paragraph").size() < 300,
                 qPrintable(QString::number(shown.named("paragraph").size())));
        made_ = nullptr;
    }

    void aStreamingAnswerRebuildsNoFinishedBlock() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("# Title\n\nGrowing", true);
        QVERIFY(shown.show(false));
        QQuickItem* heading = shown.named("heading").first();
        QQuickItem* paragraph = shown.named("paragraph").first();
        QQuickItem* prose = Shown::within(paragraph, "prose");
        shown.document.setSource("# Title\n\nGrowing text", true);
        QCOMPARE(shown.named("heading").first(), heading);
        QCOMPARE(shown.named("paragraph").first(), paragraph);
        QCOMPARE(Shown::within(paragraph, "prose"), prose);
        QCOMPARE(shownText(prose), QStringLiteral("Growing text"));
    }

    // A patch of a streaming answer that brings many blocks at once makes a few of them before the
    // next frame, so no frame waits for them all; the view admits the rest over the next frames.
    void manyNewBlocksOfAStreamingAnswerComeOverTheNextFrames() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("Intro", true);
        QVERIFY(shown.show(false));
        std::string text = "Intro";
        for (int i = 1; i <= 300; ++i)
            text += "\n\nParagraph " + std::to_string(i);
        shown.document.setSource(text, true);
        QVERIFY(shown.document.holdsRows());
        QVERIFY(shown.named("paragraph").size() < 301);
        QTRY_COMPARE(shown.named("paragraph").size(), 301);
        QVERIFY(!shown.document.holdsRows());
        QCOMPARE(shownText(Shown::within(shown.named("paragraph").last(), "prose")),
                 QStringLiteral("Paragraph 300"));
    }

    // A list that grows while it streams keeps the rows it has drawn, code chips and all: the item
    // that grew shows its new text in place and a new item adds a row.
    void aStreamingListKeepsTheRowsItHasDrawn() {
        AppHarness app;
        Shown shown;
        shown.document.setSource("Intro\n\n1. read the summary\n2. compare it with `copy.json`\n3. wri",
                                 true);
        QVERIFY(shown.show(false));
        const QList<QQuickItem*> rows = shown.named("listRow");
        QCOMPARE(rows.size(), 3);
        QQuickItem* chip = Shown::within(rows[1], "codeChip");
        QVERIFY(chip);
        QQuickItem* growing = Shown::within(rows[2], "prose");
        QVERIFY(growing);

        shown.document.setSource("Intro\n\n1. read the summary\n2. compare it with `copy.json`\n3. write it",
                                 true);
        QCOMPARE(shown.named("listRow"), rows);
        QCOMPARE(Shown::within(rows[1], "codeChip"), chip);
        QCOMPARE(Shown::within(rows[2], "prose"), growing);
        QCOMPARE(shownText(growing), QStringLiteral("write it"));

        shown.document.setSource(
            "Intro\n\n1. read the summary\n2. compare it with `copy.json`\n3. write it\n4. check", true);
        const QList<QQuickItem*> grown = shown.named("listRow");
        QCOMPARE(grown.size(), 4);
        QCOMPARE(grown.mid(0, 3), rows);
        QCOMPARE(Shown::within(grown[3], "numberMarker")->property("text").toString(), QStringLiteral("4."));
        QCOMPARE(shownText(Shown::within(grown[3], "prose")), QStringLiteral("check"));
    }

    // A long answer's background parse landing at every point of its markdown view's life: while
    // the card holding the view is made a piece at a time (as a list makes the cards of its cache),
    // once it is complete, while the list lets it go and after. The view must never see its document
    // change under a delegate still being made or already let go.
    void aParseLandingAtAnyPointOfTheViewsLifeChangesNothingUnderIt_data() {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("the card stays") << false;
        QTest::newRow("the list lets the card go as the parse lands") << true;
    }
    void aParseLandingAtAnyPointOfTheViewsLifeChangesNothingUnderIt() {
        QFETCH(bool, letGo);
        AppHarness app;
        Life life;
        QVERIFY2(life.component->isReady(), qPrintable(life.component->errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(&life.window));
        // Each round lands the parse one incubation step later, until the card is complete first.
        bool landedAfterComplete = false;
        for (int landsAt = 0; !landedAfterComplete; ++landsAt) {
            MarkdownDocument document(life.background, life.main, life.clock);
            QQmlContext context(&life.engine);
            context.setContextProperty(QStringLiteral("shownDocument"), &document);
            // The card shows an earlier text; the parse of the new one lands as it is made.
            document.setSource(longAnswer(0), false);
            life.land();
            document.setSource(longAnswer(landsAt + 1), false);

            QQmlIncubator incubator(QQmlIncubator::Asynchronous);
            life.component->create(incubator, &context);
            for (int step = 0; step < landsAt && incubator.isLoading(); ++step)
                life.incubation.step();
            landedAfterComplete = incubator.isReady();
            life.land();
            while (incubator.isLoading())
                life.incubation.step();
            QVERIFY2(incubator.isReady(), qPrintable(QString::number(landsAt)));
            auto* root = qobject_cast<QQuickItem*>(incubator.object());
            root->setParentItem(life.window.contentItem());
            // Whenever the parse landed, the view comes to show the new text's blocks, every one.
            QTRY_COMPARE(document.index(0).data(MarkdownDocument::TextRole).toString(),
                         QStringLiteral("Step %1").arg(landsAt + 1));
            QTRY_COMPARE(blocksShown(root), document.rowCount());

            if (letGo) {
                // The list lets the card go; the next text's parse lands before the card is gone.
                root->setProperty("cards", 0);
                document.setSource(longAnswer(landsAt + 2), false);
                life.land();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QVERIFY(!firstNamed(root, QStringLiteral("card")));
            }
            delete root;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The same in a list view, which the scrollback is: at every step of the list's making (its card
    // made within it, a piece at a time) the list lets its card go or keeps it, and the parse lands.
    void aParseLandingAsTheListMakesOrLetsGoACardChangesNothingUnderIt_data() {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("the list keeps the card") << false;
        QTest::newRow("the list lets the card go as the parse lands") << true;
    }
    void aParseLandingAsTheListMakesOrLetsGoACardChangesNothingUnderIt() {
        QFETCH(bool, letGo);
        AppHarness app;
        Life life(listedCard);
        QVERIFY2(life.component->isReady(), qPrintable(life.component->errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(&life.window));
        bool landedAfterMade = false;
        for (int landsAt = 0; !landedAfterMade; ++landsAt) {
            QVERIFY2(landsAt < 1000, "the list is never made");
            MarkdownDocument document(life.background, life.main, life.clock);
            QQmlContext context(&life.engine);
            context.setContextProperty(QStringLiteral("shownDocument"), &document);
            document.setSource(longAnswer(0), false);
            life.land();
            document.setSource(longAnswer(landsAt + 1), false);

            EarlyIncubator incubator;
            life.component->create(incubator, &context);
            for (int step = 0; step < landsAt && incubator.isLoading(); ++step)
                life.incubation.step();
            landedAfterMade = incubator.isReady();
            // Before the first step the list is not made yet: the parse lands before it is.
            const bool letGone = letGo && incubator.made;
            if (letGone)
                incubator.made->setProperty("cards", 0);
            life.land();
            for (int step = 0; step < 100000 && incubator.isLoading(); ++step)
                life.incubation.step();
            QVERIFY2(incubator.isReady(), qPrintable(QString::number(landsAt)));
            std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem*>(incubator.object()));
            list->setParentItem(life.window.contentItem());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(document.index(0).data(MarkdownDocument::TextRole).toString(),
                     QStringLiteral("Step %1").arg(landsAt + 1));
            if (letGone) {
                QVERIFY(!firstNamed(list.get(), QStringLiteral("card")));
            } else {
                QTRY_VERIFY(firstNamed(list.get(), QStringLiteral("card")));
                QTRY_COMPARE(blocksShown(list.get()), document.rowCount());
            }
            list.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A 30 MB markdown answer streamed into the real main window under an X server, while a real key
    // that changes the screen (Ctrl+Shift+B, the composer's agent mode) is pressed every second
    // through the X server: the window takes every press, through the stream and after its end, and
    // of the thousands of blocks it shows makes only those near the view.
    void theWindowTakesEveryKeyAndMakesOnlyNearBlocksWhileA30MbAnswerStreams() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server for the real keys");
        QObject receiver;
        AppHarness app(shotSetup(receiver, "light"));
        app.manager->bootstrap();
        auto backend = std::make_shared<ScriptedBackend>();
        auto actor = app.manager->createSession((app.home.root() / "answered").string());
        QQmlApplicationEngine engine;
        bool ready = false;
        QQuickWindow* window = &showMainWindow(engine, app, [&] {
            app.core->router().configure(backend, nullptr);
            app.model->selectSession(QString::fromStdString(actor->id()));
            ready = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready, 30000);
        window->show();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY_WITH_TIMEOUT(app.model->boundSession() && app.model->boundSession()->id() == actor->id(),
                                 30000);
        QTest::qWait(1500);

        KeyAnswers keys;
        qApp->installEventFilter(&keys);
        auto reply = backend->liveReply();
        actor->submit("Explain the cache", {}, SubmitMode::auto_);
        const std::string text = markdownAnswer(30'000'000);
        std::atomic<bool> fed = false;
        std::jthread feeder([&, reply] {
            constexpr std::size_t delta = 64 * 1024;
            for (std::size_t at = 0; at < text.size(); at += delta) {
                reply->yield(SampleEvent::textDelta(text.substr(at, delta)));
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
            }
            reply->finish();
            fed = true;
        });
        // A press a second from the stream's start until five seconds after the answer has ended.
        std::atomic<bool> pressing = true;
        std::jthread presser([&] {
            while (pressing) {
                keys.send();
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(fed && actor->cachedSnapshot() && !actor->cachedSnapshot()->isRunning,
                                 300000);
        QTest::qWait(5000);
        pressing = false;
        presser.join();
        // A loaded machine may leave the window well behind the stream: a wedge, not a slow frame,
        // is what this wait is for.
        QTRY_VERIFY_WITH_TIMEOUT(keys.taken.size() == keys.sent.size(), 180000);
        // How long the window took is the benchmark's to judge (bench/app-markdown-answers): here
        // every press is answered, and what the window made follows the screen, not the answer.
        const auto longest = keys.longest();
        qInfo("%zu presses, the longest answered after %lld ms", keys.sent.size(), qint64(longest.count()));
        qApp->removeEventFilter(&keys);
        qsizetype rows = 0;
        qsizetype made = 0;
        for (QQuickItem* repeater : testkit::namedItems(window->contentItem(), "blocks")) {
            const int count = repeater->property("count").toInt();
            rows += count;
            for (int i = 0; i < count; ++i) {
                QQuickItem* block = nullptr;
                QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, block),
                                          Q_ARG(int, i));
                made += block && block->objectName() != QLatin1String("parkedBlock");
            }
        }
        qInfo("%lld of %lld blocks made", qint64(made), qint64(rows));
        QVERIFY2(rows > 2000 && made < 400,
                 qPrintable(QStringLiteral("%1 of %2 blocks made").arg(made).arg(rows)));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_markdownview, MarkdownViewTest)
#include "tst_markdownview.moc"
