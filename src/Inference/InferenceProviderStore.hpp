#pragma once

#include "Inference/InferenceProviderKind.hpp"
#include "Model/Configuration/ProviderChoiceSeed.hpp"
#include "Support/Defaults.hpp"

#include <memory>
#include <string_view>

namespace kestrune {

// The user's provider choice in user defaults. The on-device provider is only ever read or stored
// where the system can run it; anything else reads as Zori. Given to the configuration store, it is
// where config.toml's [inference] provider lands when the user has made no choice yet; callers of the
// router read it back with load().
class InferenceProviderStore : public ProviderChoiceSeed {
  public:
    static constexpr std::string_view providerKey = "kestrune.inferenceProvider";
    static constexpr std::string_view choseAppleKey = "kestrune.choseAppleIntelligence";

    explicit InferenceProviderStore(std::shared_ptr<Defaults> defaults, bool systemSupportsOnDevice);

    InferenceProviderKind load() const;
    void save(InferenceProviderKind kind);
    bool hasChosenAppleIntelligence() const;

    // Whether the defaults hold any provider choice at all, whatever it says.
    bool hasStoredChoice() const override;
    void store(ConfiguredProvider provider) override;

  private:
    std::shared_ptr<Defaults> defaults_;
    bool systemSupportsOnDevice_;
};

} // namespace kestrune
