// The real program under an X server opening a stored session whose answer is a table of 5,000 rows,
// while a real F10 is pressed as it opens: the File menu opens under a generous hang guard, only the
// rows near the view are made (bounded by the screen, not by the table). It prints the GUI thread's CPU time
// and the time to show the table, when the File menu opened, and the resident memory.
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb kestrune-program-long-table
#include "App/AsTheProgram.hpp"
#include "App/VisibleItems.hpp"

#include "App/AppProgram.hpp"
#include "Support/ProcessMemory.hpp"
#include "support/StoredSession.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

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

// Whether a made text of the window reads `text` exactly.
bool showsText(QQuickWindow& window, const QString& text) {
    for (QQuickItem* prose : testkit::findItems(window.contentItem(), QStringLiteral("prose"))) {
        const auto* document = prose->property("textDocument").value<QQuickTextDocument*>();
        if (document && document->textDocument()->toPlainText() == text)
            return true;
    }
    return false;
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
        shoot(*main, model, "long-table");
        program.reset();
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramLongTable>(argc, argv);
}

#include "ProgramLongTable.moc"
