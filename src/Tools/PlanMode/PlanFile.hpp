#pragma once

#include "Model/Configuration/ZoriPaths.hpp"

#include <filesystem>
#include <string_view>

namespace kestrune {

// <agent home>/sessions/<project key of cwd>/<session id>/plan.md. Throws InvalidSessionIdError.
std::filesystem::path sessionPlanFile(const ZoriPaths& paths, const std::filesystem::path& cwd,
                                      std::string_view sessionId);

// Whether a path argument names a plan file: its last component, once the path is resolved against
// the workspace, normalised and its links followed, ends in "plan.md" (plan.md, myplan.md) or begins
// with it (plan.md.bak). So "a/plan.md/../../src/x" and a plan.md linking to a source file are not
// plan files. A path whose links cannot be followed (a loop) is not one either.
bool isPlanFilePath(std::string_view path, const std::filesystem::path& cwd,
                    const std::filesystem::path& userHome);

// Whether a text is a real plan: not blank, and when it begins with "#", more than its heading line.
bool planHasContent(std::string_view text);

} // namespace kestrune
