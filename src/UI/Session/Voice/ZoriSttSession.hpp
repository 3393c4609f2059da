#pragma once

#include "UI/Session/Voice/SttConnection.hpp"

#include <QList>
#include <QPointer>
#include <QSslCertificate>

#include <deque>
#include <mutex>

class QWebSocket;
class QThread;

namespace kestrune {

class Clock;
class ClockTimer;

// One connection to the vendor's streaming speech-to-text: its WebSocket lives on the thread the
// sessions share, so frames are read and sent off the GUI thread, and every event is handed over
// from there in the order the frames came.
class ZoriSttSession : public SttConnection, public std::enable_shared_from_this<ZoriSttSession> {
  public:
    struct Options {
        std::shared_ptr<Clock> clock;
        // Trusted in place of the system's authorities when not empty.
        QList<QSslCertificate> authorities;
    };

    static constexpr std::chrono::milliseconds openingTimeout{30000};
    static constexpr std::chrono::milliseconds readyTimeout{12000};

    // Opens the socket and waits up to 12 s for "transcript.created". Address errors answer at once.
    static std::function<void()> connect(const SttConnectRequest& request, const Options& options,
                                         SttConnectDone done);
    // The connector the capture uses in the app.
    static SttConnector connector(Options options);

    ~ZoriSttSession() override;

    void consumeEvents(std::function<void(const ZoriSttEvent&)> handler) override;
    // Refused (`sent` false) before the service is ready or once the audio has finished.
    void sendAudio(std::string pcm, std::function<void(bool sent)> done) override;
    void finishAudio(std::function<void()> done) override;
    void close() override;

    bool isReady() const;
    bool isFinished() const;

  private:
    explicit ZoriSttSession(Options options);
    void open(const QUrl& url, const std::string& token);
    void handleFrame(const QByteArray& frame);
    void receiveFailed(const QString& reason);
    void yield(const ZoriSttEvent& event);
    void endStream();
    void answerConnect(std::optional<ZoriSttError> error);
    // Runs `work` on the sessions' thread while the socket lives.
    void onSocketThread(std::function<void(QWebSocket&)> work);

    Options options_;
    QThread* thread_ = nullptr;
    QPointer<QWebSocket> socket_;
    mutable std::mutex mutex_;
    bool ready_ = false;
    bool finished_ = false;
    bool ended_ = false;
    SttConnectDone connectDone_;
    std::shared_ptr<ClockTimer> readyTimer_;
    std::shared_ptr<ClockTimer> openingTimer_;
    // Touched on the sessions' thread only.
    std::deque<ZoriSttEvent> buffered_;
    std::function<void(const ZoriSttEvent&)> handler_;
};

} // namespace kestrune
