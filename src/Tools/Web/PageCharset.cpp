/*
 * Finds the character set a page names, either in a media type's charset parameter or in a meta
 * tag near the page's start. The tag scanner makes one forward pass over the bytes, and its
 * methods share a single position: findCharset recognises what starts there, and readAttribute
 * moves it through a tag up to and past the ">". A meta tag's content value goes through the same
 * charsetParameter as a Content-Type header. The result is the label as written, not checked
 * against known character sets.
 */
#include "Tools/Web/PageCharset.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <cctype>

namespace kestrune {

namespace {

bool isHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view trimmedHtmlSpace(std::string_view text) {
    while (!text.empty() && isHtmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isHtmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads a page one tag at a time, the way a browser's first look for a character set does.
class TagScanner {
  public:
    explicit TagScanner(std::string_view page) : page_(page) {}

    // The order of the branches matters: a comment also starts with "<!", and a meta tag also
    // looks like any other tag, so both are tested before the general cases. A scanner serves one
    // search, as the position is not reset.
    std::optional<std::string> findCharset() {
        while (position_ < page_.size()) {
            if (startsWithHere("<!--")) {
                // The search starts at the comment's own dashes, so "<!-->" is a whole comment.
                // One that is never closed takes the rest of the window with it.
                const auto end = page_.find("-->", position_ + 2);
                position_ = end == std::string_view::npos ? page_.size() : end + 3;
            } else if (startsWithHereIgnoringCase("<meta") && position_ + 5 < page_.size() &&
                       (isHtmlSpace(page_[position_ + 5]) || page_[position_ + 5] == '/')) {
                // The character after the name was checked, so "<metadata" is left to the branch
                // for other tags. When this tag names no charset, scanning goes on behind it.
                position_ += 5;
                if (auto charset = readMetaTag())
                    return charset;
            } else if (page_[position_] == '<' && position_ + 1 < page_.size() &&
                       (isAsciiLetter(page_[position_ + 1]) ||
                        (page_[position_ + 1] == '/' && position_ + 2 < page_.size() &&
                         isAsciiLetter(page_[position_ + 2])))) {
                // Another tag: its attributes are read only to be passed over.
                position_ = page_.find_first_of(" \t\n\f\r>", position_ + 1);
                // The name never ends inside the window, so no later tag can begin there either.
                if (position_ == std::string_view::npos)
                    return std::nullopt;
                // Reading attribute by attribute, instead of jumping to the next ">", keeps a ">"
                // or "<meta" inside a quoted value from being taken for markup.
                while (readAttribute()) {
                }
            } else if (startsWithHere("<!") || startsWithHere("</") || startsWithHere("<?")) {
                const auto end = page_.find('>', position_ + 2);
                position_ = end == std::string_view::npos ? page_.size() : end + 1;
            } else {
                ++position_;
            }
        }
        return std::nullopt;
    }

  private:
    struct Attribute {
        std::string_view name;
        std::string value;
    };

    bool startsWithHere(std::string_view prefix) const { return page_.substr(position_).starts_with(prefix); }
    // Near the end of the page substr yields fewer bytes than the prefix, which then simply do not
    // match.
    bool startsWithHereIgnoringCase(std::string_view prefix) const {
        return equalsIgnoringAsciiCase(page_.substr(position_, prefix.size()), prefix);
    }

    // All attributes are read before anything is decided, so content may stand before http-equiv.
    // The first attribute of each name counts and repeats are ignored.
    std::optional<std::string> readMetaTag() {
        bool seenHttpEquiv = false;
        bool isContentType = false;
        std::optional<std::string> content;
        std::optional<std::string> charset;
        while (auto attribute = readAttribute()) {
            if (equalsIgnoringAsciiCase(attribute->name, "http-equiv") && !seenHttpEquiv) {
                seenHttpEquiv = true;
                isContentType = equalsIgnoringAsciiCase(attribute->value, "content-type");
            } else if (equalsIgnoringAsciiCase(attribute->name, "content") && !content) {
                content = attribute->value;
            } else if (equalsIgnoringAsciiCase(attribute->name, "charset") && !charset) {
                charset = attribute->value;
            }
        }
        // A charset attribute wins over content; a blank one counts as absent and lets content
        // decide.
        if (charset && !trimmedHtmlSpace(*charset).empty())
            return std::string(trimmedHtmlSpace(*charset));
        if (isContentType && content)
            return charsetParameter(*content);
        return std::nullopt;
    }

    // The next attribute of the tag being read; nullopt at the tag's end (its ">" passed).
    std::optional<Attribute> readAttribute() {
        const auto skipSpaceAndSlashes = [&] {
            while (position_ < page_.size() && (isHtmlSpace(page_[position_]) || page_[position_] == '/'))
                ++position_;
        };
        skipSpaceAndSlashes();
        if (position_ >= page_.size())
            return std::nullopt;
        if (page_[position_] == '>') {
            ++position_;
            return std::nullopt;
        }
        // The character here is no space, slash or ">", and a leading "=" belongs to the name. The
        // name therefore has at least one character, each returned attribute moves the position
        // on, and the loops that call this come to an end.
        Attribute attribute;
        // A name may begin with "="; every other character ends at one of these.
        const auto nameEnd =
            page_.find_first_of("=>/ \t\n\f\r", page_[position_] == '=' ? position_ + 1 : position_);
        const auto nameStop = nameEnd == std::string_view::npos ? page_.size() : nameEnd;
        attribute.name = page_.substr(position_, nameStop - position_);
        position_ = nameStop;
        while (position_ < page_.size() && isHtmlSpace(page_[position_]))
            ++position_;
        // An attribute without "=" has an empty value. In "async src=x" the position now stands on
        // "src", which the next call reads.
        if (position_ >= page_.size() || page_[position_] != '=')
            return attribute;
        ++position_;
        while (position_ < page_.size() && isHtmlSpace(page_[position_]))
            ++position_;
        if (position_ >= page_.size())
            return attribute;
        if (const char quote = page_[position_]; quote == '"' || quote == '\'') {
            // A quote that is never closed makes the value run to the end of the window; the min
            // below then keeps the position from passing that end.
            const auto end = page_.find(quote, position_ + 1);
            const auto stop = end == std::string_view::npos ? page_.size() : end;
            attribute.value = page_.substr(position_ + 1, stop - position_ - 1);
            position_ = std::min(stop + 1, page_.size());
            return attribute;
        }
        // The ">" is left unread for the next call, which ends the tag on it. A slash is part of
        // an unquoted value, so "a=b/>" gives "b/".
        const auto end = page_.find_first_of(" \t\n\f\r>", position_);
        const auto stop = end == std::string_view::npos ? page_.size() : end;
        attribute.value = page_.substr(position_, stop - position_);
        position_ = stop;
        return attribute;
    }

    std::string_view page_;
    // Stays at or below page_.size() while scanning goes on, which substr needs in order not to
    // throw.
    std::size_t position_ = 0;
};

} // namespace

std::optional<std::string> charsetParameter(std::string_view mediaType) {
    // In "text/html; charset=utf-8" the first piece has no "=" and is skipped, and the second
    // gives "utf-8". An empty charset does not end the search, so a later one can still answer.
    for (std::string_view parameter : splitDroppingEmpty(mediaType, ';')) {
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            !equalsIgnoringAsciiCase(trimmedHtmlSpace(parameter.substr(0, equals)), "charset"))
            continue;
        std::string_view value = trimmedHtmlSpace(parameter.substr(equals + 1));
        // The size check keeps a lone quote character from counting as both its opening and
        // closing quote. Unpaired quotes stay in the value.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = trimmedHtmlSpace(value.substr(1, value.size() - 2));
        if (!value.empty())
            return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> metaCharset(std::string_view page) {
    return TagScanner(page.substr(0, std::min(page.size(), metaCharsetWindow))).findCharset();
}

} // namespace kestrune
