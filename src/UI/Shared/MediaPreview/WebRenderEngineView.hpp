#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>
#include <memory>

class QQuickWindow;
class QWebEngineView;

namespace kestrune {

// The browser engine's side of the web render helper. Everything is called, and calls back, on the
// helper's GUI thread.

// Lets a page load itself (a document handed over as text arrives as a data: address) and the
// diagram library; anything else a drawing names, near or far, is refused.
class WebRenderRequestGuard : public QWebEngineUrlRequestInterceptor {
  public:
    explicit WebRenderRequestGuard(QUrl library) : library_(std::move(library)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    QUrl library_;
};

// One off-the-record profile whose requests are refused but for the page itself and `library`.
// It outlives its views.
class WebRenderEngineProfile {
  public:
    explicit WebRenderEngineProfile(const QUrl& library);
    QWebEngineProfile& profile() { return profile_; }

  private:
    // Outlives the profile that asks it.
    WebRenderRequestGuard guard_;
    QWebEngineProfile profile_;
};

// What a view is made with: its size (it never grows), whether the page may run script, and the
// library to inject at document creation (none when empty).
struct WebRenderViewSpec {
    QSize size;
    bool scripts = false;
    QString libraryScript;
};

// One hidden view: it paints (translucent, on a transparent page) without ever reaching the screen.
class WebRenderEngineView {
  public:
    struct Events {
        std::function<void(bool ok)> loadFinished;
        std::function<void(const QString& title)> titleChanged;
        // The view has drawn a new frame of the page, so a grab from now on shows it.
        std::function<void()> framePresented;
    };

    WebRenderEngineView(WebRenderEngineProfile& profile, const WebRenderViewSpec& spec, Events events);
    ~WebRenderEngineView();

    void load(const QString& html, const QUrl& baseUrl);
    void run(const QString& script, bool applicationWorld, std::function<void(const QVariant&)> result);
    // The pixels in `area` of the frame shown, if it shows `mark` (snapshotMarkScript); else null.
    QImage grab(const QRect& area, const QColor& mark);
    void stop();

  private:
    void watchFrames();

    Events events_;
    std::unique_ptr<QWebEngineView> view_;
    QPointer<QQuickWindow> watched_;
    QMetaObject::Connection frames_;
};

} // namespace kestrune
