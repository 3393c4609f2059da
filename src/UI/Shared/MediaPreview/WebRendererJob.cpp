#include "UI/Shared/MediaPreview/WebRendererJob.hpp"

#include <QTimer>

#include <utility>

namespace kestrune {

WebRendererJob::WebRendererJob(WebRendererPage& page, WebRenderJobSpec spec, Completion completion,
                               QObject* parent)
    : QObject(parent), page_(page), spec_(std::move(spec)), completion_(std::move(completion)) {}

void WebRendererJob::start() {
    QTimer::singleShot(spec_.deadlineMs, this, [this] { finish({}); });
    connections_ << connect(&page_, &WebRendererPage::loadFinished, this, &WebRendererJob::loaded);
    connections_ << connect(&page_, &WebRendererPage::titleChanged, this, [this](const QString& title) {
        if (waitingForTitle_ && (title == QLatin1String(readyTitle) || title == QLatin1String(errorTitle))) {
            waitingForTitle_ = false;
            capture();
        }
    });
    connections_ << connect(&page_, &WebRendererPage::framePresented, this, [this] {
        ++framesSinceCapture_;
        if (grabOnFrame_.isValid())
            grab(std::exchange(grabOnFrame_, QRect()));
    });
    if (spec_.html.isEmpty()) {
        ready();
    } else {
        page_.load(spec_.html, spec_.baseUrl);
    }
}

// A failed load ends the job whenever it comes, even while the job waits for its settle or title.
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
        QTimer::singleShot(spec_.settleMs, this, &WebRendererJob::capture);
}

// The page announces the end after its drawing is in a frame it has already made; the view shows
// that frame once the engine presents it, so the grab waits `frameWaitMs` and for a frame presented
// after the announcement (or after a zoom made here).
void WebRendererJob::capture() {
    if (finished_ || capturing_)
        return;
    capturing_ = true;
    framesSinceCapture_ = 0;
    const QPointer<WebRendererJob> self(this);
    page_.run(snapshotMeasureScript(), WebRendererPage::World::application, [self](const QVariant& measured) {
        if (!self || self->finished_)
            return;
        const SnapshotGeometry geometry = snapshotGeometry(measured, self->spec_.limits);
        // A page that zoomed its drawing itself announced the zoomed frame; a zoom made here
        // repaints the whole drawing, which takes longer to reach the view.
        if (geometry.zoom < 1 && !snapshotFittedByPage(measured)) {
            self->page_.run(snapshotZoomScript(geometry.zoom), WebRendererPage::World::application,
                            [self, area = geometry.picture](const QVariant&) {
                                if (!self || self->finished_)
                                    return;
                                self->framesSinceCapture_ = 0;
                                self->grabAfterFrame(area, 4 * self->spec_.frameWaitMs);
                            });
            return;
        }
        self->grabAfterFrame(geometry.picture, self->spec_.frameWaitMs);
    });
}

void WebRendererJob::grabAfterFrame(const QRect& area, int waitMs) {
    // A frame presented soon after the announcement can still be one the engine made before it (the
    // previous drawing, or none yet): the grab waits the settle first, then for a frame presented
    // since the announcement if none came, for at most the settle again.
    QTimer::singleShot(waitMs, this, [this, area, waitMs] {
        if (finished_)
            return;
        if (framesSinceCapture_ > 0) {
            grab(area);
            return;
        }
        grabOnFrame_ = area;
        QTimer::singleShot(waitMs, this, [this] {
            if (grabOnFrame_.isValid())
                grab(std::exchange(grabOnFrame_, QRect()));
        });
    });
}

void WebRendererJob::grab(const QRect& area) {
    if (finished_)
        return;
    const QPointer<WebRendererJob> self(this);
    page_.grab(area, [self](const QImage& picture) {
        if (self)
            self->finish(picture);
    });
}

void WebRendererJob::finish(const QImage& picture) {
    if (finished_)
        return;
    finished_ = true;
    for (const QMetaObject::Connection& connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    const Completion completion = std::move(completion_);
    completion_ = nullptr;
    completion(picture);
}

} // namespace kestrune
