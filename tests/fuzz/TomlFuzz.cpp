// config.toml as any program or hand may have left it. Setting a key through the line writer must leave
// a file in which both readers (the whole-file reader and the line reader) find exactly the value
// written, and every other entry the whole-file reader saw before unchanged.
//
// Input: the value (a FuzzedDataProvider string, ended by a backslash and one byte), the text of the
// file, and last the choice of table and key.

#include "FuzzInput.hpp"
#include "Model/Configuration/Toml.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>

using namespace kestrune;

namespace {

// The settings the application writes, and two more of the same form.
constexpr std::pair<const char*, const char*> settings[] = {
    {"models", "default"},         {"endpoints", "cli_chat_proxy_base_url"},
    {"ui", "permission_mode"},     {"inference", "provider"},
    {"mcp_servers.fs", "command"},
};

// NaN is unequal to itself, so it stands as a text no file can hold.
void comparableNaN(TomlValue& value) {
    if (auto* number = std::get_if<double>(&value); number && std::isnan(*number))
        value = std::string("\0NaN", 4);
}

// The document without the one entry the writer may change, in a form fit for comparing. A top-level
// value of the table's name and a table header of the same name are the same entry to this reader, so
// such a value goes as well.
TomlDocument without(TomlDocument document, const std::string& table, const std::string& key) {
    for (auto& [name, entry] : document) {
        if (auto* value = std::get_if<TomlValue>(&entry))
            comparableNaN(*value);
        else
            for (auto& [member, value] : std::get<TomlTable>(entry))
                comparableNaN(value);
    }
    auto found = document.find(table);
    if (found == document.end())
        return document;
    if (auto* entries = std::get_if<TomlTable>(&found->second)) {
        entries->erase(key);
        if (entries->empty())
            document.erase(found);
    } else {
        document.erase(found);
    }
    return document;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    auto [table, key] = settings[input.ConsumeIntegralInRange<std::size_t>(0, std::size(settings) - 1)];
    std::string value = input.ConsumeRandomLengthString(64);
    std::string text = input.ConsumeRemainingBytesAsString();

    TomlDocument before = parseToml(text);
    auto written = tomlTextSettingValue(text, table, key, value);
    if (!written) {
        FUZZ_CHECK(holdsTomlLineBreak(value));
        return 0;
    }
    TomlDocument after = parseToml(*written);
    const auto* read = tomlGet<std::string>(tomlTable(after, table), key);
    FUZZ_CHECK(read && *read == value);
    FUZZ_CHECK(tomlStringInText(*written, key, table) == value);
    FUZZ_CHECK(without(after, table, key) == without(before, table, key));
    // Setting the value it already has changes nothing.
    FUZZ_CHECK(tomlTextSettingValue(*written, table, key, value) == written);
    return 0;
}
