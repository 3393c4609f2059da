// The real program on a throw-away home with stored sessions: it reads their rows as it starts,
// before any window exists, and the main window's first frame shows them in the sidebar.
#include "AsTheProgram.hpp"
#include "VisibleItems.hpp"

#include "App/AppProgram.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace kestrune;

namespace {

void storeSessions(const ZoriPaths& paths, int count) {
    SessionStore store([] { return std::string("zori-4.6"); }, paths);
    const std::string cwd = (paths.home() / "project").string();
    std::filesystem::create_directories(cwd);
    for (int i = 0; i < count; ++i) {
        SessionSummary summary = store.createSession(cwd, "zori-4.6");
        summary.generatedTitle = "Stored session " + std::to_string(i);
        store.saveSummary(summary);
    }
}

class ProgramStart : public QObject {
    Q_OBJECT

  private slots:
    void theFirstFrameShowsTheStoredRows() {
        storeSessions(ZoriPaths::fromEnvironment(), 3);
        auto program = AppProgram::start(qApp);
        QVERIFY(program);
        // No window yet: the start-up runs all the same.
        QTRY_COMPARE_WITH_TIMEOUT(program->model().rows()->rowCount(), 3, 30000);

        program->showMainWindow();
        auto* main = qobject_cast<QQuickWindow*>(program->engine().rootObjects().value(0));
        QVERIFY(main);
        int rowsAtFirstFrame = -1;
        QObject::connect(main, &QQuickWindow::frameSwapped, main, [&] {
            if (rowsAtFirstFrame < 0) {
                rowsAtFirstFrame = testkit::findItems(main->contentItem(), "sessionRow").size();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(rowsAtFirstFrame >= 0, 30000);
        QCOMPARE(rowsAtFirstFrame, 3);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramStart>(argc, argv);
}

#include "ProgramStart.moc"
