#pragma once

#include "Model/Configuration/ZoriPaths.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// What a new plan file holds: its heading and an empty line.
inline constexpr std::string_view planFileSeed = "# Plan\n\n";

// <agent home>/sessions/<project key of cwd>/<session id>/plan.md. Throws InvalidSessionIdError.
std::filesystem::path sessionPlanFile(const ZoriPaths& paths, const std::filesystem::path& cwd,
                                      std::string_view sessionId);

// Whether a path argument names the session's own plan file: resolved against the workspace and
// normalised without looking at the disk, it is exactly sessionPlanFile(...) (made absolute). No link
// leads there, so "link/plan.md" is not it even when the link points at the session folder. The one file
// plan mode lets a call write; false for a session id that names no session folder.
bool namesSessionPlanFile(std::string_view path, const ZoriPaths& paths, const std::filesystem::path& cwd,
                          std::string_view sessionId, const std::filesystem::path& userHome);

// Whether a path argument names a plan file (the ones whose writing announces a plan): its last component,
// once the path is resolved against the workspace, normalised and its links followed, ends in "plan.md"
// (plan.md, myplan.md) or begins with it (plan.md.bak). So "a/plan.md/../../src/x" and a plan.md linking to a
// source file are not plan files. A path whose links cannot be followed (a loop) is not one either.
bool isPlanFilePath(std::string_view path, const std::filesystem::path& cwd,
                    const std::filesystem::path& userHome);

// Whether a text is a real plan: not blank, and when it begins with "#", more than its heading line.
bool planHasContent(std::string_view text);

// The file's text when it reads as UTF-8 and holds a real plan; none when missing or unreadable.
std::optional<std::string> readWrittenPlan(const std::filesystem::path& file);

// Writes the seed when the file does not exist, creating its
// folders; an existing plan is never overwritten. Throws the file system's error.
void seedPlanFile(const std::filesystem::path& file);
// Seeds the session's plan file when it is missing; never reports failure (plan mode then goes on
// without the file, and the agent writes it itself).
void ensurePlanFile(const ZoriPaths& paths, std::string_view sessionId, const std::filesystem::path& cwd);

} // namespace kestrune
