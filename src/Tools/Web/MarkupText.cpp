#include "Tools/Web/MarkupText.hpp"

#include <cstddef>

namespace kestrune {

namespace {

// Pass 1 or 2: each element from `open` to the first `close` after the end of its opening tag.
std::string removeElements(std::string_view text, std::string_view open, std::string_view close) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t from = 0;
    while (true) {
        const std::size_t start = text.find(open, from);
        const std::size_t tagEnd =
            start == std::string_view::npos ? start : text.find('>', start + open.size());
        const std::size_t closing = tagEnd == std::string_view::npos ? tagEnd : text.find(close, tagEnd + 1);
        // Without a match here there is none further on either: every later start would look for
        // the same ">" or closing tag in less text.
        if (closing == std::string_view::npos)
            break;
        kept.append(text.substr(from, start - from));
        from = closing + close.size();
    }
    kept.append(text.substr(from));
    return kept;
}

// The length of the white space character at the start of `text`, 0 when there is none. The set is
// Unicode's White_Space property, matched on its UTF-8 bytes so invalid text needs no decoding.
std::size_t whiteSpaceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first == ' ' || (first >= 0x09 && first <= 0x0D))
        return 1;
    if (first < 0xC2 || text.size() < 2)
        return 0;
    if (first == 0xC2)
        return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    if (text.size() < 3)
        return 0;
    const unsigned char second = byte(1);
    const unsigned char third = byte(2);
    bool isSpace = false;
    if (first == 0xE1)
        isSpace = second == 0x9A && third == 0x80; // U+1680
    else if (first == 0xE2 && second == 0x80)
        isSpace = (third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 ||
                  third == 0xAF; // U+2000-200A, 2028, 2029, 202F
    else if (first == 0xE2 && second == 0x81)
        isSpace = third == 0x9F; // U+205F
    else if (first == 0xE3)
        isSpace = second == 0x80 && third == 0x80; // U+3000
    return isSpace ? 3 : 0;
}

// Passes 3 and 4 in one: tags become spaces as they are met, and the writer folds runs of spaces.
class SpaceFoldingWriter {
  public:
    explicit SpaceFoldingWriter(std::size_t capacity) { text_.reserve(capacity); }

    void space() {
        if (!inSpace_)
            text_.push_back(' ');
        inSpace_ = true;
    }
    void append(std::string_view bytes) {
        if (bytes.empty())
            return;
        text_.append(bytes);
        inSpace_ = false;
    }
    std::string take() { return std::move(text_); }

  private:
    std::string text_;
    bool inSpace_ = false;
};

std::string replaceTagsFoldingSpace(std::string_view text) {
    SpaceFoldingWriter writer(text.size());
    // The first ">" after the last "<" looked from; npos once none is left, and then no tag can close.
    std::size_t nextClose = 0;
    bool looked = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<' && nextClose != std::string_view::npos) {
            if (!looked || nextClose < i) {
                nextClose = text.find('>', i + 1);
                looked = true;
            }
            if (nextClose != std::string_view::npos && nextClose > i + 1) {
                writer.space();
                i = nextClose + 1;
                continue;
            }
        }
        if (const std::size_t length = whiteSpaceLength(text.substr(i))) {
            writer.space();
            i += length;
        } else {
            writer.append(text.substr(i, 1));
            ++i;
        }
    }
    return writer.take();
}

} // namespace

std::string stripMarkup(std::string_view html) {
    const std::string withoutScripts = removeElements(html, "<script", "</script>");
    const std::string withoutStyles = removeElements(withoutScripts, "<style", "</style>");
    return replaceTagsFoldingSpace(withoutStyles);
}

} // namespace kestrune
