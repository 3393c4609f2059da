#pragma once

#include "RichText/FontSpec.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The chat text size. Fonts that follow it are a base size (their size at medium) times `scale()`.
class TWDetailTextSize {
  public:
    enum Case { small, medium, large, xLarge };

    constexpr TWDetailTextSize(Case value = medium) : value_(value) {}

    static constexpr std::array<Case, 4> allCases{small, medium, large, xLarge};
    // Exact, case-sensitive raw values ("xLarge", not "Extra Large").
    static std::optional<TWDetailTextSize> fromRawValue(std::string_view raw);

    Case value() const { return value_; }
    std::string rawValue() const;
    std::string id() const { return rawValue(); }
    std::string label() const;
    double scale() const;
    std::optional<TWDetailTextSize> larger() const;
    std::optional<TWDetailTextSize> smaller() const;

    // A size that follows the chat text size: `base` times the scale, unrounded.
    double scaled(double base) const { return base * scale(); }
    FontSpec font(double base, FontWeight weight = FontWeight::regular,
                  FontDesign design = FontDesign::standard) const;

    FontSpec bodyFont() const { return font(13); }
    // The font object of the body size for code that measures text itself.
    FontSpec bodyNSFont() const { return font(13); }
    FontSpec secondaryFont() const { return font(12); }
    FontSpec captionFont() const { return font(11); }
    FontSpec miniFont() const { return font(10); }
    FontSpec titleFont() const { return font(17, FontWeight::semibold); }
    FontSpec subtitleFont() const { return font(14, FontWeight::semibold); }
    FontSpec codeFont() const { return font(12, FontWeight::regular, FontDesign::monospaced); }
    FontSpec smallCodeFont() const { return font(11, FontWeight::regular, FontDesign::monospaced); }

    bool operator==(const TWDetailTextSize&) const = default;

  private:
    Case value_;
};

// Semibold; base 20 for level 1, 14 for level 2, 13 for level 3 and 12 for any other level.
FontSpec markdownHeadingFont(int level, TWDetailTextSize textSize);

// Fonts shared by many screens; they follow the system's text styles, not the chat text size.
namespace sharedFonts {
FontSpec twLargeTitle();
FontSpec twTitle2();
FontSpec twHeadline();
FontSpec twBody();
FontSpec twCallout();
FontSpec twCaption();
FontSpec twCaption2();
FontSpec twCalloutMono();
FontSpec twCaptionMono();
} // namespace sharedFonts

} // namespace kestrune
