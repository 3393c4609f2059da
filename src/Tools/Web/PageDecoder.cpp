/*
 * Turns the bytes of a fetched page into UTF-8 text, choosing the character set by the strongest
 * evidence first. A byte order mark comes before the Content-Type header, then the page's meta tag
 * weighed against whether the bytes are valid UTF-8, then windows-1252 for textual types;
 * otherwise there is no text. Labels pass through openConverter, which applies the Web's reading
 * of them before asking ICU, and an unusable label lets the next evidence decide. Each decoding
 * opens its own converter, because a converter keeps state between calls.
 */
#include "Tools/Web/PageDecoder.hpp"

#include "Support/Text.hpp"
#include "Tools/Web/PageCharset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace kestrune {

namespace {

struct CloseConverter {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

struct Alias {
    std::string_view label;
    const char* converter;
};

// The labels the Web reads otherwise than ICU does, or that ICU does not know.
constexpr Alias webAliases[] = {
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"chinese", "GB18030"},
    {"csgb2312", "GB18030"},
    {"csiso58gb231280", "GB18030"},
    {"gb2312", "GB18030"},
    {"gb_2312", "GB18030"},
    {"gb_2312-80", "GB18030"},
    {"gbk", "GB18030"},
    {"iso-ir-58", "GB18030"},
    {"x-gbk", "GB18030"},
    {"cseuckr", "windows-949"},
    {"csksc56011987", "windows-949"},
    {"euc-kr", "windows-949"},
    {"iso-ir-149", "windows-949"},
    {"korean", "windows-949"},
    {"ks_c_5601-1987", "windows-949"},
    {"ks_c_5601-1989", "windows-949"},
    {"ksc5601", "windows-949"},
    {"ksc_5601", "windows-949"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
};

// Only plain names go to ICU: it would read options after a comma, and opens its default for "".
bool isPlainCharsetName(std::string_view name) {
    // Capitals are not accepted, so the label has to be lower-cased before it gets here.
    return !name.empty() && name.size() <= 40 && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
               c == ':' || c == '+';
    });
}

// The alias labels are all lower case, so the label is trimmed and lower-cased before the search:
// " Latin1 " becomes "latin1" and opens windows-1252. A label without an alias goes to ICU by its
// own name. The result is null when the name is not plain or ICU cannot open it, and callers
// taking a label from a page or header must test for that.
Converter openConverter(std::string_view label) {
    const std::string name = lowercased(trimmed(label));
    if (!isPlainCharsetName(name))
        return nullptr;
    const auto alias = std::ranges::find(webAliases, std::string_view(name), &Alias::label);
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(alias != std::end(webAliases) ? alias->converter : name.c_str(), &status));
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// Compares ICU's canonical name instead of the page's label, so aliases are covered: "ucs-2" opens
// UTF-16LE, which the prefix "UTF-16" matches.
bool isConverterFor(const Converter& converter, std::string_view canonicalPrefix) {
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getName(converter.get(), &status);
    return U_SUCCESS(status) && name && std::string_view(name).starts_with(canonicalPrefix);
}

// Every byte sequence a set cannot read becomes U+FFFD; ICU's own substitute is U+001A in some sets.
void writeReplacementCharacter(const void*, UConverterToUnicodeArgs* arguments, const char*, int32_t,
                               UConverterCallbackReason reason, UErrorCode* status) {
    // ICU also calls this when a converter is reset, closed or cloned; those reasons come after
    // UCNV_IRREGULAR and have no bytes to replace. For the others, clearing the status tells ICU
    // that the error is dealt with and conversion can go on.
    if (reason > UCNV_IRREGULAR)
        return;
    *status = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(arguments, &replacement, 1, 0, status);
}

// Converts in rounds of up to 8192 UTF-16 units, with ICU moving the source pointer on each time:
// 20000 ASCII bytes take rounds of 8192, 8192 and 3616. With complete set, a character broken off
// at the end becomes U+FFFD; without it, the character is left out.
std::string decodeWith(UConverter* converter, std::string_view bytes, bool complete) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, writeReplacementCharacter, nullptr, nullptr, nullptr, &status);
    icu::UnicodeString text;
    std::array<UChar, 8192> buffer;
    const char* source = bytes.data();
    const char* const end = source + bytes.size();
    do {
        // ICU does nothing when handed a failed status, so the overflow of the last round has to
        // be cleared first.
        status = U_ZERO_ERROR;
        UChar* target = buffer.data();
        // Without a flush the converter keeps a character cut off at the end to itself.
        ucnv_toUnicode(converter, &target, buffer.data() + buffer.size(), &source, end, nullptr, complete,
                       &status);
        // The units are added before the status is tested, as a round that overflowed has still
        // filled the buffer.
        text.append(buffer.data(), static_cast<int32_t>(target - buffer.data()));
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    std::string utf8;
    return text.toUTF8String(utf8);
}

// A body cut at the cap may end inside a character: those bytes are not the page's fault.
std::string_view withoutCutCharacter(std::string_view body) {
    // Looks back for the byte that starts the last character; three steps suffice, since a cut
    // four-byte character has at most three bytes left. A body ending in E2 82 finds E2 at back =
    // 2, which needs 3 bytes, so both go. With E2 82 AC, needed equals back and the body stays
    // whole.
    for (std::size_t back = 1; back <= 3 && back <= body.size(); ++back) {
        const auto byte = static_cast<unsigned char>(body[body.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return needed > back ? body.substr(0, body.size() - back) : body;
        }
    }
    // Only continuation bytes were seen, as at the end of a whole four-byte character, so nothing
    // is removed.
    return body;
}

bool isTextualMediaType(std::string_view contentType) {
    // Parameters are cut off first, or "application/json; charset=x" would not equal its bare
    // type; without a ";" the whole string is taken.
    const std::string type = lowercased(trimmed(contentType.substr(0, contentType.find(';'))));
    return type.starts_with("text/") || type.ends_with("+xml") || type.ends_with("+json") ||
           type == "application/json" || type == "application/xml" || type == "application/javascript" ||
           type == "application/ecmascript";
}

// Gives the converter together with the mark's length, so the caller can leave the mark out of the
// text. The converter may be null, which the caller tests before using it.
std::optional<std::pair<Converter, std::size_t>> byteOrderMark(std::string_view body) {
    struct Mark {
        std::string_view bytes;
        const char* converter;
    };
    for (const Mark& mark :
         {Mark{"\xEF\xBB\xBF", "UTF-8"}, Mark{"\xFF\xFE", "UTF-16LE"}, Mark{"\xFE\xFF", "UTF-16BE"}}) {
        if (body.starts_with(mark.bytes))
            return std::pair{openConverter(mark.converter), mark.bytes.size()};
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> decodePage(std::string_view body, std::string_view contentType, bool complete) {
    if (auto mark = byteOrderMark(body); mark && mark->first)
        return decodeWith(mark->first.get(), body.substr(mark->second), complete);
    // A usable charset in the header is followed even when the bytes would also be valid UTF-8.
    if (const auto declared = charsetParameter(contentType)) {
        if (const auto converter = openConverter(*declared))
            return decodeWith(converter.get(), body, complete);
    }
    // Without this trimming, a UTF-8 page cut inside its last character would fail the validity
    // check and be taken for another character set.
    const std::string_view whole = complete ? body : withoutCutCharacter(body);
    const bool isUtf8 = isValidUtf8(whole);
    if (const auto declared = metaCharset(body)) {
        if (auto converter = openConverter(*declared)) {
            // Valid UTF-8 with bytes above 0x7F is hardly ever another set, so it overrules the
            // meta tag. Pure ASCII bytes prove nothing, since a set such as ISO-2022-JP writes
            // Japanese in them, and there the tag is followed.
            const bool hasNonAscii =
                std::ranges::any_of(whole, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            // The meta tag was found by reading the bytes as ASCII, which a page in UTF-16 or
            // UTF-32 would not have allowed.
            const bool cannotBe = isConverterFor(converter, "UTF-16") || isConverterFor(converter, "UTF-32");
            if (!(isUtf8 && hasNonAscii) && !cannotBe)
                return decodeWith(converter.get(), body, complete);
            // Reached with invalid UTF-8 only when the tag named UTF-16 or UTF-32; the page is
            // then read as UTF-8, with U+FFFD for what does not fit.
            if (!isUtf8)
                return decodeWith(openConverter("UTF-8").get(), body, complete);
        }
    }
    // Covers plain ASCII, pages with no usable label and those whose label was overruled; the
    // bytes are already the result, less a cut last character.
    if (isUtf8)
        return std::string(whole);
    // The media type decides only here: undeclared bytes that are not UTF-8 are read as
    // windows-1252 under text/html, while under image/png they give nullopt.
    if (isTextualMediaType(contentType))
        return decodeWith(openConverter("windows-1252").get(), body, complete);
    return std::nullopt;
}

} // namespace kestrune
