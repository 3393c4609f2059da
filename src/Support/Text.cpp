/*
 * Counts, cuts, repairs, trims, splits and parses text held as UTF-8 bytes. The grapheme functions
 * answer ASCII text by looking at bytes alone, save the one that cuts to a byte limit, and
 * otherwise walk ICU's character boundaries. Before such a walk, invalid input is repaired into a
 * string local to the caller, so offsets and results then belong to the repaired copy. Case
 * mapping and composition go through ICU's UTF-16 strings after the same repair, while trimming
 * slices the bytes as given. The functions share no mutable state and need no order of calls.
 */
#include "Support/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kestrune {

namespace {

// Empty text counts as ASCII, so the callers' byte paths also settle the empty case. The loop
// variable is unsigned because a plain char may be negative from 0x80 up.
bool isAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// ASCII text breaks between every byte except inside CR LF.
bool asciiBoundary(std::string_view text, std::size_t index) {
    // Index 0, the size and anything beyond count as boundaries without a byte being read, which
    // lets callers probe one past the end. In "a\r\nb" only index 2 is refused.
    return !(index > 0 && index < text.size() && text[index - 1] == '\r' && text[index] == '\n');
}

// The grapheme boundaries of valid UTF-8 text, walked by ICU over the bytes themselves: no
// conversion, no table of offsets, and a walk that stops as soon as the caller has enough.
class GraphemeWalker {
  public:
    static constexpr std::int64_t done = icu::BreakIterator::DONE;

    explicit GraphemeWalker(std::string_view utf8) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU reads the caller's bytes in place, so they must outlive the walker. Callers
        // therefore declare the repaired copy before the walker, which is then destroyed first.
        text_ = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
        // The root locale keeps the boundaries the same whatever locale the process runs in.
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // Creation may have failed and left no iterator to call, so the status is checked before
        // the text is attached.
        if (U_SUCCESS(status))
            iterator_->setText(text_, status);
        // A failure at any step drops the iterator, and a null iterator is what makes next() and
        // previous() report `done` at once.
        if (U_FAILURE(status))
            iterator_.reset();
    }
    ~GraphemeWalker() { utext_close(text_); }
    // A copy would close the same UText a second time.
    GraphemeWalker(const GraphemeWalker&) = delete;
    GraphemeWalker& operator=(const GraphemeWalker&) = delete;

    // Byte offsets of the next or previous boundary, `done` past either end. Without ICU's rules
    // the whole text is one piece.
    std::int64_t next() { return iterator_ ? iterator_->next() : done; }
    std::int64_t previous() { return iterator_ ? iterator_->previous() : done; }
    // Needed before walking backwards: a new iterator stands at the start, where previous() has
    // nothing to return.
    void toEnd() {
        if (iterator_)
            iterator_->last();
    }

  private:
    UText* text_ = nullptr;
    std::unique_ptr<icu::BreakIterator> iterator_;
};

// The text itself when it is valid UTF-8, else its repaired copy kept in `holder`.
std::string_view validUtf8(std::string_view utf8, std::string& holder) {
    if (isValidUtf8(utf8))
        return utf8;
    // The returned view points into `holder` from here on, so the caller must keep that string
    // alive and unchanged while it uses the view.
    holder = sanitizeUtf8(utf8);
    return holder;
}

// `mapper` changes the UTF-16 string in place and may alter its length, as when upper-casing turns
// "ß" into "SS".
template <typename Mapper> std::string mapCase(std::string_view utf8, Mapper mapper) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(sanitizeUtf8(utf8));
    mapper(unicode);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Drops the code points that `strip` accepts from both ends; stops at an invalid sequence.
template <typename Predicate> std::string trimmedWhile(std::string_view utf8, Predicate strip) {
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t length = static_cast<int32_t>(utf8.size());
    int32_t begin = 0;
    // `begin` moves only after a code point has been accepted, so it rests on the first one to
    // keep. For "  a " it stops at 2, the second loop brings `end` to 3, and one byte remains.
    while (begin < length) {
        int32_t next = begin;
        UChar32 cp;
        U8_NEXT(data, next, length, cp);
        if (cp < 0 || !strip(cp))
            break;
        begin = next;
    }
    int32_t end = length;
    // Stopping at `begin` matters when everything was stripped: both ends then equal the length
    // and the result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 cp;
        U8_PREV(data, 0, previous, cp);
        if (cp < 0 || !strip(cp))
            break;
        end = previous;
    }
    return std::string(utf8.substr(begin, end - begin));
}

// The boundaries of text in which no character joins its neighbours (no combining marks, joiners,
// emoji modifiers, Hangul jamo or flags): every code point stands alone but for CR LF. Empty when some
// character may join, or the text is not valid UTF-8.
std::vector<std::size_t> codePointBoundaries(std::string_view utf8) {
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    auto length = static_cast<int32_t>(utf8.size());
    std::vector<std::size_t> boundaries;
    boundaries.reserve(utf8.size() + 1);
    for (int32_t i = 0; i < length;) {
        boundaries.push_back(static_cast<std::size_t>(i));
        if (data[i] < 0x80) {
            i += (data[i] == '\r' && i + 1 < length && data[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        UChar32 cp;
        // Advances `i` past the whole sequence itself, so this branch needs no step of its own.
        U8_NEXT(data, i, length, cp);
        if (cp < 0)
            return {};
        // Only these two classes are sure to break from such neighbours on both sides; any other
        // sends the caller to the full ICU walk. A precomposed "é" followed by "a" passes and
        // gives 0, 2, 3.
        auto breakClass = u_getIntPropertyValue(cp, UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (breakClass != U_GCB_OTHER && breakClass != U_GCB_CONTROL)
            return {};
    }
    // The closing offset is added even for empty text, so a successful result has at least one
    // entry and an empty vector can only mean refusal.
    boundaries.push_back(utf8.size());
    return boundaries;
}

} // namespace

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
    std::vector<std::size_t> boundaries;
    if (isAscii(utf8)) {
        // The loop includes the size itself, so "a\r\nb" gives 0, 1, 3, 4 and empty text gives a
        // single 0.
        for (std::size_t i = 0; i <= utf8.size(); ++i) {
            if (i == 0 || i == utf8.size() || asciiBoundary(utf8, i))
                boundaries.push_back(i);
        }
        return boundaries;
    }
    // Tried before ICU because it needs one property lookup per non-ASCII code point and no
    // iterator.
    boundaries = codePointBoundaries(utf8);
    if (!boundaries.empty())
        return boundaries;
    std::string holder;
    const std::string_view text = validUtf8(utf8, holder);
    // The walker's first next() returns the boundary after the start, so 0 has to be put in by
    // hand.
    boundaries.push_back(0);
    GraphemeWalker walker(text);
    for (std::int64_t next = walker.next(); next != GraphemeWalker::done; next = walker.next())
        boundaries.push_back(static_cast<std::size_t>(next));
    // Holds when the walker has no iterator and reported nothing: the whole text then becomes one
    // piece.
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    return boundaries;
}

std::size_t graphemeCount(std::string_view utf8) {
    if (isAscii(utf8)) {
        // Starts from one character per byte and takes one off for each CR LF pair: "a\r\nb" has 4
        // bytes and counts 3.
        std::size_t count = utf8.size();
        for (std::size_t i = 1; i < utf8.size(); ++i) {
            if (!asciiBoundary(utf8, i))
                --count;
        }
        return count;
    }
    std::string holder;
    const std::string_view text = validUtf8(utf8, holder);
    GraphemeWalker walker(text);
    std::size_t count = 0;
    for (std::int64_t at = walker.next(); at != GraphemeWalker::done; at = walker.next())
        ++count;
    // Without an iterator the walk counts nothing, yet text that is not empty must still count as
    // one piece.
    return std::max<std::size_t>(count, text.empty() ? 0 : 1);
}

// The start of `utf8` that settles its first `count` grapheme clusters when it is ASCII: each takes
// at most two bytes (CR LF), and an ASCII byte after them never joins the last.
std::string_view asciiHead(std::string_view utf8, std::size_t count) {
    // Comparing with half the size keeps 2 * count + 2 from overflowing for a huge `count` and
    // within the text. With 20 bytes and a count of 3, the first 8 bytes are examined.
    return count < utf8.size() / 2 ? utf8.substr(0, 2 * count + 2) : utf8;
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    // Only the head has to be ASCII; what follows may be anything, since the loop below takes at
    // most two bytes for each cluster.
    if (isAscii(asciiHead(utf8, count))) {
        std::size_t end = 0;
        // Each step looks at whether the next two bytes are CR LF. For "\r\nab" and a count of 2,
        // `end` goes 0, 2, 3. On the last byte the probe lands on the size and the step is 1, so
        // `end` cannot pass it.
        for (std::size_t taken = 0; taken < count && end < utf8.size(); ++taken)
            end += asciiBoundary(utf8, end + 1) ? 1 : 2;
        return std::string(utf8.substr(0, end));
    }
    std::string holder;
    const std::string_view text = validUtf8(utf8, holder);
    GraphemeWalker walker(text);
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::int64_t next = walker.next();
        // The text ran out before `count` clusters were taken, so all of it is the answer.
        if (next == GraphemeWalker::done)
            return std::string(text);
        end = static_cast<std::size_t>(next);
    }
    return std::string(text.substr(0, end));
}

bool holdsMoreGraphemesThan(std::string_view utf8, std::size_t count) {
    // Bytes bound characters from above.
    if (utf8.size() <= count)
        return false;
    if (isAscii(asciiHead(utf8, count))) {
        std::size_t end = 0;
        // Unlike the loop in graphemePrefix, `end` may run past the size here, and the comparison
        // below then says no. "\r\n\r\n" with a count of 3 goes 2, 4, 5, and 5 is not below 4.
        for (std::size_t taken = 0; taken < count; ++taken)
            end += asciiBoundary(utf8, end + 1) ? 1 : 2;
        return end < utf8.size();
    }
    std::string holder;
    GraphemeWalker walker(validUtf8(utf8, holder));
    // Runs `count` + 1 times, because the text is longer only if one more boundary follows the
    // first `count`.
    for (std::size_t taken = 0; taken <= count; ++taken) {
        if (walker.next() == GraphemeWalker::done)
            return false;
    }
    return true;
}

std::string graphemeSuffix(std::string_view utf8, std::size_t count) {
    // The whole text must be ASCII here, as the count runs from the end.
    if (isAscii(utf8)) {
        std::size_t start = utf8.size();
        // Steps back two bytes when `start` - 1 falls between CR and LF: for "a\r\n" and a count
        // of 1, `start` goes from 3 to 1 and the pair stays together.
        for (std::size_t taken = 0; taken < count && start > 0; ++taken)
            start -= asciiBoundary(utf8, start - 1) ? 1 : 2;
        return std::string(utf8.substr(start));
    }
    std::string holder;
    const std::string_view text = validUtf8(utf8, holder);
    GraphemeWalker walker(text);
    walker.toEnd();
    std::size_t start = text.size();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::int64_t previous = walker.previous();
        if (previous == GraphemeWalker::done)
            return std::string(text);
        start = static_cast<std::size_t>(previous);
    }
    return std::string(text.substr(start));
}

std::string graphemePrefixFittingBytes(std::string_view utf8, std::size_t maxBytes) {
    std::string holder;
    const std::string_view text = validUtf8(utf8, holder);
    // Measured after the repair, which can lengthen the text: a single invalid byte becomes the
    // three bytes of U+FFFD.
    if (text.size() <= maxBytes)
        return std::string(text);
    GraphemeWalker walker(text);
    std::size_t end = 0;
    for (std::int64_t next = walker.next(); next != GraphemeWalker::done; next = walker.next()) {
        // A cluster that crosses the limit is left out whole, so the result may be empty. "e" with
        // a combining acute accent takes 3 bytes and gives nothing for a limit of 2.
        if (static_cast<std::size_t>(next) > maxBytes)
            break;
        end = static_cast<std::size_t>(next);
    }
    return std::string(text.substr(0, end));
}

std::string canonicallyComposed(std::string_view utf8) {
    // ASCII text is already in composed form.
    if (isAscii(utf8))
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted here.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizer the text comes back repaired but not composed, so canonically equal
    // texts may still differ.
    if (U_FAILURE(status))
        return sanitizeUtf8(utf8);
    icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(sanitizeUtf8(utf8)), status);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view utf8) {
    // Most text here is ASCII (names, identifiers, paths): its lower case needs no ICU.
    if (std::ranges::all_of(utf8, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    // The root locale maps "I" to "i" even where the process locale is Turkish.
    return mapCase(utf8, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

std::string uppercased(std::string_view utf8) {
    return mapCase(utf8, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        // Whole histories and files pass through here: eight ASCII bytes are cleared at a time.
        std::uint64_t word;
        // The length test keeps the eight-byte read inside the text, and memcpy allows it at any
        // alignment. The mask picks the top bit of each byte, which is clear in all eight only
        // when they are ASCII.
        if (i + 8 <= length && (std::memcpy(&word, data + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        // Takes single ASCII bytes in the last seven, or in a word that also holds a non-ASCII
        // byte.
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 cp;
        // Rejects truncated and overlong sequences and encoded surrogates by giving a negative
        // code point.
        U8_NEXT(data, i, length, cp);
        if (cp < 0)
            return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes))
        return std::string(bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size());
    int32_t i = 0;
    while (i < length) {
        // Remembered because U8_NEXT moves `i`; a valid sequence is then copied as its original
        // bytes.
        int32_t start = i;
        UChar32 cp;
        U8_NEXT(data, i, length, cp);
        // One U+FFFD stands for each stretch U8_NEXT rejects, so "a", 0xFF, "b" grows from 3 bytes
        // to 5.
        if (cp < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(start, i - start));
    }
    return out;
}

std::string trimmed(std::string_view utf8) {
    return trimmedWhile(utf8, [](UChar32 codePoint) {
        // The ASCII white space, tab to carriage return and the space, needs no ICU.
        if (codePoint < 0x80)
            return (codePoint >= '\t' && codePoint <= '\r') || codePoint == ' ';
        return u_isUWhiteSpace(codePoint) != 0;
    });
}

std::string trimmedSpaces(std::string_view utf8) {
    return trimmedWhile(utf8, [](UChar32 codePoint) {
        // The tab is a control character, not a space separator, so it is named on its own. U+2028
        // and U+2029 have categories of their own and stay.
        return codePoint == '\t' || u_charType(codePoint) == U_SPACE_SEPARATOR;
    });
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    // Bytes outside A to Z are compared as they are, so "É" and "é" differ. Texts of different
    // lengths are unequal.
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Includes the size, so text ending in a line feed yields a last empty line: "a\n" gives "a"
    // and "", and empty text gives one empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        // Drops one CR, and only before a line feed; a CR at the end of an unterminated last line
        // is kept.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        // With no separator left the piece runs to the end, and `start` then becomes size + 1,
        // which ends the loop.
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    // Empty parts still get their separators: "a", "" and "b" joined by "," give "a,,b".
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern would match at `start` forever without moving it.
    if (from.empty())
        return std::string(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t hit = text.find(from, start);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(start, hit - start));
        out.append(to);
        // The search resumes after the match in the source, so inserted text is not searched
        // again: replacing "aa" by "a" in "aaa" gives "aa".
        start = hit + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Checked after one sign is removed, so a lone sign or "+-5" is refused. It also ensures
    // from_chars has no trailing characters to leave unread.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Unsigned, because the magnitude of the smallest signed value is one more than INT64_MAX.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    constexpr auto largest = static_cast<std::uint64_t>(INT64_MAX);
    // The extra one admits -9223372036854775808 while the same digits without a minus are refused.
    // Longer numbers that overflow even the unsigned type are caught by `error`.
    if (error != std::errc() || magnitude > largest + (negative ? 1 : 0))
        return std::nullopt;
    // Negating as unsigned avoids signed overflow for the smallest value; the wrapped result
    // converts to the right negative number.
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::string fixedDecimal(double value, int decimals) {
    // A sign, 309 digits, the point and 17 decimals come to 328 characters.
    char text[400]; // the widest double in fixed notation, with room for the decimals asked
    // Decimals outside 0 to 17 are pulled to the nearer limit. Rounding follows the stored binary
    // value: 2.675 lies slightly below its decimal form and gives "2.67" with two decimals.
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(decimals, 0, 17));
    // to_chars writes no terminating zero, so the length comes from the returned pointer.
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string();
}

std::string failureWords(const std::exception& failure, std::string_view fallback) {
    // Trimmed first, so a message of white space alone also gives way to `fallback`, which is
    // returned as passed.
    const std::string words = trimmed(failure.what());
    return words.empty() ? std::string(fallback) : words;
}

} // namespace kestrune
