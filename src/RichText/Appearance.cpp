/*
 * Translates the appearance choice into its raw string, label and colour scheme. fromRawValue
 * compares against rawValue() for the entries of allCases, so parsing and writing share one set of
 * strings.
 */
#include "RichText/Appearance.hpp"

namespace kestrune {

std::optional<TWAppearance> TWAppearance::fromRawValue(std::string_view raw) {
    for (Case value : allCases) {
        if (raw == TWAppearance(value).rawValue())
            return TWAppearance(value);
    }
    return std::nullopt;
}

std::string TWAppearance::rawValue() const {
    switch (value_) {
    case light:
        return "light";
    case dark:
        return "dark";
    // system leaves the switch for the shared return below, which also covers a value outside the
    // enum.
    case system:
        break;
    }
    return "system";
}

std::string TWAppearance::label() const {
    switch (value_) {
    case light:
        return "Light";
    case dark:
        return "Dark";
    case system:
        break;
    }
    return "System";
}

std::optional<ColorScheme> TWAppearance::colorScheme() const {
    switch (value_) {
    case light:
        return ColorScheme::light;
    case dark:
        return ColorScheme::dark;
    case system:
        break;
    }
    return std::nullopt;
}

} // namespace kestrune
