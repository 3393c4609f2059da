// The first open of a stored session in a fresh start of the real program, for bench/app-first-open:
//   FirstOpenFigures <title> [cold]
// starts the program on the agent home the environment names (its services, workers, model and main
// window, built as the program builds them), waits until its window has drawn and its rows are
// read, lets the start-up settle, then selects the session of that title as a click on its row does.
// With `cold`, the files under the home ($HOME: the agent home and the program's data) are first
// taken out of the page cache, so the open reads them from the disk. Prints, in milliseconds from the
// selection: the swap of the first frame whose scrollback stands at its end with a screenful of cards
// (shown_ms), the session bound (bound_ms), the GUI thread's CPU time from the selection to that frame
// (gui_cpu_ms); and how many frames after it, until the list's content kept its height for a second, found
// the list away from its end (off_end). Quits as the program does, so the session cache it writes is there
// for the next start.
#include "App/AppProgram.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Figures.hpp"
#include "PageCache.hpp"
#include "ProgramApplication.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

constexpr int windowWidth = 1280;
constexpr int windowHeight = 840;
// The list is at its end while at most this much of its content lies below its view.
constexpr double atEndWithin = 96;
// What the start-up is given to settle before the selection.
constexpr int startupSettleMs = 2000;

QString rowWithTitle(AppModel& model, const QString& title) {
    QAbstractItemModel* rows = model.rows();
    const QHash<int, QByteArray> roles = rows->roleNames();
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->index(row, 0).data(roles.key("title", -1)).toString() == title)
            return rows->index(row, 0).data(roles.key("id", -1)).toString();
    }
    return {};
}

// Watches the frames after the selection. Whether a frame shows the end is judged as it is
// synchronised (the GUI thread's items stand still then, whichever render loop runs) and timed as
// it is swapped.
class OpenWatch : public QObject {
  public:
    OpenWatch(QQuickWindow& window, AppModel& model, QString sessionId)
        : window_(window), model_(model), sessionId_(std::move(sessionId)) {
        connect(&window, &QQuickWindow::beforeSynchronizing, this, &OpenWatch::judge, Qt::DirectConnection);
        connect(&window, &QQuickWindow::frameSwapped, this, &OpenWatch::swapped, Qt::DirectConnection);
        auto* bound = new QTimer(this);
        connect(bound, &QTimer::timeout, this, [this, bound] {
            if (model_.boundSession() && model_.boundSession()->id() == sessionId_.toStdString()) {
                boundMs_ = milliseconds(Stopwatch::now() - selected_);
                bound->stop();
            }
        });
        bound->start(5);
        auto* settle = new QTimer(this);
        connect(settle, &QTimer::timeout, this, &OpenWatch::checkSettled);
        settle->start(20);
        startCpu_ = threadCpuMs();
        selected_ = Stopwatch::now();
        model_.selectSession(sessionId_);
    }

  private:
    QQuickItem* list() const { return window_.findChild<QQuickItem*>(QStringLiteral("scrollbackList")); }

    void judge() {
        QQuickItem* view = list();
        if (!view || !view->isVisible() || view->property("count").toInt() == 0) {
            frameAtEnd_ = false;
            return;
        }
        const double content = view->property("contentHeight").toDouble();
        const double below = view->property("originY").toDouble() + content +
                             view->property("bottomMargin").toDouble() -
                             view->property("contentY").toDouble() - view->height();
        frameAtEnd_ = below <= atEndWithin && content >= view->height();
        if (content != contentHeight_) {
            contentHeight_ = content;
            heightSince_ = Stopwatch::now();
        }
        if (!frameAtEnd_ && shownMs_)
            ++offEnd_;
        if (frameAtEnd_ && !shownMs_)
            cpuAtShown_ = threadCpuMs() - startCpu_;
    }

    void swapped() {
        if (frameAtEnd_ && !shownAt_.load())
            shownAt_ = (Stopwatch::now() - selected_).count();
    }

    void checkSettled() {
        if (!shownMs_ && shownAt_.load())
            shownMs_ = milliseconds(Stopwatch::duration(shownAt_.load()));
        const bool settled =
            shownMs_ && boundMs_ && Stopwatch::now() - heightSince_ >= std::chrono::seconds(1);
        if (!settled && Stopwatch::now() - selected_ < std::chrono::minutes(2))
            return;
        std::printf("shown_ms %.0f\nbound_ms %.0f\ngui_cpu_ms %.0f\noff_end %d\n", shownMs_.value_or(-1),
                    boundMs_.value_or(-1), cpuAtShown_, offEnd_);
        std::fflush(stdout);
        QCoreApplication::exit(settled ? 0 : 1);
    }

    QQuickWindow& window_;
    AppModel& model_;
    QString sessionId_;
    Stopwatch::time_point selected_;
    double startCpu_ = 0;
    double cpuAtShown_ = -1;
    bool frameAtEnd_ = false;
    std::atomic<Stopwatch::rep> shownAt_{0};
    std::optional<double> shownMs_;
    std::optional<double> boundMs_;
    double contentHeight_ = -1;
    Stopwatch::time_point heightSince_ = Stopwatch::now();
    int offEnd_ = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || (argc == 3 && std::string(argv[2]) != "cold") || argc > 3) {
        std::fprintf(stderr, "usage: %s <title> [cold]\n", argv[0]);
        return 2;
    }
    const QString title = QString::fromUtf8(argv[1]);
    if (argc == 3) {
        if (const char* home = std::getenv("HOME"))
            dropFromPageCache(home);
    }
    ProgramApplication app(argc, argv);
    auto program = AppProgram::start(&app);
    QQuickWindow* window = program ? shownMainWindow(*program, {windowWidth, windowHeight}) : nullptr;
    if (!window)
        return 1;
    AppModel& model = program->model();
    std::unique_ptr<OpenWatch> watch;
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!window->isExposed() || !model.isReady())
            return;
        const QString id = rowWithTitle(model, title);
        if (id.isEmpty())
            return;
        ready.stop();
        QTimer::singleShot(startupSettleMs, window,
                           [&, id] { watch = std::make_unique<OpenWatch>(*window, model, id); });
    });
    ready.start(20);
    QTimer::singleShot(180'000, &app, [] {
        std::fprintf(stderr, "timed out\n");
        QCoreApplication::exit(1);
    });
    const int status = app.exec();
    watch.reset();
    return status;
}
