#include "Tools/Permissions/SecretContent.hpp"

#include <algorithm>
#include <array>
#include <vector>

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

// At `at`, "-----BEGIN … PRIVATE KEY-----" (or "… PRIVATE KEY BLOCK-----") on one line, with a body
// after it.
bool privateKeyBlockAt(std::string_view text, std::size_t at) {
    constexpr std::string_view begin = "-----BEGIN ";
    constexpr std::string_view marker = "PRIVATE KEY";
    if (!text.substr(at).starts_with(begin) || (at > 0 && text[at - 1] == '-'))
        return false;
    const std::string_view line = text.substr(at + begin.size(), 64);
    const std::size_t named = line.find(marker);
    if (named == std::string_view::npos || line.substr(0, named).find('\n') != std::string_view::npos)
        return false;
    std::string_view after = text.substr(at + begin.size() + named + marker.size());
    if (after.starts_with(" BLOCK"))
        after.remove_prefix(6);
    if (!after.starts_with("-----"))
        return false;
    return base64RunNear(text, static_cast<std::size_t>(after.data() - text.data()) + 5, 256, 40);
}

// At `at`, an AWS access key id ("AKIA…" or "ASIA…", 20 characters) with a 40-character secret near it.
bool awsAccessKeyAt(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    if (!(rest.starts_with("AKIA") || rest.starts_with("ASIA")) || (at > 0 && isAlnum(text[at - 1])))
        return false;
    const std::size_t body = at + 4;
    const std::size_t run = runFrom(text, body, [](char c) { return isDigit(c) || (c >= 'A' && c <= 'Z'); });
    if (run != 16 || (body + run < text.size() && isAlnum(text[body + run])))
        return false;
    const std::size_t from = std::max<std::size_t>(at, 4096) - 4096;
    const std::size_t end = std::min(text.size(), at + 4096);
    for (std::size_t scan = from; scan < end;) {
        const std::size_t secret =
            runFrom(text, scan, [](char c) { return isAlnum(c) || c == '+' || c == '/'; });
        if (secret == 40)
            return true;
        scan += secret + 1;
    }
    return false;
}

// At `at`, a service account key's "private_key": "…" with a value.
bool serviceAccountKeyAt(std::string_view text, std::size_t at) {
    constexpr std::string_view key = "\"private_key\"";
    if (!text.substr(at).starts_with(key))
        return false;
    std::size_t scan = spacesFrom(text, at + key.size(), true);
    if (scan >= text.size() || text[scan] != ':')
        return false;
    scan = spacesFrom(text, scan + 1, true);
    if (scan >= text.size() || text[scan] != '"')
        return false;
    return runFrom(text, scan + 1, [](char c) { return c != '"'; }) >= 20;
}

// At `at`, a YAML key `key` starting its line, with a value of at least `length` characters `accepted`
// takes.
template <typename Accepted>
bool keyWithValueAt(std::string_view text, std::size_t at, std::string_view key, std::size_t length,
                    Accepted accepted) {
    if (!text.substr(at).starts_with(key))
        return false;
    std::size_t lineStart = at;
    while (lineStart > 0 &&
           (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t' || text[lineStart - 1] == '-'))
        --lineStart;
    if (lineStart > 0 && text[lineStart - 1] != '\n')
        return false;
    std::size_t scan = spacesFrom(text, at + key.size());
    if (scan < text.size() && (text[scan] == '"' || text[scan] == '\''))
        ++scan;
    return runFrom(text, scan, accepted) >= length;
}

bool isTokenCharacter(char c) {
    return isAlnum(c) || c == '.' || c == '_' || c == '-' || c == '~' || c == '+' || c == '/' || c == '=';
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
// least `shortest` long (exactly, when `exact`) holding a digit and a letter, as generated tokens do.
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

bool prefixedTokenAt(std::string_view text, std::size_t at, const PrefixedToken& token) {
    if (!text.substr(at).starts_with(token.prefix) ||
        (at > 0 && inAlphabet(text[at - 1], TokenAlphabet::alnumDashUnderscore)))
        return false;
    const std::size_t body = at + token.prefix.size();
    const std::size_t run = runFrom(text, body, [&](char c) { return inAlphabet(c, token.alphabet); });
    if (run < token.shortest || (token.exact && run != token.shortest))
        return false;
    const std::string_view value = text.substr(body, run);
    return std::ranges::any_of(value, isDigit) && std::ranges::any_of(value, isLetter);
}

// The word that starts at `at` (after any white space) and where it ends.
std::pair<std::string_view, std::size_t> wordFrom(std::string_view text, std::size_t at) {
    const std::size_t start = spacesFrom(text, at, true);
    const std::size_t length = runFrom(text, start, [](char c) { return !isSpace(c); });
    return {text.substr(start, length), start + length};
}

// At `at`, a .netrc entry: "machine <host>", then pairs of a keyword and its value, one of them
// "password".
bool netrcPasswordAt(std::string_view text, std::size_t at) {
    constexpr std::string_view machine = "machine";
    if (!text.substr(at).starts_with(machine) || (at > 0 && !isSpace(text[at - 1])))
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
}

// The forms, each found where the text holds its `needle`, met at one of its bytes, the anchor: a byte
// rarer than most where the needle has one, so that one pass over the text stops at few places.
struct Form {
    std::string_view needle;
    char anchor;
    std::string_view kind;
    bool (*foundAt)(std::string_view text, std::size_t at);
};

template <std::size_t index> bool prefixedTokenFound(std::string_view text, std::size_t at) {
    return prefixedTokenAt(text, at, prefixedTokens[index]);
}

bool kubernetesClientKeyAt(std::string_view text, std::size_t at) {
    return keyWithValueAt(text, at, "client-key-data:", 16, isBase64);
}

// A user's token in a text shaped as a kubeconfig.
bool kubernetesTokenAt(std::string_view text, std::size_t at) {
    return keyWithValueAt(text, at, "token:", 16, isTokenCharacter) &&
           (text.find("current-context") != std::string_view::npos ||
            text.find("kind: Config") != std::string_view::npos);
}

template <std::size_t index> constexpr Form prefixedForm(char anchor) {
    return {prefixedTokens[index].prefix, anchor, prefixedTokens[index].kind, &prefixedTokenFound<index>};
}

constexpr std::array<Form, 23> forms{{
    {"\"private_key\"", '_', "a service account's private key", &serviceAccountKeyAt},
    {"-----BEGIN ", 'B', "a private key", &privateKeyBlockAt},
    {"AKIA", 'K', "an AWS access key", &awsAccessKeyAt},
    {"ASIA", 'S', "an AWS access key", &awsAccessKeyAt},
    {"client-key-data:", ':', "a Kubernetes client key", &kubernetesClientKeyAt},
    {"token:", ':', "a Kubernetes token", &kubernetesTokenAt},
    prefixedForm<0>('_'),
    prefixedForm<1>('_'),
    prefixedForm<2>('_'),
    prefixedForm<3>('_'),
    prefixedForm<4>('_'),
    prefixedForm<5>('_'),
    prefixedForm<6>('g'),
    prefixedForm<7>('x'),
    prefixedForm<8>('x'),
    prefixedForm<9>('x'),
    prefixedForm<10>('x'),
    prefixedForm<11>('x'),
    prefixedForm<12>('k'),
    prefixedForm<13>('k'),
    prefixedForm<14>('k'),
    prefixedForm<15>('z'),
    {"machine", 'm', "a .netrc password", &netrcPasswordAt},
}};

// For each byte, the forms anchored at it and where in their needle it stands.
struct Anchored {
    const Form* form;
    std::size_t offset;
};

struct Anchors {
    std::array<bool, 256> isAnchor{};
    std::array<std::vector<Anchored>, 256> forms;
};

const Anchors& anchors() {
    static const Anchors made = [] {
        Anchors anchors;
        for (const Form& form : forms) {
            const auto byte = static_cast<unsigned char>(form.anchor);
            anchors.isAnchor[byte] = true;
            anchors.forms[byte].push_back({&form, form.needle.find(form.anchor)});
        }
        return anchors;
    }();
    return made;
}

} // namespace

std::optional<std::string_view> secretIn(std::string_view text) {
    const Anchors& byAnchor = anchors();
    const char* const bytes = text.data();
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (!byAnchor.isAnchor[byte])
            continue;
        for (const Anchored& candidate : byAnchor.forms[byte]) {
            const std::string_view needle = candidate.form->needle;
            if (at < candidate.offset || text.size() - (at - candidate.offset) < needle.size())
                continue;
            const std::size_t start = at - candidate.offset;
            if (bytes[start] == needle.front() && std::equal(needle.begin(), needle.end(), bytes + start) &&
                candidate.form->foundAt(text, start))
                return candidate.form->kind;
        }
    }
    return std::nullopt;
}

} // namespace kestrune
