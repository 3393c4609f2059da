/*
 * Builds a command value, matches words against it and hashes it. The hash covers the same five
 * members that the defaulted equality compares, so a new member should be considered in both.
 */
#include "Engine/Commands/SlashCommand.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

namespace kestrune {

// `this->name` is the member, already set because it is declared first; the plain parameter has
// been moved from by then.
SlashCommand::SlashCommand(std::string name, std::vector<std::string> aliases, std::string summary,
                           std::optional<std::string> usage, std::optional<std::string> argumentHint)
    : name(std::move(name)), aliases(std::move(aliases)), summary(std::move(summary)),
      usage(usage ? std::move(*usage) : this->name), argumentHint(std::move(argumentHint)) {}

bool SlashCommand::isNamedBy(const std::string& word) const {
    // Case counts here, so callers pass the word already lowered.
    return word == name || std::ranges::find(aliases, word) != aliases.end();
}

} // namespace kestrune

namespace {

void combineSlashCommandHash(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

std::size_t
std::hash<kestrune::SlashCommand>::operator()(const kestrune::SlashCommand& command) const noexcept {
    const std::hash<std::string_view> text;
    std::size_t seed = 0;
    combineSlashCommandHash(seed, text(command.name));
    // The count marks where the aliases end and the summary begins.
    combineSlashCommandHash(seed, command.aliases.size());
    for (const std::string& alias : command.aliases)
        combineSlashCommandHash(seed, text(alias));
    combineSlashCommandHash(seed, text(command.summary));
    combineSlashCommandHash(seed, text(command.usage));
    // The marker tells a missing hint from an empty one.
    combineSlashCommandHash(seed, command.argumentHint ? 1 : 0);
    if (command.argumentHint)
        combineSlashCommandHash(seed, text(*command.argumentHint));
    return seed;
}
