#pragma once

#include "Platform/Speech/LocalRecognizer.hpp"
#include "Support/Executor.hpp"
#include "UI/Session/Voice/VoiceDevices.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kestrune {

// Local dictation over pocketsphinx, on a thread of its own: the model loads there at the first start
// and stays for every later one; each buffer is decoded there as it comes, with a partial whenever
// the text changes, and the final text is read when the utterance ends.
class PocketsphinxSpeechRecognizer : public LocalSpeechRecognizer {
  public:
    using Loader = std::function<std::unique_ptr<SpeechDecoder>(const SpeechModelFiles&)>;

    static constexpr const char* unavailableText = "Speech recognition is not available on this computer.";

    // `load` makes the decoder for a model (a LocalRecognizer unless a test gives another).
    explicit PocketsphinxSpeechRecognizer(std::filesystem::path modelRoot = installedSpeechModels(),
                                          Loader load = {});
    ~PocketsphinxSpeechRecognizer() override;
    PocketsphinxSpeechRecognizer(const PocketsphinxSpeechRecognizer&) = delete;
    PocketsphinxSpeechRecognizer& operator=(const PocketsphinxSpeechRecognizer&) = delete;

    bool isAvailable(const std::string& locale) const override;
    void start(const std::string& locale, Callbacks callbacks,
               std::function<void(const std::string& message)> started) override;
    void append(const AudioBuffer& buffer) override;
    void finish() override;
    void cancel() override;

  private:
    // What the recogniser's thread works on. Its queued work holds it jointly, so whichever thread
    // lets the recogniser go (its own included, from inside a callback), nothing queued outlives it.
    struct Decoding;

    template <typename Work> void onThread(Work work);

    const std::shared_ptr<Decoding> decoding_;
    // Last: it finishes the queued work before the recogniser is gone.
    SerialExecutor thread_;
};

} // namespace kestrune
