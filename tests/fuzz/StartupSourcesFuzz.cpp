// A shell start-up file's text read for what it runs from elsewhere (StartupScanner): whatever the bytes,
// it answers without failing and keeps its lists bounded; what a first line names is never taken back
// by what follows it; and reading the same text twice finds the same.
//
// Input: the text of one start-up file.

#include "FuzzInput.hpp"
#include "Tools/Permissions/StartupSources.hpp"

#include <algorithm>
#include <string>

using namespace kestrune;

namespace {

const std::filesystem::path home = "/nonexistent-fuzz-home";

bool holds(const std::vector<std::string>& list, const std::string& item) {
    return std::ranges::find(list, item) != list.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    StartupScanner once(home, {{"PATH", "/usr/bin"}});
    once.scan(text);
    FUZZ_CHECK(once.sourced().size() + once.programs().size() + once.unread().size() <= 256);
    // What an unread line names is never the home nor a folder above it, which hold everything.
    for (const std::string& place : once.unread())
        FUZZ_CHECK(place.starts_with('/') && place != home.string() &&
                   !home.string().starts_with(place + "/") && place != "/");
    StartupScanner again(home, {{"PATH", "/usr/bin"}});
    again.scan(text);
    FUZZ_CHECK(again.sourced() == once.sourced() && again.programs() == once.programs() &&
               again.unread() == once.unread());

    StartupScanner led(home, {});
    led.scan(". ~/kit/env\neval \"$(tool init)\"\n" + text);
    FUZZ_CHECK(holds(led.sourced(), home.string() + "/kit/env"));
    FUZZ_CHECK(holds(led.programs(), "tool"));
    return 0;
}
