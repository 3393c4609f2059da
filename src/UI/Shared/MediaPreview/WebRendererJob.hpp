#pragma once

#include "UI/Shared/MediaPreview/WebRendererGeometry.hpp"
#include "UI/Shared/MediaPreview/WebRendererPage.hpp"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace kestrune {

// One snapshot on one page: load (when there is a page to load), start the drawing, wait for the
// page to be ready, measure, zoom to fit, mark and grab. Its completion runs exactly once, with the
// picture or with a null image for any failure: a failed load at any time, no picture by the
// deadline, which runs from the time whatever draws the page is up (has answered). The picture is taken from
// a frame the view shows with the job's mark (snapshotMarkScript), so neither a frame of the drawing before
// nor one of none yet is ever kept, however long the frames take on a busy machine. Work still pending after
// the finish ends without effect.
struct WebRenderJobSpec {
    // Loaded first when not empty.
    QString html;
    QUrl baseUrl;
    // Run in the page's world once it is loaded: a diagram's render call.
    QString startScript;
    // Ready when the title says so ("MERMAID_READY", or "MERMAID_ERROR", whose picture shows the
    // error); else ready once loaded.
    bool waitForTitle = false;
    // A grab that finds the mark not yet shown is asked again at the view's next frame, or after
    // this long at the latest.
    int retryMs = 100;
    SnapshotLimits limits;
    int deadlineMs = 18000;
};

class WebRendererJob : public QObject {
    Q_OBJECT

  public:
    using Completion = std::function<void(const QImage&)>;

    static constexpr auto readyTitle = "MERMAID_READY";
    static constexpr auto errorTitle = "MERMAID_ERROR";

    WebRendererJob(WebRendererPage& page, WebRenderJobSpec spec, Completion completion,
                   QObject* parent = nullptr);

    void start();
    bool finished() const { return finished_; }

  private:
    void startDeadline();
    void loaded(bool ok);
    void ready();
    void capture();
    void mark(const QRect& area);
    void grab();
    void finish(const QImage& picture);

    WebRendererPage& page_;
    WebRenderJobSpec spec_;
    Completion completion_;
    bool finished_ = false;
    bool started_ = false;
    bool deadlineRunning_ = false;
    bool waitingForTitle_ = false;
    bool capturing_ = false;
    // The mark asked for (0 before), where to grab once it shows, and whether a grab is in flight
    // or waits for the next frame.
    quint32 mark_ = 0;
    QRect area_;
    bool grabbing_ = false;
    bool grabOnFrame_ = false;
    QTimer* retry_ = nullptr;
    QList<QMetaObject::Connection> connections_;
};

} // namespace kestrune
