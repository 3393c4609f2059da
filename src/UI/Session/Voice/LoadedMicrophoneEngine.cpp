/*
 * Puts off loading the microphone plugin until a capture starts, then forwards starts and stops to
 * the engine it made. The mutex guards the making and reading of that engine, not the calls into
 * it.
 */
#include "UI/Session/Voice/LoadedMicrophoneEngine.hpp"

#include "UI/Session/Voice/MicrophonePlugin.hpp"
#include "UI/Shared/ProgramPlugins.hpp"

namespace kestrune {

namespace {

// Loaded once and kept for the rest of the run: its engines' code lives in it.
MicrophonePlugin* microphonePlugin() {
    // A static local is initialised once even when threads race here. A failed load is remembered
    // as null, so later starts do not try again.
    static MicrophonePlugin* const plugin = loadProgramPlugin<MicrophonePlugin>(
        programPluginFile(QStringLiteral("kestrune-microphone.so")), "dictation is off");
    return plugin;
}

} // namespace

LoadedMicrophoneEngine::LoadedMicrophoneEngine(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

MicrophoneEngine* LoadedMicrophoneEngine::engine() {
    std::lock_guard lock(mutex_);
    if (!engine_) {
        if (MicrophonePlugin* plugin = microphonePlugin())
            engine_ = plugin->makeMicrophone(clock_);
    }
    return engine_.get();
}

void LoadedMicrophoneEngine::start(std::function<void(const AudioBuffer&)> onBuffer,
                                   std::function<void()> onLost, std::function<void(Started)> done) {
    // The lock is already released here, so a callback run from inside start can call stop without
    // a deadlock.
    if (MicrophoneEngine* microphone = engine()) {
        microphone->start(std::move(onBuffer), std::move(onLost), std::move(done));
        return;
    }
    done(Started{StartError::failed, missingText});
}

void LoadedMicrophoneEngine::stop(std::function<void()> done) {
    MicrophoneEngine* microphone = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Reads the field instead of calling engine(), so a stop before any start does not load
        // the plugin.
        microphone = engine_.get();
    }
    if (microphone) {
        microphone->stop(std::move(done));
        return;
    }
    // With no engine there is nothing to stop, but the caller still gets its completion.
    if (done)
        done();
}

} // namespace kestrune
