#pragma once

#include "Model/Configuration/ZoriPaths.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Skills: folders holding a SKILL.md, under <home>/skills, <home>/bundled/skills and anywhere
// inside the installed plugins. Every call reads the file system afresh.
namespace SkillDiscovery {

// One entry per skill found (at most 40): "- <name>: <summary>…\n  Path: <file>"; empty when
// there is none.
std::string listSkills(const ZoriPaths& paths);

// The whole SKILL.md of a user or bundled skill. A name that could leave the skill folders
// (empty, ".", containing "/" or "..") is refused.
std::optional<std::string> loadSkill(const ZoriPaths& paths, std::string_view name);

} // namespace SkillDiscovery

} // namespace kestrune
