#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtPlugin>

#include <functional>
#include <memory>

namespace kestrune {

// The browser engine's side of the renderer, built as a plugin that is loaded at the first render,
// so the program neither links nor maps the engine before then. Plain interfaces over Qt's own
// types: nothing of the renderer's classes crosses into the plugin, nor the plugin's out of it.
// Everything is called, and calls back, on the GUI thread.

// One hidden view: it paints (translucent, on a transparent page) without ever reaching the screen.
class WebRenderView {
  public:
    struct Events {
        std::function<void(bool ok)> loadFinished;
        std::function<void(const QString& title)> titleChanged;
        // The view has drawn a new frame of the page, so a grab from now on shows it.
        std::function<void()> framePresented;
    };

    virtual ~WebRenderView() = default;

    virtual void load(const QString& html, const QUrl& baseUrl) = 0;
    virtual void run(const QString& script, bool applicationWorld,
                     std::function<void(const QVariant&)> result) = 0;
    virtual QImage grab(const QRect& area) = 0;
    virtual void stop() = 0;
};

// What a view is made with: its size (it never grows), whether the page may run script, and the
// library to inject at document creation (none when empty).
struct WebRenderViewSpec {
    QSize size;
    bool scripts = false;
    QString libraryScript;
};

// One off-the-record profile whose requests are refused but for the page itself and `library`.
// It outlives its views.
class WebRenderProfile {
  public:
    virtual ~WebRenderProfile() = default;
    virtual std::unique_ptr<WebRenderView> makeView(const WebRenderViewSpec& spec,
                                                    WebRenderView::Events events) = 0;
};

// The plugin's root object.
class WebRenderBackend {
  public:
    virtual ~WebRenderBackend() = default;
    virtual std::unique_ptr<WebRenderProfile> makeProfile(const QUrl& library) = 0;
};

} // namespace kestrune

#define KestruneWebRenderBackend_iid "org.kestrune.WebRenderBackend/1"
Q_DECLARE_INTERFACE(kestrune::WebRenderBackend, KestruneWebRenderBackend_iid)
