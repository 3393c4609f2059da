/*
 * Runs one speech-to-text session over a WebSocket. Sockets live on one shared thread, and public
 * calls post their socket work there, so it runs in the order it was posted. A connect is answered
 * with the session once the ready frame arrives; events that come before consumeEvents are
 * buffered and handed over first. The mutex guards the state flags, the handler and the connect
 * callback, which other threads also reach. An ended stream yields no new events, and close() ends
 * it without reporting one.
 */
#include "ZoriSttSession.hpp"

#include "Model/Vendor/ClientIdentity.hpp"
#include "SttWire.hpp"
#include "Support/Clock.hpp"
#include "ZoriSttURL.hpp"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <mutex>

namespace kestrune {

namespace {

// The thread every session's socket lives on, with an object there to post work to. Stopped when
// the application object goes.
struct SttThread {
    QThread thread;
    QObject anchor;
};

SttThread*& sharedThread() {
    static SttThread* shared = nullptr;
    return shared;
}

// The thread must have finished before the delete, since destroying a running QThread aborts the
// program.
void stopSttThread() {
    SttThread*& shared = sharedThread();
    if (shared != nullptr) {
        shared->thread.quit();
        shared->thread.wait();
        delete shared;
        shared = nullptr;
    }
}

// The first caller creates the thread, and call_once makes callers that race with it wait until it
// is running. The anchor is moved there so that work queued on it runs on that thread.
QObject* sttAnchor() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto* made = new SttThread;
        made->thread.setObjectName(QStringLiteral("stt"));
        made->anchor.moveToThread(&made->thread);
        made->thread.start();
        sharedThread() = made;
        qAddPostRoutine(stopSttThread);
    });
    return &sharedThread()->anchor;
}

// Queued even when the caller is already on the thread, so work runs after what was posted before
// it and never inside the call that posts it.
void postToSttThread(std::function<void()> work) {
    QMetaObject::invokeMethod(sttAnchor(), std::move(work), Qt::QueuedConnection);
}

// Ignores case, as HTTP header names do. The first match wins, and no match gives a null value.
QByteArray headerValue(const std::vector<HttpHeader>& headers, const char* name) {
    for (const auto& header : headers) {
        if (QByteArray::fromStdString(header.name).compare(name, Qt::CaseInsensitive) == 0) {
            return QByteArray::fromStdString(header.value);
        }
    }
    return {};
}

} // namespace

ZoriSttSession::ZoriSttSession(Options options) : options_(std::move(options)) {}

ZoriSttSession::~ZoriSttSession() {
    if (readyTimer_) {
        readyTimer_->cancel();
    }
    if (openingTimer_) {
        openingTimer_->cancel();
    }
    if (socket_) {
        // The last reference may go on another thread, so the deletion is left to the socket's own
        // event loop.
        socket_->deleteLater();
    }
}

// Starts a session and returns a function that cancels it. If no URL can be built, `done` runs
// before this returns and the cancel function does nothing.
std::function<void()> ZoriSttSession::connect(const SttConnectRequest& request, const Options& options,
                                              SttConnectDone done) {
    QUrl url;
    try {
        url = ZoriSttURL::make(request.apiBase, request.sampleRate, request.languageSetting, true,
                               sttwire::endpointingValue);
    } catch (const ZoriSttError& error) {
        done(nullptr, error);
        return [] {};
    }
    // A shared_ptr must own the session before open() runs, because open() calls
    // shared_from_this().
    std::shared_ptr<ZoriSttSession> session(new ZoriSttSession(options));
    session->connectDone_ = std::move(done);
    session->open(url, request.token);
    // The weak reference keeps an unused cancel function from holding the session alive. The
    // callback is cleared before the close, so a cancelled connect is not answered afterwards.
    return [weak = std::weak_ptr<ZoriSttSession>(session)] {
        if (auto session = weak.lock()) {
            {
                std::lock_guard lock(session->mutex_);
                session->connectDone_ = nullptr;
            }
            session->close();
        }
    };
}

SttConnector ZoriSttSession::connector(Options options) {
    return [options = std::move(options)](const SttConnectRequest& request, SttConnectDone done) {
        return connect(request, options, std::move(done));
    };
}

// Starts both timers, then builds and opens the socket on its own thread. A socket that fails
// before the ready frame ends the stream but does not answer the connect; the ready timer does
// that.
void ZoriSttSession::open(const QUrl& url, const std::string& token) {
    // The wait holds the session until it ends, so a socket that fails meanwhile still gets its answer.
    readyTimer_ = options_.clock->schedule(readyTimeout, [self = shared_from_this()] {
        if (!self->isReady()) {
            self->close();
            self->answerConnect(
                ZoriSttError::connectFailed(QStringLiteral("Timed out waiting for transcript.created")));
        }
    });
    // Aborts a socket that has not connected in time and leaves a connected one alone. The state
    // is read on the socket's thread.
    openingTimer_ = options_.clock->schedule(openingTimeout, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->onSocketThread([](QWebSocket& socket) {
                if (socket.state() != QAbstractSocket::ConnectedState) {
                    socket.abort();
                }
            });
        }
    });
    postToSttThread([self = shared_from_this(), url, token] {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        const auto identity = clientIdentityHeaders();
        request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(token));
        for (const char* name : {"x-zori-client-identifier", "User-Agent", "x-zori-client-version"}) {
            request.setRawHeader(name, headerValue(identity, name));
        }
        auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
        // The given authorities replace the default ones for this socket; with none given, the
        // default TLS configuration stays.
        if (!self->options_.authorities.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(self->options_.authorities);
            socket->setSslConfiguration(tls);
        }
        // The socket's handlers hold the session, as a receive loop would: a session let go without a
        // close lives until its socket ends.
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [self](const QString& text) { self->handleFrame(text.toUtf8()); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                         [self](const QByteArray& data) { self->handleFrame(data); });
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                         [self, socket] {
                             self->receiveFailed(socket->errorString());
                             socket->deleteLater();
                         });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [self, socket] {
            self->receiveFailed(socket->closeReason().isEmpty() ? QStringLiteral("STT connection closed.")
                                                                : socket->closeReason());
            socket->deleteLater();
        });
        bool closed = false;
        {
            // close() may have run before this work reached the thread. The socket is then
            // discarded unopened; otherwise it is stored where the work queued by a later close()
            // finds it.
            std::lock_guard lock(self->mutex_);
            closed = self->ended_;
            if (!closed) {
                self->socket_ = socket;
            }
        }
        if (closed) {
            socket->deleteLater();
            return;
        }
        // Opened last, once the handlers are connected and the socket is stored, so no early
        // signal is missed.
        socket->open(request);
    });
}

void ZoriSttSession::onSocketThread(std::function<void(QWebSocket&)> work) {
    postToSttThread([self = shared_from_this(), work = std::move(work)] {
        if (self->socket_) {
            work(*self->socket_);
        }
    });
}

// Runs on the socket's thread for text and binary frames alike; a frame that does not decode is
// skipped and the session goes on.
void ZoriSttSession::handleFrame(const QByteArray& frame) {
    const auto event = decodeSttFrame(std::string_view(frame.constData(), std::size_t(frame.size())));
    if (!event) {
        return;
    }
    switch (event->kind) {
    case ZoriSttEvent::Kind::ready: {
        std::lock_guard lock(mutex_);
        // Set before the connect is answered, so that audio sent from within that answer is
        // accepted.
        ready_ = true;
    }
        if (readyTimer_) {
            readyTimer_->cancel();
        }
        yield(*event);
        answerConnect(std::nullopt);
        break;
    case ZoriSttEvent::Kind::done:
        yield(*event);
        // Ending the stream here makes receiveFailed() ignore the disconnect that follows a
        // completed transcript.
        endStream();
        break;
    case ZoriSttEvent::Kind::partial:
    case ZoriSttEvent::Kind::error:
        yield(*event);
        break;
    }
}

// Reports the end of the socket as one error event. An error signal followed by a disconnect
// yields a single event, because the first call ends the stream.
void ZoriSttSession::receiveFailed(const QString& reason) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
    }
    yield({ZoriSttEvent::Kind::error, reason.toStdString(), false, false});
    endStream();
}

// The handler is copied under the lock but runs outside it, so it may call back into the session,
// for instance to close it.
void ZoriSttSession::yield(const ZoriSttEvent& event) {
    std::function<void(const ZoriSttEvent&)> handler;
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
        handler = handler_;
    }
    if (handler) {
        handler(event);
    } else {
        // Needs no lock: the buffer is touched only on the socket's thread, here and in
        // consumeEvents().
        buffered_.push_back(event);
    }
}

void ZoriSttSession::endStream() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    handler_ = nullptr;
}

// Drains the buffer and installs the handler in one piece of work on the socket's thread, so no
// frame can slip in between or overtake older events. Events buffered before the stream ended are
// still delivered.
void ZoriSttSession::consumeEvents(std::function<void(const ZoriSttEvent&)> handler) {
    postToSttThread([self = shared_from_this(), handler = std::move(handler)] {
        {
            std::lock_guard lock(self->mutex_);
            if (self->ended_ && self->buffered_.empty()) {
                return;
            }
        }
        while (!self->buffered_.empty()) {
            handler(self->buffered_.front());
            self->buffered_.pop_front();
        }
        std::lock_guard lock(self->mutex_);
        // Checked again because the handler may have closed the session during the drain.
        if (!self->ended_) {
            self->handler_ = handler;
        }
    });
}

// Takes the callback out under the lock, so the ready frame and the timeout cannot both answer;
// whichever comes second finds it empty.
void ZoriSttSession::answerConnect(std::optional<ZoriSttError> error) {
    SttConnectDone done;
    {
        std::lock_guard lock(mutex_);
        done = std::move(connectDone_);
        connectDone_ = nullptr;
    }
    if (done) {
        done(error ? nullptr : shared_from_this(), std::move(error));
    }
}

// Refuses at once, on the caller's thread, before the ready frame and after finishAudio() or
// close(). Otherwise `done` runs on the socket's thread, and true means the chunk was handed to
// the socket, not that it arrived.
void ZoriSttSession::sendAudio(std::string pcm, std::function<void(bool sent)> done) {
    {
        std::lock_guard lock(mutex_);
        if (!ready_ || finished_) {
            done(false);
            return;
        }
    }
    postToSttThread([self = shared_from_this(), pcm = std::move(pcm), done = std::move(done)] {
        if (!self->socket_) {
            done(false);
            return;
        }
        self->socket_->sendBinaryMessage(QByteArray::fromStdString(pcm));
        done(true);
    });
}

void ZoriSttSession::finishAudio(std::function<void()> done) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            done();
            return;
        }
        // Set before the end frame is posted: later chunks are refused, while those already queued
        // go out ahead of it.
        finished_ = true;
    }
    postToSttThread([self = shared_from_this(), done = std::move(done)] {
        if (self->socket_) {
            self->socket_->sendTextMessage(
                QString::fromUtf8(sttwire::audioDoneFrame.data(), qsizetype(sttwire::audioDoneFrame.size())));
            self->socket_->flush();
        }
        done();
    });
}

// Safe to repeat, since a second call finds no socket. It does not answer a pending connect; the
// ready timer does that itself after calling this.
void ZoriSttSession::close() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        ended_ = true;
        handler_ = nullptr;
    }
    if (readyTimer_) {
        readyTimer_->cancel();
    }
    if (openingTimer_) {
        openingTimer_->cancel();
    }
    postToSttThread([self = shared_from_this()] {
        QWebSocket* socket = self->socket_;
        self->socket_ = nullptr;
        if (socket == nullptr) {
            return;
        }
        // Removes the handlers, which frees the session references they hold and keeps this close
        // from being reported as a failure.
        QObject::disconnect(socket, nullptr, socket, nullptr);
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // Deletes the socket after two seconds if the service never completes the closing
        // handshake.
        QTimer::singleShot(std::chrono::seconds(2), socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    });
}

bool ZoriSttSession::isReady() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

// True after finishAudio() or close(); a stream ended by the service does not set it.
bool ZoriSttSession::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

} // namespace kestrune
