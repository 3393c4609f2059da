#pragma once

namespace kestrune {

// The inference provider that config.toml's [inference] provider names.
enum class ConfiguredProvider { appleIntelligence, zori };

// Where that provider is recorded as the user's choice: the inference layer's provider store
// (InferenceProviderStore) stands behind it. The configuration never overwrites a choice already made.
class ProviderChoiceSeed {
  public:
    virtual ~ProviderChoiceSeed();
    virtual bool hasStoredChoice() const = 0;
    virtual void store(ConfiguredProvider provider) = 0;
};

} // namespace kestrune
