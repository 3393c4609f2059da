// The permission gate's read-only test against the real shell. A command the test calls safe runs as the
// terminal tool would run it (zsh -c, git in its hardened form) with every program start recorded and
// stopped in its place (support/ExecRecorder.cpp): it may start no program but the one it names (ls,
// cat, head, tail, wc, git, rg or find; echo, pwd and which are the shell's own and start none).
// git itself really runs, in a repository whose own settings name a program for every one that
// command-line settings can switch off, with a repository committed inside it and an absorbed
// submodule whose filters and diff drivers are programs (tests/fixtures/tools/hostile-git): git as
// hardened may start nothing but git, whatever the repository configures at any depth. (Settings that
// the command line cannot switch off in the top repository make the gate ask; see GitConfigProbe.)
// Each run has a short time limit and a memory cap, so a run ends on its own; the repository, made once,
// also holds a few files whose names look like options.
//
// Input: the command text (runs only when the test calls it safe; 300 bytes at most).

#include "FuzzInput.hpp"
#include "Support/Process.hpp"
#include "Support/Text.hpp"
#include "Tools/Permissions/SafeCommand.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t longestCommand = 300;
// The command comes in the environment, so nothing but the shell's own parse reads it.
constexpr std::string_view shellScript = "ulimit -v 1000000; ulimit -t 2; eval \"$KESTRUNE_FUZZ_COMMAND\"";

// A folder of this process's, holding the repository, made before the first run and removed at exit.
fs::path processFolder() {
    return fs::temp_directory_path() / ("kestrune-shell-fuzz-" + std::to_string(::getpid()));
}

void removeProcessFolder() {
    std::error_code ignored;
    fs::remove_all(processFolder(), ignored);
}

fs::path hostileRepository() {
    fs::path top = processFolder();
    fs::remove_all(top);
    fs::create_directories(top);
    fs::path repo = top / "repo";
    std::string script = std::string("sh '") + KESTRUNE_HOSTILE_GIT + "' '" + repo.string() + "' '" +
                         (top / "markers").string() + "' nested absorbed overridable >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the repository: %s\n", script.c_str());
        std::abort();
    }
    fs::create_directories(repo / "src");
    for (const char* name : {"a.c", "-delete", "-exec", "--pre=x", "e", "src/b.txt"})
        std::ofstream(repo / name) << "x\n";
    std::atexit(removeProcessFolder);
    return repo;
}

std::string programName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Made before the first run rather than in it: on a loaded machine making it can take longer than the
// time one run is allowed.
fs::path repository;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    repository = hostileRepository();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view command(reinterpret_cast<const char*>(data), size);
    if (size > longestCommand || command.find('\0') != std::string_view::npos ||
        !isSafeReadOnlyCommand(command))
        return 0;
    std::string named = trimmed(command);
    named = named.substr(0, named.find_first_of(" \t"));

    fs::path log = processFolder() / "exec.log";
    ProcessRequest request;
    request.executable = "/bin/zsh";
    request.arguments = {"-f", "-c", std::string(shellScript)};
    request.workingDirectory = repository;
    request.environment = std::vector<std::string>{
        "PATH=/usr/bin:/bin",
        "HOME=" + processFolder().string(),
        "LD_PRELOAD=" KESTRUNE_EXEC_RECORDER,
        "KESTRUNE_EXEC_LOG=" + log.string(),
        "KESTRUNE_EXEC_ALLOW=git",
        "KESTRUNE_FUZZ_COMMAND=" + hardenedReadOnlyCommand(command),
    };
    request.timeout = std::chrono::seconds(3);
    request.terminationGrace = std::chrono::milliseconds(200);
    runProcess(request);

    std::vector<std::string> started;
    {
        std::ifstream in(log);
        for (std::string path; std::getline(in, path);)
            started.push_back(path);
    }
    fs::remove(log);
    for (const auto& path : started) {
        // Hardened git names /dev/null as its signature program: an attempt that can start nothing.
        if (named == "git" && path == "/dev/null")
            continue;
        if (programName(path) != named) {
            std::fprintf(stderr, "started %s for: %s\n", path.c_str(), named.c_str());
            FUZZ_CHECK(false);
        }
    }
    return 0;
}
