#pragma once

#include "UI/Session/Voice/VoiceDevices.hpp"
#include "UI/Session/Voice/ZoriSttError.hpp"
#include "UI/Session/Voice/ZoriSttEvent.hpp"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrune {

// One open speech-to-text connection as the voice capture drives it; audio arrives through the sink.
class SttConnection : public SttAudioSink {
  public:
    // Hands every event, those that came before as well, to `handler` in order, from the connection's
    // own thread, until the stream ends (a done, a failed receive, or `close`).
    virtual void consumeEvents(std::function<void(const ZoriSttEvent&)> handler) = 0;
    // Sends the end of the audio once; later audio is refused. `done` runs from any thread.
    virtual void finishAudio(std::function<void()> done) = 0;
    // Closes the socket and ends the event stream; closing twice is harmless.
    virtual void close() = 0;
};

struct SttConnectRequest {
    QString apiBase;
    std::string token;
    int sampleRate = 16000;
    QString languageSetting = QStringLiteral("auto");
};

// `done` runs once, from any thread: with a connection the service has accepted, else the error.
using SttConnectDone = std::function<void(std::shared_ptr<SttConnection>, std::optional<ZoriSttError>)>;
// Opens a connection and answers a cancel: cancelling the wait for the service closes the socket,
// and `done` does not run.
using SttConnector = std::function<std::function<void()>(const SttConnectRequest&, SttConnectDone)>;

} // namespace kestrune
