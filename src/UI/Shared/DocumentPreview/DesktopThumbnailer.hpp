#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

class QQmlEngine;

namespace kestrune {

class DesktopThumbnailerSession;

// Asks the desktop's thumbnailer (org.freedesktop.thumbnails.Thumbnailer1 on the session bus) to
// draw a file's large thumbnail into the desktop's cache. Its bus traffic runs on a thread of its
// own, so neither the GUI thread nor a worker ever waits for the bus or the thumbnailer.
class DesktopThumbnailer {
  public:
    // true: the thumbnailer reported the file drawn. false: no thumbnailer runs, it failed, it did not
    // take the request within `queueDeadline` (an activation that never claims its name) or did not
    // draw it within `timeout`.
    using Done = std::function<void(bool drawn)>;

    explicit DesktopThumbnailer(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                std::chrono::milliseconds queueDeadline = std::chrono::seconds(2));
    ~DesktopThumbnailer();
    DesktopThumbnailer(const DesktopThumbnailer&) = delete;
    DesktopThumbnailer& operator=(const DesktopThumbnailer&) = delete;

    // The one of `engine`'s views, made on first use; the engine keeps it until it goes.
    static std::shared_ptr<DesktopThumbnailer> of(QQmlEngine* engine);

    // Any thread. `done` runs once, on the thumbnailer's thread; requests made while this goes may get
    // no answer, so `done` must hold nothing that has to be given back.
    void request(const QString& uri, const QString& mimeType, Done done);

  private:
    QThread thread_;
    DesktopThumbnailerSession* session_;
};

} // namespace kestrune
