#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// One built-in command the user can type after "/" in a session's composer. A plain value: the
// table lists them, the palette shows them, the session's handling recognises them by their words.
struct SlashCommand {
    // The command word with its leading "/"; unique in the table, so it also identifies the command.
    std::string name;
    // Further words, each with its leading "/", in the order given.
    std::vector<std::string> aliases;
    // One line on what the command does.
    std::string summary;
    // How it is typed: a required argument in angle brackets, an optional one in square brackets.
    std::string usage;
    // A short description of the argument; none for commands that take none.
    std::optional<std::string> argumentHint;

    // Without a usage, the usage is the name.
    SlashCommand(std::string name, std::vector<std::string> aliases, std::string summary,
                 std::optional<std::string> usage = std::nullopt,
                 std::optional<std::string> argumentHint = std::nullopt);

    const std::string& id() const { return name; }
    // True when `word` is the name or one of the aliases, exactly.
    bool isNamedBy(const std::string& word) const;

    bool operator==(const SlashCommand&) const = default;
};

} // namespace kestrune

template <> struct std::hash<kestrune::SlashCommand> {
    // Name, alias count and aliases, summary, usage, then a presence marker and the argument hint.
    std::size_t operator()(const kestrune::SlashCommand& command) const noexcept;
};
