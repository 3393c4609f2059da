/*
 * Converts bytes to Base64 text and back with libcrypto's block functions, adding the strictness
 * and exact lengths that those lack. The URL variants only translate characters and padding around
 * the standard pair, so base64Decode alone decides what is valid.
 */
#include "Support/Base64.hpp"

#include "Support/CryptoLibrary.hpp"

#include <algorithm>

namespace kestrune {

std::string base64Encode(std::string_view bytes) {
    // Four characters for each started group of three bytes: 4 bytes make 2 groups and 8
    // characters. EVP_EncodeBlock also writes a closing zero byte, which lands on the string's own
    // terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    int written = libcrypto().EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                              reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::string base64UrlEncode(std::string_view bytes) {
    std::string text = base64Encode(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    text.erase(std::remove(text.begin(), text.end(), '='), text.end());
    return text;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // EVP_DecodeBlock skips surrounding blanks, which strict Base64 does not allow.
    bool allValid = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/' || c == '=';
    });
    if (!allValid)
        return std::nullopt;
    std::size_t padding = 0;
    while (padding < text.size() && padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    // "=" may stand only in the last two places: in "A===" two count as padding and the third,
    // left in the rest, makes the text invalid.
    if (text.substr(0, text.size() - padding).find('=') != std::string_view::npos)
        return std::nullopt;
    // Sized for full groups and cut afterwards: "TQ==" decodes to 3 bytes, less 2 for padding,
    // which leaves the single byte "M".
    std::string bytes(text.size() / 4 * 3, '\0');
    int decoded = libcrypto().EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                              reinterpret_cast<const unsigned char*>(text.data()),
                                              static_cast<int>(text.size()));
    if (decoded < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    bytes.resize(static_cast<std::size_t>(decoded) - padding);
    return bytes;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    std::string standard(text);
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    // Restores the padding that base64Decode requires: 6 characters get two "=". A length one over
    // a multiple of 4 gets three, which base64Decode refuses.
    while (standard.size() % 4 != 0)
        standard += '=';
    return base64Decode(standard);
}

} // namespace kestrune
