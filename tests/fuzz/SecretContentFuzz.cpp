// The scan of a tool's result for a secret before it goes to the model. Whatever the bytes, it answers
// without failing, and a secret it finds alone it still finds whatever output stands around it.
//
// Input: a tool's output.

#include "FuzzInput.hpp"
#include "Tools/Permissions/SecretContent.hpp"

#include <string>

using namespace kestrune;

namespace {

// A key block, spelled in parts so that the fuzz program's own bytes hold none.
const std::string keyBlock = std::string("-----BEGIN OPENSSH PRIV") + "ATE KEY-----\n" +
                             "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    secretIn(text);
    // Whatever the output holds before or after it, on lines of their own, the key is found.
    FUZZ_CHECK(secretIn(std::string(text) + "\n" + keyBlock).has_value());
    FUZZ_CHECK(secretIn(keyBlock + "\n" + std::string(text)).has_value());
    return 0;
}
