/*
 * Judges from words and text alone, without touching the file system or starting a process,
 * whether a command or a piece of code could read a secret without naming a path. The word check
 * walks past leading assignments and wrapper programs until it stands on the program really
 * started, then compares its file name and operands with fixed tables. The text check is a
 * separate substring search. Neither keeps state, so calls may come in any order.
 */
#include "Tools/Permissions/DefaultStoreReaders.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

namespace kestrune {

namespace {

// A program and the first operand that makes it hand out a secret; an empty operand: any use does.
struct StoreReader {
    std::string_view program;
    // Matched as a prefix of the first operand alone: "kubectl config view" matches "config",
    // "kubectl get config" does not.
    std::string_view operand;
};
// The count must equal the number of rows: a larger one would add rows with an empty program and
// operand, which match a word ending in "/", whose file name is empty.
constexpr std::array<StoreReader, 30> storeReaders{{
    {"printenv", ""},
    {"secret-tool", ""},
    {"pass", ""},
    {"gopass", ""},
    {"passage", ""},
    {"bw", ""},
    {"op", ""},
    {"lpass", ""},
    {"keepassxc-cli", ""},
    {"kwallet-query", ""},
    {"keyctl", ""},
    {"gpg", ""},
    {"gpg2", ""},
    {"vault", ""},
    {"gh", "auth"},
    {"glab", "auth"},
    {"git", "credential"},
    {"aws", "configure"},
    {"aws", "sso"},
    {"gcloud", "auth"},
    {"gcloud", "config"},
    {"az", "account"},
    {"kubectl", "config"},
    {"npm", "token"},
    {"npm", "config"},
    {"heroku", "auth"},
    {"doctl", "auth"},
    {"docker", "login"},
    {"systemd-creds", ""},
    {"ssh-add", ""},
}};

// Programs that start the program named after their options.
constexpr std::array<std::string_view, 16> wrappers{
    "sudo", "doas",   "nice",   "nohup", "timeout", "time",   "command", "builtin",
    "exec", "stdbuf", "setsid", "xargs", "watch",   "ionice", "chrt",    "unbuffer"};

// Builtins that print every variable, their values too, when given no operand.
constexpr std::array<std::string_view, 6> variablePrinters{"set",     "export",   "declare",
                                                           "typeset", "readonly", "local"};

// What the environment or a keyring is called from code.
constexpr std::array<std::string_view, 12> secretSourceNames{
    "getenv",  "ENV[",          "ENV{",
    "%ENV",    "process.env",   "ENVIRON",
    "keyring", "secretstorage", "freedesktop.secrets",
    "kwallet", "libsecret",     "Getenv"};

// Drops the folders, so "/usr/bin/env" and "env" compare alike.
std::string commandName(const std::string& word) {
    return std::filesystem::path(word).filename().string();
}

bool isOptionWord(const std::string& word) {
    return word.starts_with('-') || word.starts_with('+');
}

bool isAssignmentWord(const std::string& word) {
    // "A=1" passes; "=1" has no name before the sign, and "--unset=A" is an option.
    const std::size_t equals = word.find('=');
    return equals != std::string::npos && equals > 0 && !isOptionWord(word);
}

// A wrapper's own operand that is no program: a duration, a priority, a count.
bool isWrapperNumber(const std::string& word) {
    // The first character must be a digit, or "sh", made only of unit letters, would be skipped as
    // a duration.
    return !word.empty() &&
           std::ranges::all_of(word,
                               [](char c) {
                                   return (c >= '0' && c <= '9') || c == '.' || c == 's' || c == 'm' ||
                                          c == 'h' || c == 'd';
                               }) &&
           word.front() >= '0' && word.front() <= '9';
}

bool listsName(const auto& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// env's options that take a value in the next word.
bool envOptionTakesValue(const std::string& word) {
    // "--unset=A" carries its value in the same word and so moves on by one.
    return word == "-u" || word == "--unset" || word == "-C" || word == "--chdir";
}

} // namespace

bool commandReadsAStoreByDefault(const std::vector<std::string>& words) {
    std::size_t at = 0;
    while (at < words.size() && isAssignmentWord(words[at]))
        ++at;
    // Each turn peels one wrapper: "sudo nice -n 5 env A=1 printenv" passes sudo, then nice with
    // "-n" and "5", then env with "A=1", and stops at printenv.
    while (at < words.size()) {
        const std::string name = commandName(words[at]);
        if (name == "env") {
            ++at;
            while (at < words.size() && (isOptionWord(words[at]) || isAssignmentWord(words[at])))
                at += envOptionTakesValue(words[at]) ? 2 : 1;
            // Tested with >= because an option lacking its value, as in "env -u", steps one past
            // the end.
            if (at >= words.size())
                return true;
            continue;
        }
        if (!listsName(wrappers, name))
            break;
        ++at;
        while (at < words.size() &&
               (isOptionWord(words[at]) || isAssignmentWord(words[at]) || isWrapperNumber(words[at])))
            ++at;
    }
    // Only assignments or a bare wrapper were given, so no program is named.
    if (at >= words.size())
        return false;
    const std::string name = commandName(words[at]);
    std::vector<std::string> operands;
    for (std::size_t rest = at + 1; rest < words.size(); ++rest) {
        if (!isOptionWord(words[rest]))
            operands.push_back(words[rest]);
    }
    // "set -e" has no operand yet changes an option instead of printing, so set must stand alone;
    // "export -p" still prints and counts.
    if (listsName(variablePrinters, name))
        return operands.empty() && (name != "set" || at + 1 == words.size());
    // BSD's "e" shows each process's environment: ps e, ps auxe, ps eww.
    if (name == "ps")
        return std::ranges::any_of(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end(),
                                   [](const std::string& word) {
                                       return !isOptionWord(word) && word.find('e') != std::string::npos;
                                   });
    if (name.starts_with("docker-credential-"))
        return true;
    // A program may have several rows and one match is enough: "aws sso login" fails the
    // "configure" row and matches "sso".
    return std::ranges::any_of(storeReaders, [&](const StoreReader& reader) {
        return reader.program == name &&
               (reader.operand.empty() ||
                (!operands.empty() && operands.front().starts_with(reader.operand)));
    });
}

bool codeNamesSecretSources(std::string_view text) {
    for (std::string_view name : secretSourceNames) {
        if (text.find(name) != std::string_view::npos)
            return true;
    }
    // "environ" as a name of its own (os.environ, /proc/self/environ), not "environment".
    for (std::size_t at = text.find("environ"); at != std::string_view::npos;
         at = text.find("environ", at + 1)) {
        // 7 is the length of "environ". In "environment" an "m" follows, so the search goes on;
        // "environ[" or the end of the text matches.
        const std::size_t end = at + 7;
        if (end == text.size() || !std::isalpha(static_cast<unsigned char>(text[end])))
            return true;
    }
    return false;
}

} // namespace kestrune
