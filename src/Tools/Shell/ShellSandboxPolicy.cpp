#include "Tools/Shell/ShellSandboxPolicy.hpp"

#include "Support/Text.hpp"

namespace kestrune::ShellSandboxPolicy {

namespace {

struct Rule {
    std::string_view fragment;
    std::string_view refusal;
};

constexpr std::string_view sudoRefusal =
    "Refusing `sudo` \u2014 run elevated commands outside Kestrune if needed.";
constexpr std::string_view rootDeleteRefusal = "Refusing destructive root delete.";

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

} // namespace

std::optional<std::string> refusalReason(std::string_view command) {
    const std::string lowered = lowercased(command);
    for (const auto& rule : rules) {
        if (lowered.find(rule.fragment) != std::string::npos)
            return std::string(rule.refusal);
    }
    return std::nullopt;
}

} // namespace kestrune::ShellSandboxPolicy
