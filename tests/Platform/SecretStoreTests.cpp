#include "Platform/SecretStore.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

const std::string service = "com.orrisfieldllc.tamblewick";
const std::string account = "vez-api-key";
// Set in the copy of this program that runs inside the private session bus.
constexpr const char* childMarker = "KESTRUNE_KEYRING_SESSION";
constexpr int daemonUnavailable = 77;

bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct CommandResult {
    int exitCode = -1;
    std::string output;
};

CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
        result.output.append(buffer.data(), count);
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

TEST(MemorySecretStore, StoresReplacesAndRemovesPerServiceAndAccount) {
    MemorySecretStore store;
    EXPECT_FALSE(store.read(service, account));
    store.store(service, account, "first");
    store.store(service, "other", "unrelated");
    store.store(service, account, "second");
    EXPECT_EQ(store.read(service, account), "second");
    store.setFailStores(true);
    EXPECT_THROW(store.store(service, account, "third"), SecretStoreError);
    EXPECT_EQ(store.read(service, account), "second");
    store.remove(service, account);
    store.remove(service, account);
    EXPECT_FALSE(store.read(service, account));
    EXPECT_EQ(store.read(service, "other"), "unrelated");
}

// Runs itself again inside `dbus-run-session` with an unlocked gnome-keyring-daemon in a
// temporary home, so the real keyring of whoever runs the tests is never touched.
TEST(LibsecretStore, StoresReadsAndDeletesTheKeyInARealKeyring) {
    if (std::getenv(childMarker)) {
        LibsecretStore store;
        store.remove(service, account);
        ASSERT_FALSE(store.read(service, account));
        store.store(service, account, "sk-first");
        EXPECT_EQ(store.read(service, account), "sk-first");
        store.store(service, account, "sk-second ünïcode");
        EXPECT_EQ(store.read(service, account), "sk-second ünïcode") << "a second store replaces the first";
        // The item is found by its two attributes alone, as any Secret Service client sees it.
        auto lookup = run("secret-tool lookup service " + service + " account " + account);
        EXPECT_EQ(lookup.output, "sk-second ünïcode");
        store.remove(service, account);
        EXPECT_FALSE(store.read(service, account));
        EXPECT_NO_THROW(store.remove(service, account));
        return;
    }
    for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "timeout"}) {
        if (!onPath(program))
            GTEST_SKIP() << program << " is not installed";
    }
    TempDir home;
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string environment = "env HOME='" + home.path().string() + "' XDG_RUNTIME_DIR='" +
                              (home / "run").string() + "' XDG_DATA_HOME='" + (home / "data").string() +
                              "' " + childMarker + "=1 ";
    std::string script =
        "printf kestrune | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit " +
        std::to_string(daemonUnavailable) +
        "; exec \"$0\" --gtest_filter=" + "LibsecretStore.StoresReadsAndDeletesTheKeyInARealKeyring";
    auto result = run(environment + "timeout 60 dbus-run-session -- sh -c '" + script + "' '" + self + "'");
    if (result.exitCode == daemonUnavailable)
        GTEST_SKIP() << "gnome-keyring-daemon could not start:\n" << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// On a private session bus whose keyring never answers (starting it runs a program that never
// takes the keyring's name), calls made after cancelCalls() give up at once, also when cancelCalls()
// came before the store made any call: the program is going and must not wait out the bus's 25 s.
TEST(LibsecretStore, CallsAfterCancelGiveUpAtOnceOnAKeyringThatNeverAnswers) {
    if (std::getenv(childMarker)) {
        LibsecretStore store;
        store.cancelCalls();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(store.read(service, account));
        EXPECT_THROW(store.store(service, account, "sk-first"), SecretStoreError);
        store.remove(service, account);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        return;
    }
    for (const char* program : {"dbus-run-session", "dbus-daemon", "timeout"}) {
        if (!onPath(program))
            GTEST_SKIP() << program << " is not installed";
    }
    TempDir home;
    std::filesystem::create_directories(home / "services");
    const std::filesystem::path keyring = home / "keyring.sh";
    std::ofstream(keyring) << "#!/bin/sh\nexec sleep 20 </dev/null >/dev/null 2>&1\n";
    std::filesystem::permissions(keyring, std::filesystem::perms::owner_all);
    std::ofstream(home / "services" / "org.freedesktop.secrets.service")
        << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" << keyring.string() << "\n";
    std::ofstream(home / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (home / "socket").string() << "</listen><servicedir>" << (home / "services").string()
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto result =
        run(std::string("env ") + childMarker + "=1 timeout 60 dbus-run-session --config-file='" +
            (home / "bus.conf").string() + "' -- '" + self +
            "' --gtest_filter=LibsecretStore.CallsAfterCancelGiveUpAtOnceOnAKeyringThatNeverAnswers");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}
