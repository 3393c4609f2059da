/*
 * Finds image links in Markdown and recognises or unpacks image data carried as text. The link
 * scan walks forward from one "![" to the next and remembers earlier searches and failures to
 * avoid rereading the same stretch for later openers. The SVG checks and the data URI reader stand
 * apart from it: they keep no state between calls and report failure through false or an empty
 * optional.
 */
#include "RichText/ImageSources.hpp"

#include "RichText/CharacterClasses.hpp"
#include "RichText/ForwardFinder.hpp"
#include "Support/Base64.hpp"
#include "Support/Text.hpp"
#include "Support/UrlEncoding.hpp"

namespace kestrune {

std::vector<MarkdownImageLink> markdownImageLinks(std::string_view text) {
    std::vector<MarkdownImageLink> links;
    rich::ForwardFinder closeBracket(text, "]");
    rich::ForwardFinder quote(text, "\"");
    // A target scan that ended in failure: a later target starting before its stop ends there too, and
    // what follows the stop is the same, so it fails the same way.
    std::size_t failedStop = std::string_view::npos;
    // In "![a](![b](c d" the first target runs from 5 to the space at 11 and fails; the second
    // starts at 10, inside that range, so it is skipped without a scan.
    std::size_t failedFrom = std::string_view::npos;
    std::size_t pos = 0;
    while (true) {
        std::size_t open = text.find("![", pos);
        if (open == std::string_view::npos)
            break;
        std::size_t close = closeBracket.next(open + 2);
        // No "]" after this opener means none after a later one either, so the scan can end.
        if (close == std::string_view::npos)
            break;
        // Stepping one byte past the opener, not past the bracket, lets a "![" inside the alt text
        // be tried when this one fails.
        pos = open + 1;
        if (close + 1 >= text.size() || text[close + 1] != '(')
            continue;
        std::size_t targetStart = close + 2;
        if (failedStop != std::string_view::npos && targetStart >= failedFrom && targetStart <= failedStop)
            continue;
        std::size_t stop = targetStart;
        while (stop < text.size() && text[stop] != ')') {
            rich::CodePoint c = rich::codePointAt(text, stop);
            if (rich::isWhitespace(c.value))
                break;
            stop += c.length;
        }
        // Neither ")" nor white space follows, and a later target would run to the same end.
        if (stop == text.size())
            break;
        std::size_t end = std::string_view::npos;
        // An empty target, as in "![a]()", leaves end unset and is no link.
        if (stop > targetStart) {
            if (text[stop] == ')') {
                end = stop + 1;
            } else {
                std::size_t after = stop;
                while (after < text.size() && rich::isWhitespace(rich::codePointAt(text, after).value))
                    after += rich::codePointAt(text, after).length;
                if (after < text.size() && text[after] == '"') {
                    std::size_t closing = quote.next(after + 1);
                    if (closing != std::string_view::npos && closing + 1 < text.size() &&
                        text[closing + 1] == ')')
                        end = closing + 2;
                }
            }
        }
        if (end == std::string_view::npos) {
            failedFrom = targetStart;
            failedStop = stop;
            continue;
        }
        links.push_back({std::string(text.substr(open + 2, close - open - 2)),
                         std::string(text.substr(targetStart, stop - targetStart))});
        pos = end;
    }
    return links;
}

namespace {

bool isSvgTagAt(std::string_view text, std::size_t at) {
    return rich::startsWithAsciiCaseInsensitive(text.substr(at), "<svg");
}

} // namespace

bool looksLikeSVG(std::string_view text) {
    std::string_view body = rich::trimWhitespace(text);
    if (isSvgTagAt(body, 0))
        return true;
    for (std::size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
        // Away from the start a space must follow the name, so "<svg>" in the middle of prose does
        // not count.
        if (isSvgTagAt(body, at) && at + 4 < body.size() && body[at + 4] == ' ')
            return true;
    }
    return false;
}

bool startsWithSVGElement(std::string_view text) {
    std::string_view rest = rich::trimWhitespace(text);
    // Each round drops one prologue item. "<!--" is tested before "<!" because it also begins with
    // it, and a comment would otherwise end at its first ">".
    while (true) {
        std::string_view closer;
        if (rest.starts_with("<?"))
            closer = "?>";
        else if (rest.starts_with("<!--"))
            closer = "-->";
        else if (rest.starts_with("<!"))
            closer = ">";
        else
            break;
        std::size_t end = rest.find(closer, 2);
        if (end == std::string_view::npos)
            return false;
        rest = rich::trimWhitespace(rest.substr(end + closer.size()));
    }
    if (!isSvgTagAt(rest, 0))
        return false;
    if (rest.size() == 4)
        return true;
    // The name must end here: "<svgx" is another element.
    char next = rest[4];
    return next == '>' || next == '/' || rich::isWhitespace(static_cast<unsigned char>(next));
}

namespace {

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

} // namespace

std::optional<std::string> dataURIBytes(std::string_view text) {
    constexpr std::string_view scheme = "data:";
    if (!text.starts_with(scheme))
        return std::nullopt;
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    std::string_view header = text.substr(scheme.size(), comma - scheme.size());
    std::string_view payload = text.substr(comma + 1);
    if (header.find(";base64") != std::string_view::npos) {
        std::string alphabetOnly;
        alphabetOnly.reserve(payload.size());
        // Dropping other characters first lets wrapped payloads, with line breaks inside, reach
        // the decoder as one run.
        for (char c : payload) {
            if (isBase64Character(c))
                alphabetOnly.push_back(c);
        }
        return base64Decode(alphabetOnly);
    }
    std::optional<std::string> decoded = percentDecode(payload);
    if (!decoded || !isValidUtf8(*decoded))
        return std::nullopt;
    return decoded;
}

} // namespace kestrune
