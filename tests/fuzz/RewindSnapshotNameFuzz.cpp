// Snapshot names of the files a prompt writes, from paths a model or a repository chose. A name is one
// path component that fits a file name together with its ".missing" marker suffix; a name short enough to
// stand unhashed percent-decodes back to its relative path; no two paths share a name, and no name is
// another's marker. The last is checked between the fuzzed path and the paths most likely to collide
// with it: the path its own name decodes to, the same path with the marker suffix added or removed, and
// a second fuzzed path.
//
// Input: the second path (a FuzzedDataProvider string, ended by a backslash and one byte), then the path.

#include "FuzzInput.hpp"
#include "Storage/RewindSnapshotName.hpp"
#include "Support/UrlEncoding.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>

using namespace kestrune;

namespace {

constexpr std::string_view workingFolder = "/work/project";

// The relative path the store snapshots a written file under.
std::string relativeOf(std::string_view written) {
    if (written.starts_with('/'))
        return rewindRelativePath(written, workingFolder);
    return rewindRelativePath(std::string(workingFolder) + "/" + std::string(written), workingFolder);
}

std::string nameOf(const std::string& relative) {
    std::string name = rewindSnapshotName(relative);
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
    FUZZ_CHECK(name.size() + rewindMissingSuffix.size() <= NAME_MAX);
    return name;
}

void checkDistinct(const std::string& relative, std::string_view otherWritten) {
    std::string other = relativeOf(otherWritten);
    if (other == relative)
        return;
    std::string name = nameOf(relative);
    std::string otherName = nameOf(other);
    std::string marker(rewindMissingSuffix);
    FUZZ_CHECK(name != otherName);
    FUZZ_CHECK(name != otherName + marker && name + marker != otherName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string other = input.ConsumeRandomLengthString(512);
    std::string relative = relativeOf(input.ConsumeRemainingBytesAsString());

    std::string name = nameOf(relative);
    auto decoded = percentDecode(name);
    // Percent-encoding at most triples a path, so one this short is never cut and hashed.
    if (relative.size() * 3 <= NAME_MAX - rewindMissingSuffix.size())
        FUZZ_CHECK(decoded == relative);
    if (decoded)
        checkDistinct(relative, *decoded);
    checkDistinct(relative, other);
    checkDistinct(relative, relative + std::string(rewindMissingSuffix));
    if (relative.ends_with(rewindMissingSuffix))
        checkDistinct(relative, relative.substr(0, relative.size() - rewindMissingSuffix.size()));
    return 0;
}
