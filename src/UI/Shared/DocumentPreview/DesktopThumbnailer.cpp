/*
 * Asks the desktop's thumbnailer over the session bus to draw a file, and reports to a callback
 * whether it did. `DesktopThumbnailer` owns a thread and posts each request to a
 * `DesktopThumbnailerSession` living there, so the session's state is touched on that thread alone
 * and needs no lock. A request passes two stages: a Queue call that returns a handle, then a wait
 * for a signal or a timer naming that handle. Signals can overtake the handle, so outcomes for
 * unknown handles are kept while a Queue call is open.
 */
#include "UI/Shared/DocumentPreview/DesktopThumbnailer.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QQmlEngine>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace kestrune {

namespace {

const QString service = QStringLiteral("org.freedesktop.thumbnails.Thumbnailer1");
const QString objectPath = QStringLiteral("/org/freedesktop/thumbnails/Thumbnailer1");
const QString interfaceName = QStringLiteral("org.freedesktop.thumbnails.Thumbnailer1");

} // namespace

// The thumbnailer's side of the session bus, living on `DesktopThumbnailer`'s thread.
class DesktopThumbnailerSession : public QObject {
    Q_OBJECT

  public:
    // The deadline for Queue never exceeds the timeout for drawing: with a timeout of 500 ms and a
    // deadline of 2 s, both become 500 ms.
    DesktopThumbnailerSession(std::chrono::milliseconds timeout, std::chrono::milliseconds queueDeadline)
        : timeout_(timeout), queueDeadline_(std::min(queueDeadline, timeout)) {}

    // Must run on the session's thread, since it blocks on the bus while looking for a thumbnailer
    // and creates children of this object.
    void request(const QString& uri, const QString& mimeType, const DesktopThumbnailer::Done& done) {
        if (closed_ || !thumbnailerAvailable()) {
            done(false);
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The signals are subscribed to before Queue is sent, or a quick answer could be missed.
        // The flag is set when all three connections succeed; otherwise the next request tries
        // again. The slot signatures must match the signals' argument types.
        if (!listening_) {
            listening_ = bus.connect(service, objectPath, interfaceName, QStringLiteral("Ready"), this,
                                     SLOT(ready(uint, QStringList))) &&
                         bus.connect(service, objectPath, interfaceName, QStringLiteral("Error"), this,
                                     SLOT(error(uint, QStringList, int, QString))) &&
                         bus.connect(service, objectPath, interfaceName, QStringLiteral("Finished"), this,
                                     SLOT(finished(uint)));
        }
        QDBusMessage queue =
            QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("Queue"));
        // The two lists run in parallel, one MIME type for each address. The last argument is
        // written as `uint` because D-Bus marshals by type and a plain `int` would change the
        // call's signature.
        queue << QStringList{uri} << QStringList{mimeType} << QStringLiteral("large")
              << QStringLiteral("default") << uint(0);
        // Counted before the call goes out, so that `settle` keeps outcomes arriving from now
        // until the reply.
        ++queueing_;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(queue, int(queueDeadline_.count())), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, done](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    --queueing_;
                    const QDBusPendingReply<uint> reply = *call;
                    // A handle that arrives after `close` would get a timer nobody waits for, so
                    // the request is answered at once.
                    if (reply.isError() || closed_) {
                        done(false);
                    } else {
                        track(reply.value(), done);
                    }
                    // With no Queue call open, no handle can still be claimed, so what remains
                    // belongs to other programs and is dropped.
                    if (queueing_ == 0) {
                        early_.clear();
                    }
                });
    }

    // Answers every tracked request with false and makes later ones fail at once.
    void close() {
        closed_ = true;
        // The handles are copied first because `settle` erases from `pending_`, which would
        // invalidate the loop's iterator.
        std::vector<uint> handles;
        for (const auto& [handle, pending] : pending_) {
            handles.push_back(handle);
        }
        for (uint handle : handles) {
            settle(handle, false);
        }
    }

  private slots:
    void ready(uint handle, const QStringList&) { settle(handle, true); }
    void error(uint handle, const QStringList&, int, const QString&) { settle(handle, false); }
    // Ready or Error came first for a file it drew or failed; a Finished alone means neither.
    void finished(uint handle) { settle(handle, false); }

  private:
    // A thumbnailer on the bus now, or one the bus starts when it is called.
    bool thumbnailerAvailable() {
        // Both checks below are blocking bus calls, which hold up this thread but not the callers
        // of `DesktopThumbnailer::request`.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return false;
        }
        if (bus.interface()->isServiceRegistered(service).value()) {
            return true;
        }
        const QDBusMessage activatable = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
        return activatable.type() == QDBusMessage::ReplyMessage && !activatable.arguments().isEmpty() &&
               activatable.arguments().first().toStringList().contains(service);
    }

    // Takes over a request once its handle is known: it is answered from `early_` if the outcome
    // came first, else it waits in `pending_`. If Ready for handle 7 came before the reply
    // carrying 7, `early_` holds 7 as true and `done(true)` runs here.
    void track(uint handle, const DesktopThumbnailer::Done& done) {
        if (const auto early = early_.find(handle); early != early_.end()) {
            const bool drawn = *early;
            early_.erase(early);
            done(drawn);
            return;
        }
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        connect(timer.get(), &QTimer::timeout, this, [this, handle] { settle(handle, false); });
        // The time starts at the handle, not at the request. With the default values, a request
        // can wait up to 2 s for Queue and then another 20 s for the drawing.
        timer->start(timeout_);
        pending_.emplace(handle, Pending{done, std::move(timer)});
    }

    // The single way out for tracked requests, reached from signals, the timer and `close`. The
    // first outcome wins, as the entry is gone when a second one comes.
    void settle(uint handle, bool drawn) {
        auto found = pending_.find(handle);
        if (found == pending_.end()) {
            // Another program's handle, or ours before its Queue call answered.
            if (queueing_ > 0 && !early_.contains(handle)) {
                // An outcome already kept is not overwritten: Ready followed by Finished must stay
                // true, though Finished reports false.
                early_.insert(handle, drawn);
            }
            return;
        }
        DesktopThumbnailer::Done done = std::move(found->second.done);
        // This may be running inside the timer's own timeout signal, so the timer is deleted later
        // from the event loop and not here.
        found->second.timeout.release()->deleteLater();
        // Erased before the callback runs, so that the callback never sees a half-settled entry.
        pending_.erase(found);
        done(drawn);
    }

    // A request whose handle is known, with the timer that gives up on it.
    struct Pending {
        DesktopThumbnailer::Done done;
        std::unique_ptr<QTimer> timeout;
    };

    std::chrono::milliseconds timeout_;
    // Queue only hands back a handle; the drawing is what may take long.
    std::chrono::milliseconds queueDeadline_;
    bool listening_ = false;
    bool closed_ = false;
    // Queue calls not yet answered with their handle.
    int queueing_ = 0;
    std::unordered_map<uint, Pending> pending_;
    // Outcomes that came before their handle did (the signals go to every listener on the bus).
    QHash<uint, bool> early_;
};

DesktopThumbnailer::DesktopThumbnailer(std::chrono::milliseconds timeout,
                                       std::chrono::milliseconds queueDeadline)
    : session_(new DesktopThumbnailerSession(timeout, queueDeadline)) {
    thread_.setObjectName(QStringLiteral("Desktop thumbnailer"));
    // The session has no parent, as an object with one cannot be moved to another thread. It is
    // deleted through the thread's `finished` signal for the same reason: it belongs to that
    // thread.
    session_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, session_, &QObject::deleteLater);
    thread_.start();
}

// Must not run on the thumbnailer's own thread, where the blocking call would wait for itself. A
// `Done` callback must therefore not release the last reference.
DesktopThumbnailer::~DesktopThumbnailer() {
    // Requests already handed over are answered before the thread goes.
    QMetaObject::invokeMethod(
        session_, [session = session_] { session->close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    // A `QThread` must have stopped before it is destroyed.
    thread_.wait();
}

void DesktopThumbnailer::request(const QString& uri, const QString& mimeType, Done done) {
    QMetaObject::invokeMethod(
        session_, [session = session_, uri, mimeType, done] { session->request(uri, mimeType, done); },
        Qt::QueuedConnection);
}

namespace {

// Ties the shared thumbnailer to the engine's lifetime as a child object. Others who hold the
// pointer can keep the thumbnailer alive longer.
class DesktopThumbnailerHolder : public QObject {
  public:
    DesktopThumbnailerHolder(QObject* parent, std::shared_ptr<DesktopThumbnailer> thumbnailer)
        : QObject(parent), thumbnailer(std::move(thumbnailer)) {
        setObjectName(QStringLiteral("kestrune.desktopThumbnailer"));
    }
    std::shared_ptr<DesktopThumbnailer> thumbnailer;
};

} // namespace

// Call on the engine's thread, since the first call adds a child to it.
std::shared_ptr<DesktopThumbnailer> DesktopThumbnailer::of(QQmlEngine* engine) {
    const QString name = QStringLiteral("kestrune.desktopThumbnailer");
    if (auto* holder = engine->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) {
        // The holder is found by name and cast unchecked, so no other direct child of the engine
        // may use this name.
        return static_cast<DesktopThumbnailerHolder*>(holder)->thumbnailer;
    }
    return (new DesktopThumbnailerHolder(engine, std::make_shared<DesktopThumbnailer>()))->thumbnailer;
}

} // namespace kestrune

#include "DesktopThumbnailer.moc"
