#include "UI/Shared/MediaPreview/WebRendererJob.hpp"

#include <utility>

namespace kestrune {

namespace {

// Marks differ across jobs as well: a page reused for the next drawing still shows the last one's.
quint32 nextMark() {
    static quint32 marks = 0;
    return ++marks;
}

} // namespace

WebRendererJob::WebRendererJob(WebRendererPage& page, WebRenderJobSpec spec, Completion completion,
                               QObject* parent)
    : QObject(parent), page_(page), spec_(std::move(spec)), completion_(std::move(completion)),
      retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    retry_->setInterval(spec_.retryMs);
    connect(retry_, &QTimer::timeout, this, &WebRendererJob::grab);
}

void WebRendererJob::start() {
    connections_ << connect(&page_, &WebRendererPage::loadFinished, this, &WebRendererJob::loaded);
    connections_ << connect(&page_, &WebRendererPage::titleChanged, this, [this](const QString& title) {
        if (waitingForTitle_ && (title == QLatin1String(readyTitle) || title == QLatin1String(errorTitle))) {
            waitingForTitle_ = false;
            capture();
        } else if (mark_ != 0 && title == snapshotShownTitle(mark_)) {
            grab();
        }
    });
    connections_ << connect(&page_, &WebRendererPage::framePresented, this, [this] {
        if (std::exchange(grabOnFrame_, false))
            grab();
    });
    connections_ << connect(&page_, &WebRendererPage::cameUp, this, &WebRendererJob::startDeadline);
    if (spec_.html.isEmpty()) {
        ready();
    } else {
        page_.load(spec_.html, spec_.baseUrl);
    }
    if (page_.isUp())
        startDeadline();
}

// Not before: the engine's start on a busy machine is no part of a drawing's time.
void WebRendererJob::startDeadline() {
    if (std::exchange(deadlineRunning_, true))
        return;
    QTimer::singleShot(spec_.deadlineMs, this, [this] { finish({}); });
}

// A failed load ends the job whenever it comes, even while the job waits for its title or mark.
void WebRendererJob::loaded(bool ok) {
    if (finished_)
        return;
    if (!ok) {
        finish({});
        return;
    }
    if (!started_)
        ready();
}

void WebRendererJob::ready() {
    started_ = true;
    if (spec_.waitForTitle)
        waitingForTitle_ = true;
    if (!spec_.startScript.isEmpty())
        page_.run(spec_.startScript, WebRendererPage::World::page, [](const QVariant&) {});
    if (!spec_.waitForTitle)
        capture();
}

void WebRendererJob::capture() {
    if (finished_ || capturing_)
        return;
    capturing_ = true;
    const QPointer<WebRendererJob> self(this);
    page_.run(snapshotMeasureScript(), WebRendererPage::World::application, [self](const QVariant& measured) {
        if (!self || self->finished_)
            return;
        const SnapshotGeometry geometry = snapshotGeometry(measured, self->spec_.limits);
        // A page that zoomed its drawing itself has measured it at zoom 1 and shows it zoomed.
        if (geometry.zoom < 1 && !snapshotFittedByPage(measured)) {
            self->page_.run(snapshotZoomScript(geometry.zoom), WebRendererPage::World::application,
                            [self, area = geometry.picture](const QVariant&) {
                                if (self && !self->finished_)
                                    self->mark(area);
                            });
            return;
        }
        self->mark(geometry.picture);
    });
}

// The page sets the mark once the finished drawing is in a frame it has made, and says so in its
// title; the grab then waits for a frame the view shows with it.
void WebRendererJob::mark(const QRect& area) {
    area_ = area;
    mark_ = nextMark();
    page_.run(snapshotMarkScript(mark_), WebRendererPage::World::application, [](const QVariant&) {});
}

// A grab that finds the mark not yet shown took a frame made before it: never kept, it is asked
// again at the next frame the view presents (or at the retry interval, should none be told).
void WebRendererJob::grab() {
    if (finished_ || grabbing_)
        return;
    grabbing_ = true;
    grabOnFrame_ = false;
    retry_->stop();
    const QPointer<WebRendererJob> self(this);
    page_.grab(area_, snapshotMarkColour(mark_), [self](const QImage& picture) {
        if (!self || self->finished_)
            return;
        self->grabbing_ = false;
        if (!picture.isNull()) {
            self->finish(picture);
            return;
        }
        self->grabOnFrame_ = true;
        self->retry_->start();
    });
}

void WebRendererJob::finish(const QImage& picture) {
    if (finished_)
        return;
    finished_ = true;
    retry_->stop();
    for (const QMetaObject::Connection& connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    const Completion completion = std::move(completion_);
    completion_ = nullptr;
    completion(picture);
}

} // namespace kestrune
