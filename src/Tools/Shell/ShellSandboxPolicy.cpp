#include "Tools/Shell/ShellSandboxPolicy.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace kestrune::ShellSandboxPolicy {

namespace {

struct Rule {
    std::string_view fragment;
    std::string_view refusal;
};

constexpr std::string_view sudoRefusal =
    "Refusing `sudo` \u2014 run elevated commands outside Kestrune if needed.";
constexpr std::string_view rootDeleteRefusal = "Refusing destructive root delete.";
constexpr std::string_view powerRefusal = "Refusing power commands (shutdown, reboot, poweroff, suspend).";

// Checked in this order; the first match answers.
constexpr Rule rules[] = {
    {"sudo ", sudoRefusal},
    {"sudo\t", sudoRefusal},
    {"rm -rf /", rootDeleteRefusal},
    {"rm -rf /*", rootDeleteRefusal},
    {"mkfs", "Refusing disk format commands."},
    {"diskutil erase", "Refusing disk erase commands."},
    {"launchctl ", "Refusing launchctl (system service control)."},
    {"csrutil ", "Refusing csrutil."},
    {"nvram ", "Refusing nvram."},
    {"dd if=", "Refusing raw disk `dd`."},
    {":(){", "Refusing fork bomb."},
};

constexpr std::array elevatingWords = {std::string_view("pkexec"), std::string_view("doas"),
                                       std::string_view("su")};
constexpr std::array powerWords = {std::string_view("shutdown"), std::string_view("reboot"),
                                   std::string_view("poweroff"), std::string_view("halt")};
constexpr std::array powerManagers = {std::string_view("systemctl"), std::string_view("loginctl")};
// The verbs of systemctl and loginctl that stop, restart or suspend the machine.
constexpr std::array powerVerbs = {
    std::string_view("poweroff"),
    std::string_view("reboot"),
    std::string_view("halt"),
    std::string_view("kexec"),
    std::string_view("soft-reboot"),
    std::string_view("suspend"),
    std::string_view("hibernate"),
    std::string_view("hybrid-sleep"),
    std::string_view("suspend-then-hibernate"),
};

// Letters, digits and the characters that join a program's name ("su-x", "reboot.target"); bytes of
// other scripts too, so no word ends inside a character.
bool isWordByte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
           byte >= 0x80;
}

// Ends a simple command: what follows is another command.
bool endsCommand(char c) {
    return c == ';' || c == '|' || c == '&' || c == '\n' || c == '(' || c == ')' || c == '`' || c == '{' ||
           c == '}';
}

using Words = std::vector<std::string>;

// The words of each simple command, once the quotes and backslashes that would only split a word
// ("su''", "re\boot") are dropped.
std::vector<Words> simpleCommands(std::string_view lowered) {
    std::vector<Words> commands(1);
    std::string word;
    auto endWord = [&] {
        if (!word.empty())
            commands.back().push_back(std::exchange(word, {}));
    };
    for (char c : lowered) {
        if (c == '\'' || c == '"' || c == '\\')
            continue;
        if (isWordByte(c)) {
            word += c;
            continue;
        }
        endWord();
        if (endsCommand(c) && !commands.back().empty())
            commands.emplace_back();
    }
    endWord();
    return commands;
}

template <std::size_t N> bool isOneOf(std::string_view word, const std::array<std::string_view, N>& list) {
    return std::ranges::find(list, word) != list.end();
}

bool isPowerVerb(std::string_view word) {
    if (word.ends_with(".target"))
        word.remove_suffix(std::string_view(".target").size());
    return isOneOf(word, powerVerbs);
}

std::optional<std::string> wordRefusal(const Words& words) {
    bool afterPowerManager = false;
    for (const std::string& word : words) {
        if (isOneOf(word, elevatingWords))
            return "Refusing `" + word + "` \u2014 run elevated commands outside Kestrune if needed.";
        if (isOneOf(word, powerWords) || (afterPowerManager && isPowerVerb(word)))
            return std::string(powerRefusal);
        afterPowerManager = afterPowerManager || isOneOf(word, powerManagers);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> refusalReason(std::string_view command) {
    const std::string lowered = lowercased(command);
    for (const auto& rule : rules) {
        if (lowered.find(rule.fragment) != std::string::npos)
            return std::string(rule.refusal);
    }
    for (const Words& words : simpleCommands(lowered)) {
        if (auto refusal = wordRefusal(words))
            return refusal;
    }
    return std::nullopt;
}

} // namespace kestrune::ShellSandboxPolicy
