#pragma once

#include "UI/Shared/MediaPreview/WebRendererGeometry.hpp"
#include "UI/Shared/MediaPreview/WebRendererPage.hpp"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>

namespace kestrune {

// One snapshot on one page: load (when there is a page to load), start the drawing, wait for the
// page to be ready, measure, zoom to fit and grab. Its completion runs exactly once, with the
// picture or with a null image for any failure: a failed load at any time, no signal by the
// deadline, a grab that gives nothing. Work still pending after the finish ends without effect.
struct WebRenderJobSpec {
    // Loaded first when not empty.
    QString html;
    QUrl baseUrl;
    // Run in the page's world once it is loaded: a diagram's render call.
    QString startScript;
    // Ready when the title says so ("MERMAID_READY", or "MERMAID_ERROR", whose picture shows the
    // error); else ready `settleMs` after the load.
    bool waitForTitle = false;
    int settleMs = 450;
    // The longest wait, after the measure (four times as long after a zoom made here), for the view
    // to present a frame of the finished drawing before the grab.
    int frameWaitMs = 60;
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
    void loaded(bool ok);
    void ready();
    void capture();
    void grabAfterFrame(const QRect& area, int waitMs);
    void grab(const QRect& area);
    void finish(const QImage& picture);

    WebRendererPage& page_;
    WebRenderJobSpec spec_;
    Completion completion_;
    bool finished_ = false;
    bool started_ = false;
    bool waitingForTitle_ = false;
    bool capturing_ = false;
    int framesSinceCapture_ = 0;
    // Where to grab at the next presented frame; invalid when no grab waits.
    QRect grabOnFrame_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace kestrune
