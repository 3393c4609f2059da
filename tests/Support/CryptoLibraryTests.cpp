#include "Support/Base64.hpp"
#include "Support/CryptoLibrary.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kestrune;

// libcrypto is opened at the first hash or encoding: the published SHA-256 vectors and Base64's
// padding cases come out as before it was opened lazily, on any thread.
TEST(CryptoLibrary, HashesMatchThePublishedVectors) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const Sha256Digest digest = sha256("abc");
    EXPECT_EQ(digest.front(), 0xba);
    EXPECT_EQ(digest.back(), 0xad);
}

TEST(CryptoLibrary, Base64KeepsEveryPaddingCaseAndRefusesWhatIsNotStrictBase64) {
    const struct {
        std::string bytes;
        std::string text;
        std::string url;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {std::string("\xfb\xff\x00", 3), "+/8A", "-_8A"},
    };
    for (const auto& [bytes, text, url] : cases) {
        EXPECT_EQ(base64Encode(bytes), text);
        EXPECT_EQ(base64Decode(text), bytes) << text;
        EXPECT_EQ(base64UrlEncode(bytes), url);
        EXPECT_EQ(base64UrlDecode(url), bytes) << url;
    }
    for (const char* broken : {"Zg=", " Zg==", "Z=g=", "Zm9v\n", "Zg-_"}) {
        EXPECT_EQ(base64Decode(broken), std::nullopt) << broken;
    }
}
