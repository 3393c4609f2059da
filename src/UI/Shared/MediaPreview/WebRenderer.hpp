#pragma once

#include "UI/Shared/MediaPreview/WebRendererCache.hpp"
#include "UI/Shared/MediaPreview/WebRendererJob.hpp"
#include "UI/Shared/MediaPreview/WebRendererPage.hpp"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kestrune {

// How long a render may take in all once the engine is up, and how often a grab that found the
// drawing not yet shown is asked again when the view tells of no new frame.
struct WebRendererTiming {
    int deadlineMs = 18000;
    int retryMs = 100;
};

// Turns SVG sources and mermaid diagrams into pictures on hidden browser pages, one job at a time
// per kind, on the GUI thread (the drawing itself runs in the engine's processes). Requests for a
// key being drawn join that render; pictures are cached, failures are not. Nothing of the browser
// engine exists before the first request.
class WebRenderer : public QObject {
    Q_OBJECT

  public:
    enum class Lane { svg, mermaid };
    using Done = std::function<void(const QImage&)>;
    // Makes a lane's page at its first job; the renderer owns it.
    using PageFactory = std::function<WebRendererPage*(Lane lane, QObject* parent)>;

    using Timing = WebRendererTiming;

    explicit WebRenderer(PageFactory factory, Timing timing = Timing(), QObject* parent = nullptr);
    ~WebRenderer() override;

    // A renderer on the browser engine, owned by `parent` and taken down as the application quits,
    // while it still runs: its pages go before the engine's profile.
    static WebRenderer* onBrowserEngine(QObject* parent);

    // The picture of an SVG source; `done` runs once, at once when cached, and never once
    // `receiver` is gone. A null image means it could not be drawn.
    void svgImage(const QString& source, QObject* receiver, Done done);
    // The picture of a diagram in the light or dark theme; a blank source, or one longer than
    // 79,999 characters after trimming, gives a null image at once.
    void mermaidImage(const QString& source, bool dark, QObject* receiver, Done done);

    const WebRendererCache& svgCache() const { return svgCache_; }
    const WebRendererCache& mermaidCache() const { return mermaidCache_; }
    // A lane's page once made, for reading back what it holds.
    WebRendererPage* page(Lane lane) const;
    // Why the lane's renders all fail in this run (its page's `unavailableReason`); empty otherwise.
    QString unavailableReason(Lane lane) const;

  private:
    struct Waiter {
        QPointer<QObject> receiver;
        bool guarded = false;
        Done done;
    };
    struct Queued {
        QString key;
        WebRenderJobSpec spec;
        // Asked again after the page's content went during its first try.
        bool retry = false;
    };
    struct LaneState {
        WebRendererPage* page = nullptr;
        std::deque<Queued> queue;
        QPointer<WebRendererJob> running;
        // The running job as it was asked, and whether the page's content went while it ran.
        Queued current;
        bool lostWhileRunning = false;
        // The diagram lane's page keeps its library loaded between renders.
        bool shellLoaded = false;
    };

    void request(Lane lane, const QString& key, WebRenderJobSpec spec, QObject* receiver, Done done);
    void pump(Lane lane);
    void finished(Lane lane, const QString& key, const QImage& picture);
    LaneState& state(Lane lane) { return lane == Lane::svg ? svg_ : mermaid_; }
    WebRendererCache& cache(Lane lane) { return lane == Lane::svg ? svgCache_ : mermaidCache_; }

    PageFactory factory_;
    Timing timing_;
    LaneState svg_;
    LaneState mermaid_;
    WebRendererCache svgCache_{48, 64LL << 20};
    WebRendererCache mermaidCache_{64, 64LL << 20};
    QHash<QString, std::vector<Waiter>> waiting_;
};

} // namespace kestrune
