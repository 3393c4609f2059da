/*
 * Splits link text into a scheme, the accepted text and a decoded path, and names the last piece
 * of such a path. Parsing first refuses disallowed characters and broken escapes, then peels off
 * the scheme, the query or fragment and the host, and decodes what is left. A file address goes
 * the other way, from a plain path to encoded text. The name and extension are read from the
 * decoded path, so "%2F" in an address separates components there.
 */
#include "RichText/URL.hpp"

#include "RichText/CharacterClasses.hpp"
#include "Support/UrlEncoding.hpp"

namespace kestrune {

namespace {

bool isSchemeCharacter(char c) {
    return rich::isAsciiLetter(c) || rich::isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}

// The scheme's length (without ":"), or 0 when the text does not start with one.
std::size_t schemeLength(std::string_view text) {
    if (text.empty() || !rich::isAsciiLetter(text[0]))
        return 0;
    std::size_t i = 1;
    while (i < text.size() && isSchemeCharacter(text[i]))
        ++i;
    // The scan has to stop on a colon: "mailto:x" gives 6, while "notes/a:b" stops at the slash,
    // gives 0 and stays a relative reference.
    return i < text.size() && text[i] == ':' ? i : 0;
}

bool isHexDigit(char c) {
    return rich::isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hasOnlyUrlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so bytes of non-ASCII text are 0x80 or more and pass the control check below;
        // as negative signed values they would fail it.
        auto c = static_cast<unsigned char>(text[i]);
        // The length test comes first to keep both reads in bounds: in "a%2" the sign is at 1, 1 +
        // 2 reaches the size 3, and the text is refused.
        if (c == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])))
            return false;
        if (c <= 0x20 || c == 0x7F)
            return false;
        switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        default:
            break;
        }
    }
    return true;
}

std::string lowercasedAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = rich::asciiLower(c);
    return out;
}

} // namespace

std::optional<URL> URL::parse(std::string_view text) {
    if (text.empty() || !hasOnlyUrlCharacters(text))
        return std::nullopt;
    URL url;
    url.absoluteString = std::string(text);
    std::size_t schemeEnd = schemeLength(text);
    url.scheme = lowercasedAscii(text.substr(0, schemeEnd));
    std::string_view rest = schemeEnd ? text.substr(schemeEnd + 1) : text;
    // Cut before decoding, so an escaped "?" (%3F) stays part of the path. Without either mark,
    // npos keeps the whole rest.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        // The search skips the two leading slashes: "//host/a" gives pathStart 6, a host of 6 - 2
        // = 4 characters and the path "/a".
        std::size_t pathStart = rest.find('/', 2);
        std::string_view host =
            rest.substr(2, pathStart == std::string_view::npos ? rest.size() - 2 : pathStart - 2);
        if (host.empty() && (url.scheme == "http" || url.scheme == "https"))
            return std::nullopt;
        rest = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
    }
    auto decoded = percentDecode(rest);
    if (!decoded)
        return std::nullopt;
    url.path = std::move(*decoded);
    return url;
}

URL URL::fileURL(std::string_view path) {
    return URL{
        .scheme = "file", .absoluteString = "file://" + percentEncode(path, "/"), .path = std::string(path)};
}

std::string lastPathComponent(std::string_view path) {
    std::size_t end = path.size();
    // Stops at one character so that the root survives: "///" becomes "/", and "/a/b//" becomes
    // "/a/b".
    while (end > 1 && path[end - 1] == '/')
        --end;
    path = path.substr(0, end);
    if (path == "/")
        return "/";
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string URL::lastPathComponent() const {
    // The qualification is needed: the plain name would find this member, which takes no argument.
    return kestrune::lastPathComponent(path);
}

std::string URL::pathExtension() const {
    std::string component = lastPathComponent();
    std::size_t dot = component.rfind('.');
    if (dot == std::string::npos || dot == 0 || component == "/")
        return {};
    return component.substr(dot + 1);
}

} // namespace kestrune
