#pragma once

#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/Process.hpp"
#include "Support/Text.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/RealTime.hpp"
#include "support/TempDir.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrune::testkit {

// Where the headless driver is stopped dead (see tests/crashpoint/CrashPoint.cpp): the `count`-th call
// `call` ("rename", "linkat" or "write") carrying `match` in a path it names or in the bytes it writes,
// before it or after it. `hold` stops the process (SIGSTOP) instead of killing it, so the test can act
// while it holds its locks; it writes its process id into `note` first.
struct CrashPoint {
    std::string call;
    std::string match;
    bool after = false;
    int count = 1;
    bool hold = false;
    std::filesystem::path note;

    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> variables{
            {"LD_PRELOAD", KESTRUNE_CRASHPOINT_LIBRARY},
            {"KESTRUNE_CRASH_CALL", call},
            {"KESTRUNE_CRASH_MATCH", match},
            {"KESTRUNE_CRASH_WHEN", after ? "after" : "before"},
            {"KESTRUNE_CRASH_COUNT", std::to_string(count)},
            {"KESTRUNE_CRASH_SIGNAL", hold ? "STOP" : "KILL"},
        };
        if (!note.empty())
            variables["KESTRUNE_CRASH_NOTE"] = note.string();
        return variables;
    }
};

// A scratch agent home and a workspace holding notes.txt.
struct HeadlessHome {
    TempDir dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path workspace = dir / "workspace";

    HeadlessHome() {
        std::filesystem::create_directories(workspace);
        writeFileAtomically(workspace / "notes.txt", "buy café beans\n");
        // The fake servers list no models: the model they answer for is named, as a user of a server of
        // their own names it, in the home given by name and in the one found from HOME.
        for (const std::filesystem::path& agentHome : {home, dir / ".zori"})
            writeFileAtomically(agentHome / "config.toml", "[models]\ndefault = \"zori-4.6\"\n");
    }

    // The driver on this home (given with --home) and workspace, with the environment cleared of the
    // desktop's and the model service's settings; `environment` adds or replaces variables.
    ProcessRequest request(std::vector<std::string> arguments,
                           const std::map<std::string, std::string>& environment = {},
                           bool homeByName = true) const {
        ProcessRequest request;
        request.executable = KESTRUNE_HEADLESS_PROGRAM;
        if (homeByName)
            request.arguments = {"--home", home.string()};
        request.arguments.insert(request.arguments.end(), {"--workspace", workspace.string()});
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        request.workingDirectory = dir.path();
        std::map<std::string, std::string> variables{
            {"HOME", dir.path().string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"VEZ_API_KEY", "test-key"},
            {"PATH", "/usr/bin:/bin"},
            {"no_proxy", "127.0.0.1,localhost"},
        };
        // The sanitizer's settings (its suppressions) reach the driver too, when the tests run under it.
        if (const char* sanitizer = std::getenv("TSAN_OPTIONS"))
            variables["TSAN_OPTIONS"] = sanitizer;
        for (const auto& [name, value] : environment)
            variables[name] = value;
        request.environment = std::vector<std::string>{};
        for (const auto& [name, value] : variables)
            request.environment->push_back(name + "=" + value);
        // A hang guard over the driver's whole run: under ThreadSanitizer a turn of several refused
        // calls takes longer than one real-time wait.
        request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(6 * realTimeout);
        return request;
    }

    ProcessResult run(std::vector<std::string> arguments,
                      const std::map<std::string, std::string>& environment = {}) const {
        return runProcess(request(std::move(arguments), environment));
    }
};

// The chat requests a fake server got, in order, without the model list the driver asks for first.
inline std::vector<RecordedRequest> chatRequests(const FakeHttpServer& server) {
    std::vector<RecordedRequest> chats;
    for (RecordedRequest& request : server.requests())
        if (request.path.ends_with("/chat/completions"))
            chats.push_back(std::move(request));
    return chats;
}

// The chat history file the driver names on its last line, one object per line.
// The history file's lines, without the "turn" lines that record where each turn stands.
inline std::vector<Json> historyLines(const std::filesystem::path& file) {
    std::vector<Json> lines;
    for (const std::string& line : splitLines(readFileIfExists(file).value_or("")))
        if (!trimmed(line).empty())
            if (Json read = parseJson(line).value_or(Json()); jsonString(read, "type") != "turn")
                lines.push_back(std::move(read));
    return lines;
}

inline std::vector<Json> headlessHistory(const std::string& output) {
    const std::size_t at = output.rfind("history: ");
    if (at == std::string::npos)
        return {};
    return historyLines(trimmed(output.substr(at + 9)));
}

// The type of each line, without the "streamed" lines an answer writes while it streams: how many there
// are depends on how long it took.
inline std::vector<std::string> headlessLineTypes(const std::vector<Json>& lines) {
    std::vector<std::string> types;
    for (const Json& line : lines)
        if (jsonString(line, "type") != "streamed")
            types.push_back(jsonString(line, "type"));
    return types;
}

// A reply streamed in pieces of 7 bytes: lines and characters arrive split.
inline FakeReply streamedInPieces(const std::string& body) {
    std::vector<std::string> chunks;
    for (std::size_t offset = 0; offset < body.size(); offset += 7)
        chunks.push_back(body.substr(offset, 7));
    return FakeReply::streamed(std::move(chunks), {{"Content-Type", "text/event-stream"}});
}

inline FakeReply headlessStream(const std::string& fixture) {
    return streamedInPieces(readFixture("engine/" + fixture));
}

} // namespace kestrune::testkit
