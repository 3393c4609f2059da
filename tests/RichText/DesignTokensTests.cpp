/*
 * Fixes the design values other code relies on: the raw names of the settings, their labels and
 * order, the font sizes and the palette. The expected values are written out as literals, so a
 * changed token fails here until its number is changed too. The size tests depend on the order of
 * allCases, which the label test fixes.
 */
#include "RichText/Appearance.hpp"
#include "RichText/DetailTextSize.hpp"
#include "RichText/Palette.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

TEST(DesignTokens, RawValuesAreExact) {
    EXPECT_EQ(TWDetailTextSize::fromRawValue("xLarge"), TWDetailTextSize(TWDetailTextSize::xLarge));
    // Matching is exact: a different case, the label in place of the raw name, or an empty string
    // gives no value and no fallback.
    for (std::string_view other : {"xlarge", "XLarge", "Extra Large", ""})
        EXPECT_EQ(TWDetailTextSize::fromRawValue(other), std::nullopt) << other;
    EXPECT_EQ(TWAppearance::fromRawValue("dark"), TWAppearance(TWAppearance::dark));
    EXPECT_EQ(TWAppearance::fromRawValue("Dark"), std::nullopt);
    // The system setting has no scheme of its own, so it gives an empty optional and not a
    // default.
    EXPECT_EQ(TWAppearance(TWAppearance::system).colorScheme(), std::nullopt);
    EXPECT_EQ(TWAppearance(TWAppearance::light).colorScheme(), ColorScheme::light);
}

// The lists are built by walking allCases, so both its order and the label texts are checked.
TEST(DesignTokens, LabelsInPickerOrder) {
    std::vector<std::string> appearances;
    for (auto value : TWAppearance::allCases)
        appearances.push_back(TWAppearance(value).label());
    EXPECT_EQ(appearances, (std::vector<std::string>{"System", "Light", "Dark"}));
    std::vector<std::string> sizes;
    for (auto value : TWDetailTextSize::allCases)
        sizes.push_back(TWDetailTextSize(value).label());
    EXPECT_EQ(sizes, (std::vector<std::string>{"Small", "Medium", "Large", "Extra Large"}));
}

// Stepping past either end gives nothing; it neither wraps round nor stays at the last size.
TEST(DesignTokens, SizeSteps) {
    EXPECT_EQ(TWDetailTextSize(TWDetailTextSize::xLarge).larger(), std::nullopt);
    EXPECT_EQ(TWDetailTextSize(TWDetailTextSize::small).smaller(), std::nullopt);
    EXPECT_EQ(TWDetailTextSize(TWDetailTextSize::small).larger(), TWDetailTextSize(TWDetailTextSize::medium));
    EXPECT_EQ(TWDetailTextSize(TWDetailTextSize::large).smaller(),
              TWDetailTextSize(TWDetailTextSize::medium));
    EXPECT_EQ(TWDetailTextSize(), TWDetailTextSize(TWDetailTextSize::medium))
        << "medium where no one sets it";
}

TEST(DesignTokens, EveryFontSize) {
    struct Case {
        const char* name;
        // A pointer to the member function that makes the font, so one loop can call every font on
        // every size.
        FontSpec (TWDetailTextSize::*font)() const;
        // Point sizes in allCases order: small, medium, large, extra large. Each row is its medium
        // size times 0.9, 1, 1.18 and 1.36, so a base of 13 gives 11.7, 13, 15.34 and 17.68.
        std::array<double, 4> sizes;
    };
    for (const auto& c :
         std::vector<Case>{{"body", &TWDetailTextSize::bodyFont, {11.7, 13, 15.34, 17.68}},
                           {"bodyNS", &TWDetailTextSize::bodyNSFont, {11.7, 13, 15.34, 17.68}},
                           {"secondary", &TWDetailTextSize::secondaryFont, {10.8, 12, 14.16, 16.32}},
                           {"caption", &TWDetailTextSize::captionFont, {9.9, 11, 12.98, 14.96}},
                           {"mini", &TWDetailTextSize::miniFont, {9, 10, 11.8, 13.6}},
                           {"title", &TWDetailTextSize::titleFont, {15.3, 17, 20.06, 23.12}},
                           {"subtitle", &TWDetailTextSize::subtitleFont, {12.6, 14, 16.52, 19.04}},
                           {"code", &TWDetailTextSize::codeFont, {10.8, 12, 14.16, 16.32}},
                           {"smallCode", &TWDetailTextSize::smallCodeFont, {9.9, 11, 12.98, 14.96}}}) {
        // The index picks both the size from allCases and the expected number, so reordering that
        // list would break every row. The comparison allows for the last bits of rounding in the
        // product.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ((TWDetailTextSize(TWDetailTextSize::allCases[i]).*c.font)().pointSize,
                             c.sizes[i])
                << c.name << " " << i;
    }
    EXPECT_EQ(TWDetailTextSize().titleFont().weight, FontWeight::semibold);
    EXPECT_EQ(TWDetailTextSize().codeFont().design, FontDesign::monospaced);
}

TEST(DesignTokens, HeadingFonts) {
    TWDetailTextSize xLarge(TWDetailTextSize::xLarge);
    // Level 1 has a base of its own: 20 times 1.36 is 27.2, larger than the title font at 23.12.
    EXPECT_DOUBLE_EQ(markdownHeadingFont(1, xLarge).pointSize, 27.2);
    EXPECT_DOUBLE_EQ(markdownHeadingFont(2, xLarge).pointSize, xLarge.subtitleFont().pointSize);
    // Level 3 has the body size, 13 times 0.9.
    EXPECT_DOUBLE_EQ(markdownHeadingFont(3, TWDetailTextSize::small).pointSize, 11.7);
    // Levels 0 and 7 lie outside the Markdown range and get the same size as 4 and 6, 12 times
    // 1.18, so any other number must not be rejected.
    for (int level : {0, 4, 6, 7})
        EXPECT_DOUBLE_EQ(markdownHeadingFont(level, TWDetailTextSize::large).pointSize, 14.16) << level;
    EXPECT_EQ(markdownHeadingFont(1, xLarge).weight, FontWeight::semibold);
}

// Each colour is asked of one scheme only. Named colours are compared by name and opacity, not by
// the shade they resolve to, while the srgb ones are compared by their components.
TEST(DesignTokens, PaletteBySchemes) {
    TWPalette light(ColorScheme::light);
    TWPalette dark(ColorScheme::dark);
    EXPECT_EQ(light.hairline(), Colour::named(NamedColour::primary, 0.06));
    EXPECT_EQ(dark.focusRing(), Colour::named(NamedColour::controlAccent, 0.55));
    EXPECT_EQ(light.canvas(), Colour::srgb(0.90, 0.91, 0.94));
    EXPECT_EQ(dark.canvasTop(), Colour::named(NamedColour::windowBackground));
    EXPECT_EQ(light.canvasTint(), Colour::srgb(0.78, 0.84, 0.94, 0.55));
    EXPECT_EQ(dark.wash(), Colour::named(NamedColour::white, 0.10));
    EXPECT_EQ(light.fieldBorder(), Colour::named(NamedColour::primary, 0.07));
}

} // namespace
