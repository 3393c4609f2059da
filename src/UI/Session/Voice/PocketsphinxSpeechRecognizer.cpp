/*
 * Recognises speech locally by posting each request to one serial thread, where the decoder and
 * the state of the utterance live. A start finds and loads a model, buffers are mixed to mono,
 * resampled and decoded in order, and a finish or cancel ends the utterance. Callbacks are called
 * on that thread. The listening flag decides whether audio and endings still count.
 */
#include "UI/Session/Voice/PocketsphinxSpeechRecognizer.hpp"

#include "Platform/Speech/SpeechResampler.hpp"

#include <utility>
#include <vector>

namespace kestrune {

// Everything here but the constant model root is used on the recogniser's thread alone, which is
// why it needs no lock.
struct PocketsphinxSpeechRecognizer::Decoding {
    Decoding(std::filesystem::path root, Loader loader)
        : modelRoot(std::move(root)), load(std::move(loader)) {}

    void beginUtterance(const std::string& locale, Callbacks callbacks,
                        const std::function<void(const std::string&)>& started);
    void decode(const std::vector<float>& mono, double sampleRate);
    void endUtterance(bool report);

    const std::filesystem::path modelRoot;
    const Loader load;
    std::unique_ptr<SpeechDecoder> decoder;
    // Names the model inside decoder, and is empty while none is loaded.
    std::string loadedModel;
    Callbacks callbacks;
    // True from a successful start until the utterance ends or decoding fails; while true, decoder
    // is not null.
    bool listening = false;
    std::string lastPartial;
    SpeechResampler resampler;
    std::vector<std::int16_t> samples;
};

PocketsphinxSpeechRecognizer::PocketsphinxSpeechRecognizer(std::filesystem::path modelRoot, Loader load)
    : decoding_(std::make_shared<Decoding>(
          std::move(modelRoot),
          load ? std::move(load)
               : Loader([](const SpeechModelFiles& model) -> std::unique_ptr<SpeechDecoder> {
                     return std::make_unique<LocalRecognizer>(model);
                 }))) {}

PocketsphinxSpeechRecognizer::~PocketsphinxSpeechRecognizer() {
    // Queued behind the work already posted, so an utterance still open at that point is dropped
    // without a final text.
    onThread([](Decoding& decoding) { decoding.endUtterance(false); });
}

template <typename Work> void PocketsphinxSpeechRecognizer::onThread(Work work) {
    thread_.post([decoding = decoding_, work = std::move(work)]() mutable { work(*decoding); });
}

bool PocketsphinxSpeechRecognizer::isAvailable(const std::string& locale) const {
    // Runs on the caller's thread, so it reads only the constant root and not the decoder.
    return findSpeechModel(decoding_->modelRoot, locale).has_value();
}

void PocketsphinxSpeechRecognizer::start(const std::string& locale, Callbacks callbacks,
                                         std::function<void(const std::string& message)> started) {
    onThread(
        [locale, callbacks = std::move(callbacks), started = std::move(started)](Decoding& decoding) mutable {
            decoding.beginUtterance(locale, std::move(callbacks), started);
        });
}

void PocketsphinxSpeechRecognizer::append(const AudioBuffer& buffer) {
    // Also keeps the mix below from dividing by zero channels.
    if (buffer.samples == nullptr || buffer.frameCount <= 0 || buffer.channelCount <= 0) {
        return;
    }
    // Only the mono mix is made here: resampling and decoding run on the recogniser's thread.
    std::vector<float> mono(static_cast<std::size_t>(buffer.frameCount));
    const float* frame = buffer.samples;
    for (float& value : mono) {
        float sum = 0;
        for (int channel = 0; channel < buffer.channelCount; ++channel) {
            sum += frame[channel];
        }
        // The average keeps the mix within the range of its inputs: stereo samples 0.5 and -0.1
        // give 0.2.
        value = sum / static_cast<float>(buffer.channelCount);
        frame += buffer.channelCount;
    }
    onThread([mono = std::move(mono), rate = buffer.sampleRate](Decoding& decoding) {
        decoding.decode(mono, rate);
    });
}

void PocketsphinxSpeechRecognizer::finish() {
    onThread([](Decoding& decoding) { decoding.endUtterance(true); });
}

void PocketsphinxSpeechRecognizer::cancel() {
    onThread([](Decoding& decoding) { decoding.endUtterance(false); });
}

void PocketsphinxSpeechRecognizer::Decoding::beginUtterance(
    const std::string& locale, Callbacks callbacks, const std::function<void(const std::string&)>& started) {
    // A start during an utterance discards that one, and its finished callback is not called.
    endUtterance(false);
    const auto model = findSpeechModel(modelRoot, locale);
    if (!model) {
        started(unavailableText);
        return;
    }
    // Loading is skipped when the locale leads to the model already held, even if the locale
    // itself differs.
    if (!decoder || loadedModel != model->name) {
        decoder.reset();
        // Forgotten before loading, so after a failed load the next start tries again instead of
        // trusting a stale name.
        loadedModel.clear();
        try {
            decoder = load(*model);
            loadedModel = model->name;
        } catch (const SpeechDecoderError&) {
            started(unavailableText);
            return;
        }
    }
    // The decoder and resampler outlive an utterance, so what they hold of the previous one is
    // cleared before new audio arrives.
    decoder->reset();
    resampler.reset();
    lastPartial.clear();
    this->callbacks = std::move(callbacks);
    listening = true;
    // An empty message tells the caller that listening has begun.
    started({});
}

void PocketsphinxSpeechRecognizer::Decoding::decode(const std::vector<float>& mono, double sampleRate) {
    // Buffers queued behind an ending or a failure arrive here late and are dropped.
    if (!listening) {
        return;
    }
    samples.clear();
    resampler.push(mono.data(), mono.size(), sampleRate, samples);
    try {
        decoder->feed(samples.data(), samples.size());
    } catch (const SpeechDecoderError& error) {
        // Taken out and listening cleared before the report, so the failure is told once and a
        // later finish finds nothing to end. The decoder itself is kept for the next start.
        Callbacks failedCallbacks = std::exchange(callbacks, {});
        listening = false;
        decoder->reset();
        if (failedCallbacks.failed) {
            failedCallbacks.failed(error.what());
        }
        return;
    }
    std::string text = decoder->hypothesis();
    // Hypotheses "open", "open", "open file" give two partials, as the repeat is skipped.
    if (!text.empty() && text != lastPartial) {
        lastPartial = text;
        if (callbacks.partial) {
            callbacks.partial(text);
        }
    }
}

void PocketsphinxSpeechRecognizer::Decoding::endUtterance(bool report) {
    // A finish or cancel with no open utterance returns without calling anything back.
    if (!listening) {
        return;
    }
    listening = false;
    // Moved out first, so the state is already closed when the final callback runs.
    Callbacks ended = std::exchange(callbacks, {});
    if (!report) {
        decoder->reset();
        return;
    }
    // Hearing nothing is no failure: the text is empty, and the capture ends without a commit.
    std::string text = decoder->finish();
    if (ended.finished) {
        ended.finished(text);
    }
}

} // namespace kestrune
