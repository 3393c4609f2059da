/*
 * Turns a chosen text size step into names, a scale factor and fonts, and moves between
 * neighbouring steps. Fonts made through font() start from a base point size and follow the step.
 * The functions in sharedFonts take no step and name a platform text style instead.
 */
#include "RichText/DetailTextSize.hpp"

namespace kestrune {

std::optional<TWDetailTextSize> TWDetailTextSize::fromRawValue(std::string_view raw) {
    // Matching against rawValue() itself keeps reading and writing in agreement. The match is
    // exact, so "Large" or an empty text gives nullopt.
    for (Case value : allCases) {
        if (raw == TWDetailTextSize(value).rawValue())
            return TWDetailTextSize(value);
    }
    return std::nullopt;
}

std::string TWDetailTextSize::rawValue() const {
    // fromRawValue accepts just these strings; after renaming one, text written with the old name
    // no longer reads back.
    switch (value_) {
    case small:
        return "small";
    case large:
        return "large";
    case xLarge:
        return "xLarge";
    // Leaving the switch here gives the function a final return, and with no default label
    // compilers can warn when a new case is missing.
    case medium:
        break;
    }
    return "medium";
}

std::string TWDetailTextSize::label() const {
    switch (value_) {
    case small:
        return "Small";
    case large:
        return "Large";
    case xLarge:
        // For display only: fromRawValue doesn't accept this form, since the raw value is
        // "xLarge".
        return "Extra Large";
    case medium:
        break;
    }
    return "Medium";
}

double TWDetailTextSize::scale() const {
    switch (value_) {
    case small:
        return 0.9;
    case large:
        return 1.18;
    case xLarge:
        return 1.36;
    case medium:
        break;
    }
    // Medium is the reference: the other factors are relative to base sizes as written.
    return 1.0;
}

std::optional<TWDetailTextSize> TWDetailTextSize::larger() const {
    // One step along small, medium, large, xLarge, with nullopt at the top. smaller() walks the
    // same chain backwards, so a new step has to be added to both.
    switch (value_) {
    case small:
        return TWDetailTextSize(medium);
    case medium:
        return TWDetailTextSize(large);
    case large:
        return TWDetailTextSize(xLarge);
    case xLarge:
        break;
    }
    return std::nullopt;
}

std::optional<TWDetailTextSize> TWDetailTextSize::smaller() const {
    switch (value_) {
    case xLarge:
        return TWDetailTextSize(large);
    case large:
        return TWDetailTextSize(medium);
    case medium:
        return TWDetailTextSize(small);
    case small:
        break;
    }
    return std::nullopt;
}

FontSpec TWDetailTextSize::font(double base, FontWeight weight, FontDesign design) const {
    // `base` is the point size before scaling; callers must not scale it themselves, or the step
    // would count twice.
    return FontSpec{.pointSize = scaled(base), .weight = weight, .design = design};
}

FontSpec markdownHeadingFont(int level, TWDetailTextSize textSize) {
    // Levels 1, 2 and 3 get 20, 14 and 13 points before scaling. Any other level, 0 or 6 alike,
    // gets 12.
    double base = level == 1 ? 20 : level == 2 ? 14 : level == 3 ? 13 : 12;
    return textSize.font(base, FontWeight::semibold);
}

namespace sharedFonts {

namespace {

FontSpec styled(TextStyle style, FontDesign design = FontDesign::standard) {
    // Sets styleWeight and leaves `weight` at its default; semibold() below does the reverse,
    // naming a weight and leaving styleWeight alone.
    return FontSpec{.design = design, .textStyle = style, .styleWeight = true};
}

FontSpec semibold(TextStyle style) {
    return FontSpec{.weight = FontWeight::semibold, .textStyle = style};
}

} // namespace

FontSpec twLargeTitle() {
    return semibold(TextStyle::largeTitle);
}
FontSpec twTitle2() {
    return semibold(TextStyle::title2);
}
FontSpec twHeadline() {
    return styled(TextStyle::headline);
}
FontSpec twBody() {
    return styled(TextStyle::body);
}
FontSpec twCallout() {
    return styled(TextStyle::callout);
}
FontSpec twCaption() {
    return styled(TextStyle::caption);
}
FontSpec twCaption2() {
    return styled(TextStyle::caption2);
}
FontSpec twCalloutMono() {
    return styled(TextStyle::callout, FontDesign::monospaced);
}
FontSpec twCaptionMono() {
    return styled(TextStyle::caption, FontDesign::monospaced);
}

} // namespace sharedFonts

} // namespace kestrune
