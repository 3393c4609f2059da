#pragma once

// OpenSSL's libcrypto, opened at its first use rather than linked: the program hashes and encodes
// with it now and then, and linked, its relocations and initialisers would be paid before main.
#include <openssl/evp.h>

#include "Support/SharedLibrary.hpp"

#include <array>
#include <string>
#include <string_view>

namespace kestrune {

struct CryptoLibrary {
    SharedLibrary library{"libcrypto.so.3"};
    KESTRUNE_LIBRARY_FUNCTION(library, EVP_Digest);
    KESTRUNE_LIBRARY_FUNCTION(library, EVP_sha256);
    KESTRUNE_LIBRARY_FUNCTION(library, EVP_EncodeBlock);
    KESTRUNE_LIBRARY_FUNCTION(library, EVP_DecodeBlock);
};

// The system's libcrypto, opened at the first call from any thread and kept for the run. Throws
// std::runtime_error naming what is missing when the library or one of its functions was not found.
const CryptoLibrary& libcrypto();

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest sha256(std::string_view bytes);
// In lower-case hexadecimal.
std::string sha256Hex(std::string_view bytes);

} // namespace kestrune
