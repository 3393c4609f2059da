#include "Support/Uuid.hpp"
#include "Support/UuidMaker.hpp"

#include "Support/Random.hpp"

#include <cctype>

namespace kestrune {

namespace {

constexpr std::size_t uuidBytes = 16;

std::string formatUuid(unsigned char* bytes, bool upper) {
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

} // namespace

std::string makeUuid() {
    return formatUuid(secureRandomBytes(uuidBytes).data(), true);
}

std::string makeLowercaseUuid() {
    return formatUuid(secureRandomBytes(uuidBytes).data(), false);
}

std::string UuidMaker::next() {
    constexpr std::size_t perDraw = 256;
    if (used_ == pool_.size()) {
        pool_ = secureRandomBytes(uuidBytes * perDraw);
        used_ = 0;
    }
    std::string uuid = formatUuid(pool_.data() + used_, true);
    used_ += uuidBytes;
    return uuid;
}

bool isUuid(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

} // namespace kestrune
