#pragma once

#include "Inference/InferenceProviderStore.hpp"
#include "Inference/InferenceRouter.hpp"
#include "Model/Configuration/ConfigStore.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Clock.hpp"
#include "Tools/ToolExecutor.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What every subagent runs with, given by the composition root.
struct SubagentServices {
    // Each request goes through the router, to the provider `providers` names at that moment.
    std::shared_ptr<InferenceRouter> router;
    std::shared_ptr<const InferenceProviderStore> providers;
    // Read once at the start of each run.
    std::shared_ptr<const ConfigStore> config;
    // read_file, list_dir and grep, in that order: run directly, outside the registry and the permission
    // gate.
    std::vector<std::shared_ptr<const ToolExecutor>> tools;
    // Cuts a tool's output before it joins the conversation (the engine's tool-output budget).
    std::function<std::string(std::string_view)> cutToolOutput;
    std::shared_ptr<Clock> clock;
    // The user's home, and the agent home and application-support folder, whose credential stores and
    // records of sessions a subagent may not read: it cannot ask.
    std::filesystem::path userHome;
    ZoriPaths records;
};

} // namespace kestrune
