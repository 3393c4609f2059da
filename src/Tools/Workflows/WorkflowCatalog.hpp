#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Tools/Workflows/WorkflowDefinition.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrune {

// The three built-in workflows, in catalogue order.
const std::vector<WorkflowDefinition>& builtInWorkflows();

// "<workspace>/.zori/workflows"
std::filesystem::path projectWorkflowsDirectory(const std::filesystem::path& workspace);

// The workflows available for a workspace, read afresh on every call: the built-ins, then the ".md" and
// ".json" files directly in the user's workflows folder, then those in the project's (each folder's
// files by name). Hidden entries and anything but a regular file (folders, pipes, dangling links) are
// passed over; a missing folder adds nothing; a file that cannot be read lists its name with an empty
// summary. Names may repeat: a lookup by name takes the first.
std::vector<WorkflowDefinition> workflowCatalog(const ZoriPaths& paths,
                                                const std::optional<std::filesystem::path>& workspace);

} // namespace kestrune
