/*
 * Computes SHA-256 through a libcrypto loaded at run time: sha256Hex() spells out the digest from
 * sha256(), which calls the library through libcrypto().
 */
#include "Support/CryptoLibrary.hpp"

#include <stdexcept>

namespace kestrune {

const CryptoLibrary& libcrypto() {
    // Never destroyed: a thread still hashing as the program exits keeps its functions.
    static const CryptoLibrary* const crypto = new CryptoLibrary();
    // The library is opened once but checked on every call, so after a failed load later calls
    // throw too.
    if (!crypto->library.error().empty()) {
        throw std::runtime_error("The cryptography library cannot be used: " + crypto->library.error());
    }
    return *crypto;
}

Sha256Digest sha256(std::string_view bytes) {
    const CryptoLibrary& crypto = libcrypto();
    Sha256Digest digest{};
    crypto.EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, crypto.EVP_sha256(), nullptr);
    return digest;
}

std::string sha256Hex(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * Sha256Digest().size());
    for (unsigned char byte : sha256(bytes)) {
        // High four bits first: 0xA7 adds "a", then "7".
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

} // namespace kestrune
