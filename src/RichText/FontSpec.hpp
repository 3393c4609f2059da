#pragma once

#include <optional>

namespace kestrune {

enum class FontWeight { regular, medium, semibold, bold };
enum class FontDesign { standard, monospaced, rounded, serif };
// The platform's dynamic text styles, for fonts that follow the system rather than the chat text size.
enum class TextStyle { largeTitle, title2, title3, headline, body, callout, caption, caption2 };

// A system font: a point size (or a dynamic text style), a weight and a design.
struct FontSpec {
    double pointSize = 0;
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::standard;
    bool italic = false;
    bool monospacedDigits = false;
    // Set for the shared fonts that follow the system's text styles; `pointSize` is then unused.
    std::optional<TextStyle> textStyle;
    // Weight left to the text style.
    bool styleWeight = false;

    bool operator==(const FontSpec&) const = default;
};

} // namespace kestrune
