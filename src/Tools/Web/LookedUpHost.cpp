/*
 * Maps an internationalised host name to its ASCII form with ICU, falling back to the host as
 * given.
 */
#include "Tools/Web/LookedUpHost.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <memory>

namespace kestrune {

std::string lookedUpHost(std::string_view host) {
    if (std::ranges::all_of(host, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(host);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII, &status), &uidna_close);
    if (U_FAILURE(status))
        return std::string(host);
    // ASCII output can be longer than the UTF-8 input, so a 9-byte host gets 9 * 4 + 64 = 100
    // bytes; a result that still does not fit fails the check below.
    std::string mapped(host.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna.get(), host.data(), static_cast<int32_t>(host.size()), mapped.data(),
                               static_cast<int32_t>(mapped.size()), &info, &status);
    if (U_FAILURE(status) || length <= 0 || static_cast<std::size_t>(length) > mapped.size())
        return std::string(host);
    // Drops the unused zero bytes, which would otherwise count as part of the host.
    mapped.resize(static_cast<std::size_t>(length));
    return mapped;
}

} // namespace kestrune
