#pragma once

#include <QFontMetricsF>

#include <array>
#include <string>
#include <string_view>

namespace kestrune {

// The width and wrapped lines of a table cell's shown text in one font, taken from the font's
// metrics rather than from a made item, fast enough for every cell of a long table: printable ASCII
// sums advances kept per character; other text is shaped; markdown is converted first.
class TableTextMeasure {
  public:
    explicit TableTextMeasure(const QFont& font);

    // The width of the cell's text as shown (its markdown converted).
    double advance(std::string_view cellSource) const;
    // The lines the cell's text wraps to at `width`, breaking between words, within a word too long.
    int lines(std::string_view cellSource, double width) const;
    // One line's height in a cell's text.
    double lineHeight() const { return metrics_.height(); }

  private:
    // The cell's text as shown: the source itself when it holds no markdown.
    static std::string shownText(std::string_view cellSource);
    double shownAdvance(std::string_view shown) const;

    QFontMetricsF metrics_;
    std::array<double, 95> printable_{};
};

} // namespace kestrune
