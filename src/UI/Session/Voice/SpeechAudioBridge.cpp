/*
 * Steers each microphone buffer either to the local recogniser or, converted to 16 kHz chunks, to
 * a sink, and drops it when neither is attached. Attaching a sink and stopping publish the new
 * route first and then post the matching change to the send queue, so the sender's fields need no
 * lock. On that queue a chunk waits until the send before it has been answered.
 */
#include "UI/Session/Voice/SpeechAudioBridge.hpp"

#include "UI/Session/Voice/ZoriSttPCM.hpp"

namespace kestrune {

SpeechAudioBridge::SpeechAudioBridge(std::shared_ptr<Executor> sendQueue)
    : sender_(std::make_shared<Sender>(std::move(sendQueue))) {
    // Gives `append` a route to read from the start: the empty one has local mode and no
    // recogniser, which drops the buffer.
    publish({});
}

SpeechAudioBridge::~SpeechAudioBridge() {
    stop();
}

void SpeechAudioBridge::attachZori(std::shared_ptr<SttAudioSink> sink) {
    publish({VoiceBackend::zori, nullptr});
    sender_->queue->post(
        [sender = sender_, sink = std::move(sink)]() mutable { sender->attach(std::move(sink)); });
}

void SpeechAudioBridge::attachLocal(std::shared_ptr<LocalSpeechRecognizer> recognizer) {
    publish({VoiceBackend::local, std::move(recognizer)});
}

void SpeechAudioBridge::stop() {
    publish({});
    // The closure holds the sender, so the reset still runs when the destructor made this call.
    sender_->queue->post([sender = sender_] { sender->reset(); });
}

void SpeechAudioBridge::publish(Route route) {
    auto next = std::make_unique<const Route>(std::move(route));
    // Declared before the lock, so it is destroyed after the unlock: dropping an old route may
    // destroy a recogniser, and that does not hold up another publish.
    std::vector<std::unique_ptr<const Route>> unused;
    std::lock_guard lock(publishMutex_);
    route_.store(next.get());
    routes_.push_back(std::move(next));
    // Sequentially consistent with `append`: a reader not counted here loads the new route, so the
    // older ones are free.
    if (readers_.load() == 0) {
        unused.assign(std::make_move_iterator(routes_.begin()), std::make_move_iterator(routes_.end() - 1));
        routes_.erase(routes_.begin(), routes_.end() - 1);
    }
}

void SpeechAudioBridge::append(const AudioBuffer& buffer) {
    if (buffer.samples == nullptr || buffer.frameCount <= 0) {
        return;
    }
    readers_.fetch_add(1);
    const Route* route = route_.load();
    if (route->mode == VoiceBackend::local) {
        if (route->recognizer) {
            route->recognizer->append(buffer);
        }
        // The count has to cover the recogniser's call, which goes through the route's own
        // pointer; only now may a publish free it.
        readers_.fetch_sub(1);
        return;
    }
    readers_.fetch_sub(1);
    // The conversion averages the channels itself, so a stereo buffer needs no mono copy first.
    std::string chunk = ZoriSttPCM::convert(buffer.samples, buffer.frameCount, buffer.channelCount,
                                            buffer.sampleRate, targetSampleRate);
    if (chunk.empty()) {
        return;
    }
    sender_->queue->post(
        [sender = sender_, chunk = std::move(chunk)]() mutable { sender->enqueue(std::move(chunk)); });
}

void SpeechAudioBridge::Sender::enqueue(std::string chunk) {
    if (!sink) {
        return;
    }
    // With 49 chunks waiting, the next one pushes out the first, so 49 remain.
    if (pending.size() >= pendingLimit) {
        pending.pop_front();
    }
    pending.push_back(std::move(chunk));
    sendNext();
}

void SpeechAudioBridge::Sender::attach(std::shared_ptr<SttAudioSink> target) {
    reset();
    sink = std::move(target);
}

void SpeechAudioBridge::Sender::reset() {
    ++attachment;
    sink.reset();
    pending.clear();
    sending = false;
}

void SpeechAudioBridge::Sender::sendNext() {
    if (sending || !sink || pending.empty()) {
        return;
    }
    sending = true;
    std::string chunk = std::move(pending.front());
    pending.pop_front();
    sink->sendAudio(std::move(chunk), [weak = weak_from_this(), ofAttachment = attachment](bool delivered) {
        if (auto self = weak.lock()) {
            self->queue->post([self, ofAttachment, delivered] { self->sent(ofAttachment, delivered); });
        }
    });
}

void SpeechAudioBridge::Sender::sent(std::uint64_t ofAttachment, bool delivered) {
    if (ofAttachment != attachment) {
        return;
    }
    sending = false;
    // A sink that refuses is finished or closed: what waits for it, and what comes later, is dropped.
    if (!delivered) {
        reset();
    }
    // After a refusal this does nothing, since the reset has let the sink go.
    sendNext();
}

} // namespace kestrune
