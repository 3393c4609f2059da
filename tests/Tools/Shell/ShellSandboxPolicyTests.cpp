/*
 * Pins which commands the shell policy refuses and the exact words of each refusal; no result
 * means the command may go on. The policy is a pure function of the command text, so the tests are
 * tables and start no process. Two kinds of rule are covered: fragments found anywhere in the
 * lower-cased text, and command names matched as whole words with some regard for shell syntax.
 */
#include "Tools/Shell/ShellSandboxPolicy.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

std::string sudoRefusal() {
    return "Refusing `sudo` \u2014 run elevated commands outside Kestrune if needed.";
}

TEST(ShellSandboxPolicy, RefusesTheFirstFragmentFoundAnywhereInTheLowerCasedCommand) {
    const std::string sudo = "Refusing `sudo` \u2014 run elevated commands outside Kestrune if needed.";
    const std::string rootDelete = "Refusing destructive root delete.";
    struct Case {
        std::string command;
        std::optional<std::string> refusal;
    };
    // The sudo fragment includes the blank or tab after it, so a bare "sudo" passes while "visudo
    // -c" is refused. The root delete fragment ends at the slash, which is why /tmp/build is
    // caught as well. Quoting makes no difference to a fragment, as the echoed mkfs shows. When
    // two fragments match, as in "sudo dd if=/dev/zero", the sudo message is given. Bytes that are
    // not valid UTF-8 do not end the search.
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

TEST(ShellSandboxPolicy, RefusesThisPlatformsWaysToBecomeRootOrStopTheMachineAsWholeWords) {
    auto elevated = [](std::string word) {
        return "Refusing `" + word + "` \u2014 run elevated commands outside Kestrune if needed.";
    };
    const std::string power = "Refusing power commands (shutdown, reboot, poweroff, suspend).";
    struct Case {
        std::string command;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"pkexec rm -rf build", elevated("pkexec")},
        {"doas apt install x", elevated("doas")},
        {"su", elevated("su")},
        {"su -c 'id' root", elevated("su")},
        {"SU root", elevated("su")},
        {"ls; su", elevated("su")},
        {"echo x | /bin/su -", elevated("su")},
        {"env LANG=C su -", elevated("su")},
        {"s''u -", elevated("su")},
        {"s\\u -", elevated("su")},
        {"\"su\" -", elevated("su")},
        {"$(which pkexec) id", elevated("pkexec")},
        {"sum file.txt", std::nullopt},
        {"sudo", std::nullopt},
        {"sudo -l", sudoRefusal()},
        {"subl .", std::nullopt},
        {"git log --format=%s", std::nullopt},
        {"cat su.txt", std::nullopt},
        {"grep -r issue src", std::nullopt},
        {"shutdown -h now", power},
        {"reboot", power},
        {"/sbin/poweroff -f", power},
        {"halt -p", power},
        {"make && shutdown now", power},
        {"systemctl poweroff", power},
        {"systemctl --force reboot", power},
        {"systemctl -i suspend", power},
        {"systemctl hibernate", power},
        {"systemctl hybrid-sleep", power},
        {"systemctl suspend-then-hibernate", power},
        {"systemctl kexec", power},
        {"systemctl soft-reboot", power},
        {"systemctl isolate reboot.target", power},
        {"systemctl start suspend.target", power},
        {"loginctl reboot", power},
        {"loginctl suspend", power},
        {"systemctl status nginx", std::nullopt},
        {"systemctl --user restart app", std::nullopt},
        {"loginctl list-sessions", std::nullopt},
        {"systemctl status app; echo suspend-then-hibernate", std::nullopt},
        {"echo rebooting", std::nullopt},
        {"ls ./shutdown-notes", std::nullopt},
    };
    // The command is printed on failure because many rows share the same refusal text.
    for (const auto& c : cases)
        EXPECT_EQ(ShellSandboxPolicy::refusalReason(c.command), c.refusal) << c.command;
}

} // namespace
} // namespace kestrune
