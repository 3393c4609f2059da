#include "Tools/Shell/ShellSandboxPolicy.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ShellSandboxPolicy, RefusesTheFirstFragmentFoundAnywhereInTheLowerCasedCommand) {
    const std::string sudo = "Refusing `sudo` \u2014 run elevated commands outside Kestrune if needed.";
    const std::string rootDelete = "Refusing destructive root delete.";
    struct Case {
        std::string command;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"sudo ls", sudo},
        {"SUDO ls", sudo},
        {"sudo\tls", sudo},
        {"sudo", std::nullopt},
        {"ls && sudo", std::nullopt},
        {"pseudo code", std::nullopt},
        {"visudo -c", sudo},
        {"rm -rf /", rootDelete},
        {"rm -rf /tmp/build", rootDelete},
        {"rm -rf /*", rootDelete},
        {"rm -rf build", std::nullopt},
        {"mkfs.ext4 /dev/sdb1", "Refusing disk format commands."},
        {"echo 'never run mkfs here'", "Refusing disk format commands."},
        {"diskutil eraseDisk JHFS+ x disk2", "Refusing disk erase commands."},
        {"launchctl list", "Refusing launchctl (system service control)."},
        {"launchctl", std::nullopt},
        {"csrutil status", "Refusing csrutil."},
        {"nvram -p", "Refusing nvram."},
        {"dd if=/dev/zero of=/dev/sda", "Refusing raw disk `dd`."},
        {":(){ :|:& };:", "Refusing fork bomb."},
        {"sudo dd if=/dev/zero", sudo},
        {"ls -la", std::nullopt},
        {"", std::nullopt},
        {std::string("ls \xff\xfe sudo rm"), sudo},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellSandboxPolicy::refusalReason(c.command), c.refusal) << c.command;
}

} // namespace
} // namespace kestrune
