#include "UI/Session/Voice/PocketsphinxSpeechRecognizer.hpp"

#include <vector>

namespace kestrune {

PocketsphinxSpeechRecognizer::PocketsphinxSpeechRecognizer(std::filesystem::path modelRoot, Loader load)
    : modelRoot_(std::move(modelRoot)),
      load_(load ? std::move(load)
                 : Loader([](const SpeechModelFiles& model) -> std::unique_ptr<SpeechDecoder> {
                       return std::make_unique<LocalRecognizer>(model);
                   })) {}

PocketsphinxSpeechRecognizer::~PocketsphinxSpeechRecognizer() {
    thread_.post([this] { endUtterance(false); });
}

bool PocketsphinxSpeechRecognizer::isAvailable(const std::string& locale) const {
    return findSpeechModel(modelRoot_, locale).has_value();
}

void PocketsphinxSpeechRecognizer::start(const std::string& locale, Callbacks callbacks,
                                         std::function<void(const std::string& message)> started) {
    thread_.post([this, locale, callbacks = std::move(callbacks), started = std::move(started)]() mutable {
        beginUtterance(locale, std::move(callbacks), started);
    });
}

void PocketsphinxSpeechRecognizer::append(const AudioBuffer& buffer) {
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
        value = sum / static_cast<float>(buffer.channelCount);
        frame += buffer.channelCount;
    }
    thread_.post([this, mono = std::move(mono), rate = buffer.sampleRate] { decode(mono, rate); });
}

void PocketsphinxSpeechRecognizer::finish() {
    thread_.post([this] { endUtterance(true); });
}

void PocketsphinxSpeechRecognizer::cancel() {
    thread_.post([this] { endUtterance(false); });
}

void PocketsphinxSpeechRecognizer::beginUtterance(const std::string& locale, Callbacks callbacks,
                                                  const std::function<void(const std::string&)>& started) {
    endUtterance(false);
    const auto model = findSpeechModel(modelRoot_, locale);
    if (!model) {
        started(unavailableText);
        return;
    }
    if (!decoder_ || loadedModel_ != model->name) {
        decoder_.reset();
        loadedModel_.clear();
        try {
            decoder_ = load_(*model);
            loadedModel_ = model->name;
        } catch (const SpeechDecoderError&) {
            started(unavailableText);
            return;
        }
    }
    decoder_->reset();
    resampler_.reset();
    lastPartial_.clear();
    callbacks_ = std::move(callbacks);
    listening_ = true;
    started({});
}

void PocketsphinxSpeechRecognizer::decode(const std::vector<float>& mono, double sampleRate) {
    if (!listening_) {
        return;
    }
    samples_.clear();
    resampler_.push(mono.data(), mono.size(), sampleRate, samples_);
    try {
        decoder_->feed(samples_.data(), samples_.size());
    } catch (const SpeechDecoderError& error) {
        Callbacks callbacks = std::move(callbacks_);
        callbacks_ = {};
        listening_ = false;
        decoder_->reset();
        if (callbacks.failed) {
            callbacks.failed(error.what());
        }
        return;
    }
    std::string text = decoder_->hypothesis();
    if (!text.empty() && text != lastPartial_) {
        lastPartial_ = text;
        if (callbacks_.partial) {
            callbacks_.partial(text);
        }
    }
}

void PocketsphinxSpeechRecognizer::endUtterance(bool report) {
    if (!listening_) {
        return;
    }
    listening_ = false;
    Callbacks callbacks = std::move(callbacks_);
    callbacks_ = {};
    if (!report) {
        decoder_->reset();
        return;
    }
    // Hearing nothing is no failure: the text is empty, and the capture ends without a commit.
    std::string text = decoder_->finish();
    if (callbacks.finished) {
        callbacks.finished(text);
    }
}

} // namespace kestrune
