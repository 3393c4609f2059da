/*
 * Checks how the raw bytes of a page become UTF-8 text and how its character set is found. The
 * expected results set an order: a byte order mark wins over the content type, a known name there
 * wins over a meta tag, and with no usable name the bytes themselves decide. Bodies cut short in
 * transfer are tested separately, as are the two functions that read a label out of a page or a
 * header.
 */
#include "Tools/Web/PageCharset.hpp"
#include "Tools/Web/PageDecoder.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace std::string_literals;

// Several rows reuse bytes that read differently in each set, so the text shows which set was
// chosen: 0x93 0xFA is one kanji in Shift_JIS but a curly quote and an accented u in windows-1252.
// A meta tag that could be read byte by byte disproves its own claim of UTF-16, so such a page is
// read as UTF-8, and a stray 0xFF in it becomes U+FFFD.
TEST(PageDecoder, ReadsEachPageInTheCharacterSetItDeclares) {
    // An empty `text` means that the body is not text at all. Bodies with zero bytes need the s
    // suffix, or the string would end at the first zero. Some literals are split because a hex
    // escape takes in every hex digit after it: "\xbf" directly followed by "caf" would be read as
    // one overlong escape.
    struct Case {
        const char* name;
        std::string body;
        std::string contentType;
        std::optional<std::string> text;
    } cases[] = {
        {"ISO-8859-1 read as the Web reads it, windows-1252", "caf\xe9 \x93quoted\x94",
         "text/html; charset=ISO-8859-1", "café “quoted”"},
        {"windows-1252 in quotes", "\x80 5", "text/plain;charset=\"windows-1252\"", "€ 5"},
        {"Shift_JIS", "\x93\xfa\x96\x7b\x8c\xea", "text/html; charset=Shift_JIS", "日本語"},
        {"a Shift_JIS alias", "\x83\x4a", "text/html; charset=x-sjis", "カ"},
        {"UTF-16LE with its mark, no label", "\xff\xfe<\0p\0>\0\xe9\0"s, "", "<p>é"},
        {"UTF-16BE with its mark over a wrong label", "\xfe\xff\0h\0\xe9"s, "text/html; charset=windows-1252",
         "hé"},
        {"a UTF-8 mark over a wrong label",
         "\xef\xbb\xbf"
         "caf\xc3\xa9",
         "text/html; charset=Shift_JIS", "café"},
        {"\"utf-16\" means little-endian", "h\0i\0"s, "text/plain; charset=utf-16", "hi"},
        {"invalid bytes in the declared set become U+FFFD",
         "a\xff"
         "b",
         "text/plain; charset=utf-8", "a\uFFFDb"},
        {"meta charset", "<meta charset=windows-1252><p>\x80", "text/html",
         "<meta charset=windows-1252><p>€"},
        {"meta http-equiv", "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=shift_jis'>\x93\xfa",
         "text/html", "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=shift_jis'>日"},
        {"the header beats the meta", "<meta charset=shift_jis>caf\xc3\xa9", "text/html; charset=utf-8",
         "<meta charset=shift_jis>café"},
        // Pages that lie about themselves.
        {"a meta naming a set the UTF-8 page is not", "<meta charset=windows-1252>caf\xc3\xa9", "text/html",
         "<meta charset=windows-1252>café"},
        {"a meta naming UTF-16 on a page readable as ASCII", "<meta charset=utf-16>caf\xc3\xa9", "",
         "<meta charset=utf-16>café"},
        {"a meta naming UTF-16 on a page that is not UTF-8", "<meta charset=utf-16>a\xff", "",
         "<meta charset=utf-16>a\uFFFD"},
        {"a meta inside a comment does not count", "<!-- <meta charset=shift_jis> -->\x93\xfa", "text/html",
         "<!-- <meta charset=shift_jis> -->“ú"},
        {"a meta inside another tag's attribute does not count",
         "<a title='<meta charset=shift_jis>'>\x93\xfa", "text/html",
         "<a title='<meta charset=shift_jis>'>“ú"},
        // Names nobody knows are passed over.
        {"unknown header name, UTF-8 body", "caf\xc3\xa9", "text/html; charset=x-no-such-set", "café"},
        {"unknown header name, latin-1 body", "caf\xe9", "text/html; charset=klingon", "café"},
        {"a name with ICU options", "caf\xe9", "text/html; charset=\"UTF-8,swaplfnl\"", "café"},
        {"unknown meta name", "<meta charset=nonsense>caf\xc3\xa9", "", "<meta charset=nonsense>café"},
        // No set named: UTF-8 as it is; other bytes are text only when the media type says so.
        {"undeclared UTF-8", "caf\xc3\xa9", "", "café"},
        {"undeclared latin-1 text", "caf\xe9", "text/plain", "café"},
        {"undeclared bytes of an image", "\x89PNG\r\n\x1a\n\xff\xfe\xfd", "image/png", std::nullopt},
        {"undeclared bytes without a type", "\xfd\xfc\xfb", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodePage(c.body, c.contentType), c.text) << c.name;
}

// The last argument tells whether the body is complete. When it is false, a character begun but
// not finished at the end is dropped: two bytes of a three-byte UTF-8 sequence, a lone Shift_JIS
// lead byte, or half of a UTF-16 unit. When it is true, the same lead byte is an error in the page
// and becomes U+FFFD.
TEST(PageDecoder, DropsOnlyACharacterCutAtTheEndOfAShortenedBody) {
    EXPECT_EQ(decodePage("ab\xe6\x97", "text/plain", false), "ab");
    EXPECT_EQ(decodePage("ab\x93", "text/plain; charset=shift_jis", false), "ab");
    EXPECT_EQ(decodePage("\xff\xfeh\0i"s, "", false), "h");
    EXPECT_EQ(decodePage("ab\x93", "text/plain; charset=shift_jis", true), "ab\uFFFD");
}

// A content attribute counts only beside http-equiv=content-type, in either order, so name=x and
// refresh give nothing. The tag name must be exactly "meta", a slash separates attributes as a
// space does, and blanks inside the quotes are trimmed. In the last row the tag runs from byte
// 1020 to 1040, across the end of the first 1024 bytes that browsers scan, and is not found.
TEST(PageCharset, FindsTheDeclarationABrowserWould) {
    struct Case {
        std::string page;
        std::optional<std::string> charset;
    } cases[] = {
        {"<meta charset=utf-8>", "utf-8"},
        {"<meta charset = \" Shift_JIS \" >", "Shift_JIS"},
        {"<meta/charset='koi8-r'>", "koi8-r"},
        {"<meta name=x content=\"text/html; charset=big5\">", std::nullopt},
        {"<meta content=\"text/html; charset=big5\" http-equiv=content-type>", "big5"},
        {"<meta http-equiv=\"refresh\" content=\"0; charset=big5\">", std::nullopt},
        {"<metadata charset=utf-8>", std::nullopt},
        {"<!-- <meta charset=a> --><meta charset=b>", "b"},
        {"<div data-x=\"<meta charset=a>\"><meta charset=b>", "b"},
        {"<meta charset=", std::nullopt},
        {"<meta charset=\"", std::nullopt},
        {std::string(1020, ' ') + "<meta charset=utf-8>", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(metaCharset(c.page), c.charset) << c.page;
    // The parameter name is matched in any case, the quotes are removed and later parameters are
    // left out. An empty value counts as no charset, just like a missing parameter.
    EXPECT_EQ(charsetParameter("text/html; Charset=\"UTF-8\"; q=1"), "UTF-8");
    EXPECT_EQ(charsetParameter("text/html; charset="), std::nullopt);
    EXPECT_EQ(charsetParameter("text/html"), std::nullopt);
}

} // namespace
} // namespace kestrune
