/*
 * Describes the host for the system prompt and formats dates for it. The system name comes from
 * the os-release text if that yields one, otherwise from uname. The locale is left empty by
 * current(), which makes formatDate use ICU's default locale.
 */
#include "Engine/Prompt/HostEnvironment.hpp"

#include "Support/Files.hpp"
#include "Support/Text.hpp"

#include <sys/utsname.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <memory>

namespace kestrune {

namespace {

constexpr std::string_view prettyNameKey = "PRETTY_NAME=";

// Shell-style quoting as os-release uses it: one pair of quotes, backslash escapes inside.
std::string unquoted(std::string_view value) {
    // Text without a matching pair of quotes at its ends is returned unchanged, backslashes
    // included. The size check keeps a lone quote from counting as both ends.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return std::string(value);
    std::string out;
    const std::string_view inner = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // The backslash is dropped and the next character kept as it is, so \" becomes a plain
        // quote. A backslash at the very end has nothing to escape and stays.
        if (inner[i] == '\\' && i + 1 < inner.size())
            ++i;
        out += inner[i];
    }
    return out;
}

std::optional<std::string> readOsRelease() {
    // The first file that can be read wins; a missing or unreadable one only moves the search to
    // the next path.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        try {
            if (std::optional<std::string> text = readFileIfExists(path))
                return text;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

std::string kernelName() {
    utsname names{};
    if (::uname(&names) != 0)
        return "Linux";
    return std::string(names.sysname) + " " + names.release;
}

} // namespace

HostEnvironment HostEnvironment::current() {
    std::optional<std::string> name;
    if (std::optional<std::string> osRelease = readOsRelease())
        name = prettyName(*osRelease);
    return {name.value_or(kernelName()), std::string(terminalShell), {}};
}

std::optional<std::string> HostEnvironment::prettyName(std::string_view osRelease) {
    for (const std::string& line : splitLines(osRelease)) {
        if (!startsWith(line, prettyNameKey))
            continue;
        // The inner trim brings the quotes to the ends, where unquoted looks for them; the outer
        // one removes spaces that stood inside the quotes.
        std::string value = trimmed(unquoted(trimmed(std::string_view(line).substr(prettyNameKey.size()))));
        // The first PRETTY_NAME line decides: an empty value ends the search, and current() then
        // uses the kernel's name.
        if (value.empty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::string HostEnvironment::formatDate(Date date) const {
    const icu::Locale chosen = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, chosen));
    // If ICU gives no formatter, the first ten characters of the ISO form are used, the length of
    // "2026-01-02".
    if (!format)
        return formatIsoDate(date).substr(0, 10);
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, so this cast relies on Date ticking in
    // milliseconds too.
    format->format(static_cast<UDate>(date.time_since_epoch().count()), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace kestrune
