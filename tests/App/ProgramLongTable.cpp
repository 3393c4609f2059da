// The real program under an X server opening a stored session whose answer is a table of 5,000 rows,
// while a real F10 is pressed as it opens: the File menu opens under a generous hang guard, only the
// rows near the view are made (bounded by the screen, not by the table), and real Page Up, Up, Down,
// Page Down and End in the scrollback scroll through the table with the right rows in view. It prints the
// GUI thread's CPU time and the time to show the table, when the File menu opened, and the resident memory.
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb kestrune-program-long-table
#include "App/AsTheProgram.hpp"
#include "App/VisibleItems.hpp"

#include "App/AppProgram.hpp"
#include "Support/ProcessMemory.hpp"
#include "UI/Shared/MarkdownRichText/InlineContent.hpp"
#include "support/StoredSession.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

using namespace kestrune;

namespace {

constexpr int tableRows = 5000;
// Cells made for a screen of 900 px and the margins kept made around it: some 60 rows of 3.
constexpr int mostCellsMade = 600;
// A hang guard only: the File menu opens in a fraction of a second.
constexpr int menuGuardMs = 20000;

double guiCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

// A table cell's text as converted for showing.
QString cellText(QQuickItem* cell) {
    const auto content = cell ? cell->property("content").value<InlineContent>() : nullptr;
    return content ? QString::fromStdString(content->attributed.text) : QString();
}

QQuickItem* scrollback(QQuickWindow& window) {
    return testkit::findItems(window.contentItem(), QStringLiteral("scrollbackList")).value(0);
}

// The numbers of the table's rows the scrollback shows, top to bottom, read from their first cells;
// empty while a part of the view over the table's body shows no row or a row out of its place.
// Whether the list stands still over three frames in a row, each asked for and drawn: rows made as a
// scroll lands may still move it, later on a busy machine.
bool standsStill(QQuickWindow& window, QQuickItem& list) {
    const qreal at = list.property("contentY").toReal();
    for (int frame = 0; frame < 3; ++frame) {
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.update();
        if (!swapped.wait(10000) || list.property("contentY").toReal() != at)
            return false;
    }
    return true;
}

QList<int> rowsInView(QQuickWindow& window) {
    QQuickItem* list = scrollback(window);
    QQuickItem* body = testkit::findItems(window.contentItem(), QStringLiteral("tableBody")).value(0);
    if (!list || !body)
        return {};
    const QRectF view = body->mapRectFromItem(list, QRectF(0, 0, list->width(), list->height()))
                            .intersected(QRectF(0, 0, body->width(), body->height()));
    QList<QQuickItem*> made = testkit::namedItems(body, "tableRow");
    std::sort(made.begin(), made.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    QList<int> shown;
    qreal covered = view.top();
    for (QQuickItem* row : made) {
        if (row->y() + row->height() <= view.top() || row->y() >= view.bottom())
            continue;
        const int number = row->property("row").toInt() + 1;
        if (row->y() > covered + 0.5 ||
            cellText(testkit::namedItems(row, "bodyCell").value(0)) != QString::number(number))
            return {};
        covered = row->y() + row->height();
        shown.append(number);
    }
    return covered + 0.5 >= view.bottom() ? shown : QList<int>{};
}

// Whether a made cell of the window reads `text`.
bool showsText(QQuickWindow& window, const QString& text) {
    for (QQuickItem* cell : testkit::namedItems(window.contentItem(), "bodyCell")) {
        if (cellText(cell) == text)
            return true;
    }
    return false;
}

void pressKey(const char* key) {
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
}

long residentMiB() {
    return long(residentBytes() / (1024 * 1024));
}

int cellsMade(QQuickWindow& window) {
    return int(testkit::namedItems(window.contentItem(), "bodyCell").size());
}

// With KESTRUNE_TABLE_SHOTS naming a folder, the window is saved there light and dark, at the
// screen's size and at 800x600.
void shoot(QQuickWindow& window, AppModel& model, const QString& scene) {
    const QString folder = qEnvironmentVariable("KESTRUNE_TABLE_SHOTS");
    if (folder.isEmpty())
        return;
    for (const QSize size : {window.screen()->size(), QSize(800, 600)}) {
        window.resize(size);
        for (const auto scheme : {Enums::Appearance::Light, Enums::Appearance::Dark}) {
            model.setAppearance(scheme);
            QTest::qWait(800);
            window.grabWindow().save(
                QStringLiteral("%1/%2-%3-%4.png")
                    .arg(folder, scene, scheme == Enums::Appearance::Light ? "light" : "dark")
                    .arg(size.width()));
        }
    }
    model.setAppearance(Enums::Appearance::Light);
}

class ProgramLongTable : public QObject {
    Q_OBJECT

  private slots:
    void aLongTableOpensAtOnceMakesOnlyNearRowsAndTakesKeys() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server for the real keys");
        const QString id =
            testkit::storedSessionIn("project", "Long table", 1, testkit::answerOfTable(tableRows));

        std::unique_ptr<AppProgram> program;
        QQuickWindow* main = nullptr;
        QVERIFY(testkit::startShown(program, main));
        AppModel& model = program->model();
        QTRY_VERIFY_WITH_TIMEOUT(model.rows()->rowCount() == 1, 30000);
        QObject* fileMenu = main->findChild<QObject*>(QStringLiteral("fileMenu"));
        QVERIFY(fileMenu);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                      QString::number(main->winId())});
        QTRY_VERIFY(main->isActive());
        const long memoryBefore = residentMiB();

        QElapsedTimer opened;
        qint64 menuAfter = -1;
        // Noted on the first turn of the event loop that finds the menu open.
        QTimer menuWatch;
        menuWatch.setInterval(1);
        connect(&menuWatch, &QTimer::timeout, this, [&] {
            if (menuAfter < 0 && fileMenu->property("visible").toBool())
                menuAfter = opened.elapsed();
        });
        menuWatch.start();
        const double cpuBefore = guiCpuMs();
        opened.start();
        model.selectSession(id);
        // F10 as the session opens, sent from outside while the GUI thread works.
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F10")});
        // The session opens at its end: the table's last row.
        const QString lastRow = QString::number(tableRows);
        QTRY_VERIFY_WITH_TIMEOUT(showsText(*main, lastRow), 60000);
        const qint64 shownAfter = opened.elapsed();
        const double cpu = guiCpuMs() - cpuBefore;
        std::printf(
            "%d-row table shown after %lld ms, %.0f ms of the GUI thread's CPU; %d cells made; resident "
            "%ld MiB (%ld MiB before)\n",
            tableRows, shownAfter, cpu, cellsMade(*main), residentMiB(), memoryBefore);
        QVERIFY2(cellsMade(*main) <= mostCellsMade, qPrintable(QString::number(cellsMade(*main))));
        QTRY_VERIFY_WITH_TIMEOUT(menuAfter >= 0, menuGuardMs);
        menuWatch.stop();
        std::printf("F10 pressed as it opened: the File menu opened after %lld ms\n", menuAfter);

        QMetaObject::invokeMethod(fileMenu, "close");
        QTRY_VERIFY(!fileMenu->property("visible").toBool());

        // Clicked into, the scrollback scrolls through the table by real keys, drawing the rows in view.
        QTRY_VERIFY(rowsInView(*main).contains(tableRows));
        // With no account the sign-in sheet stands over the window: Escape continues offline.
        if (model.showAuthSheet()) {
            pressKey("Escape");
            QTRY_VERIFY(!model.showAuthSheet());
        }
        QQuickItem* list = scrollback(*main);
        const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("--window"),
                           QString::number(main->winId()), QString::number(int(middle.x())),
                           QString::number(int(middle.y())), QStringLiteral("click"), QStringLiteral("1")});
        // The session shows the table's end; a page up, a line up and down, a page up and down, then
        // the end.
        const QList<int> end = rowsInView(*main);
        pressKey("Prior");
        QTRY_VERIFY_WITH_TIMEOUT(!rowsInView(*main).isEmpty() && rowsInView(*main).last() < end.last(),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(standsStill(*main, *list), 60000);
        const QList<int> pageUp = rowsInView(*main);
        QVERIFY2(pageUp.last() >= end.first(),
                 qPrintable(QStringLiteral("%1 after %2").arg(pageUp.last()).arg(end.first())));
        const qreal before = list->property("contentY").toReal();
        pressKey("Up");
        QTRY_COMPARE(list->property("contentY").toReal(), before - 40);
        QTRY_VERIFY(!rowsInView(*main).isEmpty());
        pressKey("Down");
        QTRY_COMPARE(list->property("contentY").toReal(), before);
        QTRY_COMPARE(rowsInView(*main), pageUp);
        pressKey("Prior");
        QTRY_VERIFY_WITH_TIMEOUT(
            !rowsInView(*main).isEmpty() && rowsInView(*main).last() < pageUp.first() + 3, 10000);
        const QList<int> twoPagesUp = rowsInView(*main);
        pressKey("Next");
        QTRY_VERIFY_WITH_TIMEOUT(rowsInView(*main).value(0) > twoPagesUp.last() - 3, 10000);
        const QList<int> pageDown = rowsInView(*main);
        pressKey("End");
        QTRY_VERIFY_WITH_TIMEOUT(rowsInView(*main).contains(tableRows), 10000);
        std::printf("Page Up, Up, Down, Page Up, Page Down and End scrolled the table: rows %d-%d, %d-%d, "
                    "%d-%d, %d-%d\n",
                    end.first(), end.last(), pageUp.first(), pageUp.last(), twoPagesUp.first(),
                    twoPagesUp.last(), pageDown.first(), pageDown.last());
        shoot(*main, model, "long-table");
        program.reset();
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramLongTable>(argc, argv);
}

#include "ProgramLongTable.moc"
