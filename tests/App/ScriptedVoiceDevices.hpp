/*
 * Replaces the microphone, audio route, local recognizer, permission question, speech connection
 * and account, so that a test decides when a dictation moves on. A request that needs an answer is
 * held in `pending` until the test calls answer, open or refuse, and a second request replaces one
 * still waiting. The slot is emptied before the callback runs, so a callback may ask again at
 * once. Devices given the same VoiceDeviceLog write into one list, which shows the order of calls
 * across them.
 */
#pragma once

#include "Accounts/AuthService.hpp"
#include "Model/Vendor/SignInDestinations.hpp"
#include "Support/Defaults.hpp"
#include "UI/Session/Voice/SttConnection.hpp"
#include "UI/Session/Voice/VoiceDevices.hpp"
#include "UI/Session/Voice/VoicePermissions.hpp"

#include <QStringList>

#include <deque>

namespace kestrune::testkit {

// The devices a dictation listens through, each answering only when the test says so, and a log of
// what the capture asked of them ("mic start", "route zori", "recognizer cancel", ...).
struct VoiceDeviceLog {
    QStringList calls;
    void add(const QString& call) { calls << call; }
    // Matches the whole text of a call: "mic stop" is not counted under "mic".
    int count(const QString& call) const { return int(calls.count(call)); }
};

struct ScriptedMicrophone : MicrophoneEngine {
    explicit ScriptedMicrophone(std::shared_ptr<VoiceDeviceLog> log) : log(std::move(log)) {}
    std::shared_ptr<VoiceDeviceLog> log;
    std::function<void(const AudioBuffer&)> onBuffer;
    std::function<void()> onLost;
    std::function<void(Started)> pending;
    bool running = false;

    void start(std::function<void(const AudioBuffer&)> buffer, std::function<void()> lost,
               std::function<void(Started)> done) override {
        log->add("mic start");
        onBuffer = std::move(buffer);
        onLost = std::move(lost);
        pending = std::move(done);
    }
    // Answers within the call, unlike start. The callbacks and a pending start stay in place, so a
    // test can still deliver a late buffer or a late answer after the stop.
    void stop(std::function<void()> done) override {
        log->add("mic stop");
        running = false;
        done();
    }
    // Each answer answers the start pending, if any.
    void answer(StartError error = StartError::none, std::string message = {}) {
        // Takes the callback out first. If it starts the microphone again, the new request lands
        // in the empty slot and is not wiped afterwards.
        auto done = std::exchange(pending, nullptr);
        if (!done) {
            return;
        }
        // Set before the callback runs, so that code called from it already sees the new state.
        // Success reports 48000 and 1 as the last two values, an error 0 and 0.
        running = error == StartError::none;
        done({error, std::move(message), running ? 48000.0 : 0, running ? 1 : 0});
    }
};

struct ScriptedRoute : VoiceAudioRoute {
    explicit ScriptedRoute(std::shared_ptr<VoiceDeviceLog> log) : log(std::move(log)) {}
    // Lets a test notice the moment the last owner lets go of the route.
    ~ScriptedRoute() override {
        if (onGone) {
            onGone();
        }
    }
    std::shared_ptr<VoiceDeviceLog> log;
    std::shared_ptr<SttAudioSink> sink;
    std::function<void()> onGone;
    void attachZori(std::shared_ptr<SttAudioSink> attached) override {
        log->add("route zori");
        sink = std::move(attached);
    }
    void attachLocal(std::shared_ptr<LocalSpeechRecognizer>) override { log->add("route local"); }
    void stop() override {
        // Gives up the route's share of the sink, so the route no longer keeps it alive.
        log->add("route stop");
        sink.reset();
    }
    // Drops the audio without logging it; a test that wants sound to arrive hands it to `sink`
    // itself.
    void append(const AudioBuffer&) override {}
};

struct ScriptedRecognizer : LocalSpeechRecognizer {
    explicit ScriptedRecognizer(std::shared_ptr<VoiceDeviceLog> log) : log(std::move(log)) {}
    std::shared_ptr<VoiceDeviceLog> log;
    bool available = true;
    Callbacks callbacks;
    std::function<void(const std::string&)> pending;

    bool isAvailable(const std::string&) const override { return available; }
    void start(const std::string& locale, Callbacks given,
               std::function<void(const std::string&)> started) override {
        log->add("recognizer start");
        callbacks = std::move(given);
        pending = std::move(started);
    }
    void append(const AudioBuffer&) override {}
    void finish() override { log->add("recognizer finish"); }
    // Only logged: the callbacks and a pending start remain, so a test can play an answer that
    // comes after the cancel.
    void cancel() override { log->add("recognizer cancel"); }
    void answer(const std::string& message = {}) {
        if (auto started = std::exchange(pending, nullptr)) {
            started(message);
        }
    }
};

struct ScriptedPermissions : VoicePermissions {
    std::function<void(bool)> pending;
    void requestMicrophone(std::function<void(bool)> answer) override { pending = std::move(answer); }
    void answer(bool granted) {
        if (auto done = std::exchange(pending, nullptr)) {
            done(granted);
        }
    }
};

// One speech-to-text connection: the test plays the service's events; the capture's calls go to the log
// under the connection's name.
struct ScriptedConnection : SttConnection {
    ScriptedConnection(std::shared_ptr<VoiceDeviceLog> log, QString name)
        : log(std::move(log)), name(std::move(name)) {}
    std::shared_ptr<VoiceDeviceLog> log;
    QString name;
    std::function<void(const ZoriSttEvent&)> handler;
    bool closed = false;

    void consumeEvents(std::function<void(const ZoriSttEvent&)> given) override {
        handler = std::move(given);
    }
    // Reports success while the connection is open and failure once it is closed; the audio itself
    // is dropped.
    void sendAudio(std::string, std::function<void(bool)> done) override { done(!closed); }
    void finishAudio(std::function<void()> done) override {
        log->add(name + " finishAudio");
        done();
    }
    void close() override {
        log->add(name + " close");
        closed = true;
    }
    void say(ZoriSttEvent event) {
        // Events are dropped before consumeEvents has given a handler and after close.
        if (handler && !closed) {
            handler(event);
        }
    }
};

struct ScriptedConnector {
    std::shared_ptr<VoiceDeviceLog> log;
    // Keeps every request in order, so a test can compare a repeated attempt with the first.
    std::deque<SttConnectRequest> requests;
    SttConnectDone pending;
    int connections = 0;

    SttConnector connector() {
        // The returned function and its cancel both capture this object, so it must outlive them
        // and stay at the same address.
        return [this](const SttConnectRequest& request, SttConnectDone done) {
            log->add("connect");
            requests.push_back(request);
            pending = std::move(done);
            // Cancelling leaves `pending` set, so a test can still open the connection afterwards
            // and see how a late one is treated.
            return [this] { log->add("connect cancel"); };
        };
    }
    std::shared_ptr<ScriptedConnection> open() {
        if (!pending) {
            return nullptr;
        }
        auto connection =
            std::make_shared<ScriptedConnection>(log, QStringLiteral("stt%1").arg(++connections));
        // The callback runs before this returns, so the caller receives a connection that has
        // already been handed over.
        std::exchange(pending, nullptr)(connection, std::nullopt);
        return connection;
    }
    void refuse() {
        // The counterpart of open: no connection and an error, where open gives a connection and
        // no error.
        if (pending)
            std::exchange(pending, nullptr)(
                nullptr, ZoriSttError::connectFailed("Timed out waiting for transcript.created"));
    }
};

// The account: a fixed token, or none; a browser sign-in's when `browser` is set.
struct ScriptedAuth : AuthService {
    // The base gets null for all four of its arguments; the overrides below answer from the fields
    // here and need none of them.
    ScriptedAuth() : AuthService(nullptr, nullptr, nullptr, nullptr) {}
    bool refuses = false;
    std::optional<BrowserIdentity> browser;
    // Ignores its flag, so each call gives the same token. Setting `refuses` between calls plays
    // an account that signs out midway.
    std::string bearerToken(bool) override {
        if (refuses) {
            throw CredentialsUnavailable("signed out");
        }
        return "token-1";
    }
    std::optional<BrowserIdentity> browserIdentity() const override { return browser; }
};

// `account` as dictation gets it, with the hosts a sign-in may go to kept in `defaults`.
inline std::shared_ptr<const DestinationCredentials>
voiceCredentials(std::shared_ptr<VendorCredentials> account,
                 std::shared_ptr<Defaults> defaults = std::make_shared<MemoryDefaults>()) {
    return std::make_shared<DestinationCredentials>(
        std::move(account), std::make_shared<SignInDestinations>(std::move(defaults)));
}

} // namespace kestrune::testkit
