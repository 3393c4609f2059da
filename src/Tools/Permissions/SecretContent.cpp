#include "Tools/Permissions/SecretContent.hpp"

#include <cstring>
#include <string.h> // memmem

#include <algorithm>
#include <array>

namespace kestrune {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAlnum(char c) {
    return isDigit(c) || isLetter(c);
}

bool isBase64(char c) {
    return isAlnum(c) || c == '+' || c == '/' || c == '=';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Calls `found` with the position of each `needle` in `text` until it returns true.
template <typename Found> bool anyAt(std::string_view text, std::string_view needle, Found found) {
    std::size_t from = 0;
    while (from + needle.size() <= text.size()) {
        const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
        if (!hit)
            return false;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (found(at))
            return true;
        from = at + 1;
    }
    return false;
}

// The length of the run of characters `accepted` takes, from `at`.
template <typename Accepted> std::size_t runFrom(std::string_view text, std::size_t at, Accepted accepted) {
    std::size_t end = at;
    while (end < text.size() && accepted(text[end]))
        ++end;
    return end - at;
}

std::size_t spacesFrom(std::string_view text, std::size_t at, bool lineBreaks = false) {
    return at +
           runFrom(text, at, [&](char c) { return c == ' ' || c == '\t' || (lineBreaks && isSpace(c)); });
}

// Whether, within `window` bytes of `at`, a run of at least `length` base64 characters begins: a key's
// body, which a program's constant naming the marker never has.
bool base64RunNear(std::string_view text, std::size_t at, std::size_t window, std::size_t length) {
    const std::size_t end = std::min(text.size(), at + window);
    for (std::size_t from = at; from < end;) {
        const std::size_t run = runFrom(text, from, isBase64);
        if (run >= length)
            return true;
        from += run + 1;
    }
    return false;
}

// "-----BEGIN … PRIVATE KEY-----" (or "… PRIVATE KEY BLOCK-----") with a body after it.
bool holdsPrivateKeyBlock(std::string_view text) {
    constexpr std::string_view begin = "-----BEGIN ";
    return anyAt(text, "PRIVATE KEY", [&](std::size_t at) {
        const std::size_t lineStart = std::max<std::size_t>(at, 64) - 64;
        const std::string_view before = text.substr(lineStart, at - lineStart);
        const std::size_t opened = before.rfind(begin);
        if (opened == std::string_view::npos || before.find('\n', opened) != std::string_view::npos)
            return false;
        std::string_view after = text.substr(at + std::string_view("PRIVATE KEY").size());
        if (after.starts_with(" BLOCK"))
            after.remove_prefix(6);
        if (!after.starts_with("-----"))
            return false;
        return base64RunNear(text, static_cast<std::size_t>(after.data() - text.data()) + 5, 256, 40);
    });
}

// An AWS access key id ("AKIA…" or "ASIA…", 20 characters) with a 40-character secret near it.
bool holdsAwsAccessKey(std::string_view text) {
    auto secretNear = [&](std::size_t at) {
        const std::size_t from = std::max<std::size_t>(at, 4096) - 4096;
        const std::size_t end = std::min(text.size(), at + 4096);
        for (std::size_t scan = from; scan < end;) {
            const std::size_t run =
                runFrom(text, scan, [](char c) { return isAlnum(c) || c == '+' || c == '/'; });
            if (run == 40)
                return true;
            scan += run + 1;
        }
        return false;
    };
    for (std::string_view prefix : {"AKIA", "ASIA"}) {
        const bool found = anyAt(text, prefix, [&](std::size_t at) {
            if (at > 0 && isAlnum(text[at - 1]))
                return false;
            const std::size_t body = at + prefix.size();
            const std::size_t run =
                runFrom(text, body, [](char c) { return isDigit(c) || (c >= 'A' && c <= 'Z'); });
            if (run != 16 || (body + run < text.size() && isAlnum(text[body + run])))
                return false;
            return secretNear(at);
        });
        if (found)
            return true;
    }
    return false;
}

// A service account key's "private_key": "…" with a value.
bool holdsServiceAccountKey(std::string_view text) {
    constexpr std::string_view key = "\"private_key\"";
    return anyAt(text, key, [&](std::size_t at) {
        std::size_t scan = spacesFrom(text, at + key.size(), true);
        if (scan >= text.size() || text[scan] != ':')
            return false;
        scan = spacesFrom(text, scan + 1, true);
        if (scan >= text.size() || text[scan] != '"')
            return false;
        return runFrom(text, scan + 1, [](char c) { return c != '"'; }) >= 20;
    });
}

// A YAML key's value of at least `length` characters `accepted` takes, the key `at` starting its line.
template <typename Accepted>
bool keyHasValue(std::string_view text, std::size_t at, std::size_t keyLength, std::size_t length,
                 Accepted accepted) {
    std::size_t lineStart = at;
    while (lineStart > 0 &&
           (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t' || text[lineStart - 1] == '-'))
        --lineStart;
    if (lineStart > 0 && text[lineStart - 1] != '\n')
        return false;
    std::size_t scan = spacesFrom(text, at + keyLength);
    if (scan < text.size() && (text[scan] == '"' || text[scan] == '\''))
        ++scan;
    return runFrom(text, scan, accepted) >= length;
}

// A kubeconfig's client key, or a user's token in a file shaped as a kubeconfig.
std::optional<std::string_view> kubernetesCredential(std::string_view text) {
    constexpr std::string_view clientKey = "client-key-data:";
    if (anyAt(text, clientKey,
              [&](std::size_t at) { return keyHasValue(text, at, clientKey.size(), 16, isBase64); }))
        return "a Kubernetes client key";
    constexpr std::string_view token = "token:";
    auto tokenCharacter = [](char c) {
        return isAlnum(c) || c == '.' || c == '_' || c == '-' || c == '~' || c == '+' || c == '/' || c == '=';
    };
    const bool tokenKey = anyAt(
        text, token, [&](std::size_t at) { return keyHasValue(text, at, token.size(), 16, tokenCharacter); });
    if (tokenKey && (text.find("current-context") != std::string_view::npos ||
                     text.find("kind: Config") != std::string_view::npos))
        return "a Kubernetes token";
    return std::nullopt;
}

enum class TokenAlphabet { alnum, alnumUnderscore, alnumDash, alnumDashUnderscore };

bool inAlphabet(char c, TokenAlphabet alphabet) {
    switch (alphabet) {
    case TokenAlphabet::alnum:
        return isAlnum(c);
    case TokenAlphabet::alnumUnderscore:
        return isAlnum(c) || c == '_';
    case TokenAlphabet::alnumDash:
        return isAlnum(c) || c == '-';
    case TokenAlphabet::alnumDashUnderscore:
        break;
    }
    return isAlnum(c) || c == '-' || c == '_';
}

// A token a provider marks with its own prefix: the prefix, then a body of the provider's alphabet at
// least `shortest` long (exactly, when `exact`) holding a digit, as generated tokens do.
struct PrefixedToken {
    std::string_view prefix;
    TokenAlphabet alphabet;
    std::size_t shortest;
    bool exact;
    std::string_view kind;
};

constexpr std::array<PrefixedToken, 16> prefixedTokens{{
    {"ghp_", TokenAlphabet::alnum, 36, false, "a GitHub token"},
    {"gho_", TokenAlphabet::alnum, 36, false, "a GitHub token"},
    {"ghu_", TokenAlphabet::alnum, 36, false, "a GitHub token"},
    {"ghs_", TokenAlphabet::alnum, 36, false, "a GitHub token"},
    {"ghr_", TokenAlphabet::alnum, 36, false, "a GitHub token"},
    {"github_pat_", TokenAlphabet::alnumUnderscore, 22, false, "a GitHub token"},
    {"glpat-", TokenAlphabet::alnumDashUnderscore, 20, false, "a GitLab token"},
    {"xoxb-", TokenAlphabet::alnumDash, 10, false, "a Slack token"},
    {"xoxp-", TokenAlphabet::alnumDash, 10, false, "a Slack token"},
    {"xoxa-", TokenAlphabet::alnumDash, 10, false, "a Slack token"},
    {"xoxe-", TokenAlphabet::alnumDash, 10, false, "a Slack token"},
    {"xoxs-", TokenAlphabet::alnumDash, 10, false, "a Slack token"},
    {"sk-", TokenAlphabet::alnumDashUnderscore, 20, false, "a secret API key"},
    {"sk_live_", TokenAlphabet::alnum, 16, false, "a Stripe secret key"},
    {"rk_live_", TokenAlphabet::alnum, 16, false, "a Stripe secret key"},
    {"AIza", TokenAlphabet::alnumDashUnderscore, 35, true, "a Google API key"},
}};

std::optional<std::string_view> prefixedToken(std::string_view text) {
    for (const PrefixedToken& token : prefixedTokens) {
        const bool found = anyAt(text, token.prefix, [&](std::size_t at) {
            if (at > 0 && inAlphabet(text[at - 1], TokenAlphabet::alnumDashUnderscore))
                return false;
            const std::size_t body = at + token.prefix.size();
            const std::size_t run =
                runFrom(text, body, [&](char c) { return inAlphabet(c, token.alphabet); });
            if (run < token.shortest || (token.exact && run != token.shortest))
                return false;
            const std::string_view value = text.substr(body, run);
            return std::ranges::any_of(value, isDigit) && std::ranges::any_of(value, isLetter);
        });
        if (found)
            return token.kind;
    }
    return std::nullopt;
}

// The word that starts at `at` (after any white space) and where it ends.
std::pair<std::string_view, std::size_t> wordFrom(std::string_view text, std::size_t at) {
    const std::size_t start = spacesFrom(text, at, true);
    const std::size_t length = runFrom(text, start, [](char c) { return !isSpace(c); });
    return {text.substr(start, length), start + length};
}

// A .netrc entry: "machine <host>", then pairs of a keyword and its value, one of them "password".
bool holdsNetrcPassword(std::string_view text) {
    constexpr std::string_view machine = "machine";
    return anyAt(text, machine, [&](std::size_t at) {
        if (at > 0 && !isSpace(text[at - 1]))
            return false;
        std::size_t scan = at + machine.size();
        if (scan >= text.size() || !isSpace(text[scan]))
            return false;
        scan = wordFrom(text, scan).second;
        for (int pairs = 0; pairs < 4; ++pairs) {
            const auto [keyword, end] = wordFrom(text, scan);
            const auto [value, valueEnd] = wordFrom(text, end);
            if (value.empty())
                return false;
            if (keyword == "password")
                return true;
            if (keyword != "login" && keyword != "account" && keyword != "port")
                return false;
            scan = valueEnd;
        }
        return false;
    });
}

} // namespace

std::optional<std::string_view> secretIn(std::string_view text) {
    if (holdsServiceAccountKey(text))
        return "a service account's private key";
    if (holdsPrivateKeyBlock(text))
        return "a private key";
    if (holdsAwsAccessKey(text))
        return "an AWS access key";
    if (auto kind = kubernetesCredential(text))
        return kind;
    if (auto kind = prefixedToken(text))
        return kind;
    if (holdsNetrcPassword(text))
        return "a .netrc password";
    return std::nullopt;
}

} // namespace kestrune
