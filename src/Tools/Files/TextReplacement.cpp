#include "Tools/Files/TextReplacement.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace kestrune {

namespace {

std::string withLineFeeds(std::string_view text) {
    return replacingAll(text, "\r\n", "\n");
}

// The text with the CR of every CR LF pair left out, and where in that text each such pair's LF stands,
// so a range found in it maps back to the file's bytes.
class LineFeedView {
  public:
    explicit LineFeedView(std::string_view original) {
        text_.reserve(original.size());
        for (std::size_t i = 0; i < original.size(); ++i) {
            if (original[i] == '\r' && i + 1 < original.size() && original[i + 1] == '\n') {
                pairs_.push_back(text_.size());
                continue;
            }
            text_ += original[i];
        }
    }

    const std::string& text() const { return text_; }
    // Where an offset of the view stands in the original: a range that begins or ends with a pair's LF
    // takes its CR along.
    std::size_t original(std::size_t offset) const {
        return offset + static_cast<std::size_t>(std::lower_bound(pairs_.begin(), pairs_.end(), offset) -
                                                 pairs_.begin());
    }
    // More line ends are CR LF pairs than lone line feeds.
    bool prefersCrLf() const { return prefersCrLf(0, text_.size()).value_or(true); }
    // The same, among the line ends of the view's [begin, end); none when it holds no line end.
    std::optional<bool> prefersCrLf(std::size_t begin, std::size_t end) const {
        const auto lineFeeds =
            static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(begin),
                                                text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        if (lineFeeds == 0)
            return std::nullopt;
        const auto pairs = static_cast<std::size_t>(std::lower_bound(pairs_.begin(), pairs_.end(), end) -
                                                    std::lower_bound(pairs_.begin(), pairs_.end(), begin));
        return pairs * 2 >= lineFeeds;
    }
    // Whether the line that holds `offset` ends with a CR LF pair; none for a last line without an end.
    std::optional<bool> lineEndsWithCrLf(std::size_t offset) const {
        const std::size_t lineFeed = text_.find('\n', offset);
        if (lineFeed == std::string::npos)
            return std::nullopt;
        return std::binary_search(pairs_.begin(), pairs_.end(), lineFeed);
    }

  private:
    std::string text_;
    std::vector<std::size_t> pairs_;
};

} // namespace

TextReplacement replaceText(std::string_view text, std::string_view oldText, std::string_view newText,
                            bool all) {
    TextReplacement result;
    if (oldText.empty())
        return result;
    std::optional<LineFeedView> view;
    std::string_view haystack = text;
    std::string needle(oldText);
    std::string replacement(newText);
    if (text.find("\r\n") != std::string_view::npos) {
        view.emplace(text);
        haystack = view->text();
        needle = withLineFeeds(oldText);
        replacement = withLineFeeds(newText);
    }
    auto original = [&](std::size_t offset) { return view ? view->original(offset) : offset; };
    // A file of mixed line ends keeps each: the replacement takes the line ends of the text it replaces,
    // else those of the line it stands in, else the file's.
    auto replacementAt = [&](std::size_t start) {
        if (!view)
            return replacement;
        std::optional<bool> crLf = view->prefersCrLf(start, start + needle.size());
        if (!crLf)
            crLf = view->lineEndsWithCrLf(start + needle.size());
        if (!crLf)
            crLf = view->prefersCrLf();
        return *crLf ? replacingAll(replacement, "\n", "\r\n") : replacement;
    };

    std::vector<std::size_t> starts;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size()))
        starts.push_back(at);
    result.matches = starts.size();
    if (starts.empty() || (!all && starts.size() > 1))
        return result;
    std::size_t copied = 0;
    for (std::size_t start : starts) {
        std::size_t begin = original(start);
        result.text.append(text.substr(copied, begin - copied));
        result.text += replacementAt(start);
        copied = original(start + needle.size());
    }
    result.text.append(text.substr(copied));
    return result;
}

} // namespace kestrune
