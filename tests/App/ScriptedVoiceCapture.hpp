/*
 * Plays the voice capture behind the composer as a set of plain fields that the test reads and
 * writes. The overrides at the top take the composer's calls and count some of them, while listen,
 * fail and commit play the events a real dictation would bring. Each method that moves the phase
 * or the text calls changed() last, once all fields agree.
 */
#pragma once

#include "UI/Session/Composer/ComposerVoiceCapture.hpp"

namespace kestrune::testkit {

// A dictation the test drives: it listens, fails or commits when told, and counts what the composer
// asked of it.
struct ScriptedVoiceCapture : ComposerVoiceCapture {
    Phase phase_ = Phase::idle;
    QString failure_;
    std::optional<Backend> backend_;
    QString interim_;
    QString committed_;
    std::uint64_t token_ = 0;
    Settings settings_;
    int configures = 0;
    int toggles = 0;
    int stops = 0;

    Phase phase() const override { return phase_; }
    QString failureMessage() const override { return failure_; }
    std::optional<Backend> backend() const override { return backend_; }
    QString interimText() const override { return interim_; }
    QString committedText() const override { return committed_; }
    void clearCommittedText() override {
        committed_.clear();
        changed();
    }
    std::uint64_t commitToken() const override { return token_; }
    // Keeps the latest settings and counts the call, without calling changed().
    void configure(Settings settings) override {
        settings_ = std::move(settings);
        ++configures;
    }
    void toggle() override {
        ++toggles;
        // Toggling while listening leads to stopping, and toggling from idle or failed leads to
        // requestingPermission. A second toggle during requestingPermission stays there, as that
        // phase does not count as live.
        const bool live =
            phase_ == Phase::connecting || phase_ == Phase::listening || phase_ == Phase::stopping;
        phase_ = live ? Phase::stopping : Phase::requestingPermission;
        changed();
    }
    void stop() override {
        ++stops;
        phase_ = Phase::idle;
        interim_.clear();
        backend_.reset();
        changed();
    }
    QString stopAndTakeTranscript() override {
        // Read before the fields below are cleared, or the text would be lost.
        const QString text = transcript();
        phase_ = Phase::idle;
        interim_.clear();
        committed_.clear();
        backend_.reset();
        changed();
        return text;
    }

    // --- What the test makes happen
    void listen(Backend backend, const QString& interim = {}) {
        phase_ = Phase::listening;
        backend_ = backend;
        interim_ = interim;
        changed();
    }
    void fail(const QString& message) {
        phase_ = Phase::failed;
        failure_ = message;
        backend_.reset();
        changed();
    }
    void commit(const QString& text) {
        phase_ = Phase::idle;
        interim_.clear();
        backend_.reset();
        committed_ = text;
        // Rises with each commit, so the same text committed twice can still be told apart.
        ++token_;
        changed();
    }
};

} // namespace kestrune::testkit
