/*
 * Keeps the provider choice under one defaults key and a lasting mark under another. Both save()
 * and the configuration's store() write through the same path, which turns a choice this system
 * cannot run into zori.
 */
#include "Inference/InferenceProviderStore.hpp"

namespace kestrune {

InferenceProviderStore::InferenceProviderStore(std::shared_ptr<Defaults> defaults,
                                               bool systemSupportsOnDevice)
    : defaults_(std::move(defaults)), systemSupportsOnDevice_(systemSupportsOnDevice) {}

InferenceProviderKind InferenceProviderStore::load() const {
    auto stored = defaults_->stringValue(std::string(providerKey));
    // The system test is repeated on reading because the defaults may already hold the on-device
    // choice; missing or unknown text falls through to zori as well.
    if (systemSupportsOnDevice_ && stored == rawValue(InferenceProviderKind::appleIntelligence)) {
        return InferenceProviderKind::appleIntelligence;
    }
    return InferenceProviderKind::zori;
}

void InferenceProviderStore::save(InferenceProviderKind kind) {
    bool storesApple = kind == InferenceProviderKind::appleIntelligence && systemSupportsOnDevice_;
    auto stored = storesApple ? InferenceProviderKind::appleIntelligence : InferenceProviderKind::zori;
    defaults_->set(std::string(providerKey), std::string(rawValue(stored)));
    // The mark is set here and not cleared by a later save: after appleIntelligence and then zori,
    // load() gives zori while hasChosenAppleIntelligence() stays true.
    if (storesApple) {
        defaults_->set(std::string(choseAppleKey), true);
    }
}

bool InferenceProviderStore::hasStoredChoice() const {
    return defaults_->contains(std::string(providerKey));
}

void InferenceProviderStore::store(ConfiguredProvider provider) {
    save(provider == ConfiguredProvider::appleIntelligence ? InferenceProviderKind::appleIntelligence
                                                           : InferenceProviderKind::zori);
}

bool InferenceProviderStore::hasChosenAppleIntelligence() const {
    return systemSupportsOnDevice_ && defaults_->boolValue(std::string(choseAppleKey));
}

} // namespace kestrune
