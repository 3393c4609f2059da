#pragma once

#include <variant>

namespace kestrune {

// Colours the platform defines (and adapts to light and dark itself).
enum class NamedColour {
    primary,
    secondary,
    tertiary,
    quaternary,
    accent,
    controlAccent,
    windowBackground,
    white,
    black,
    clear,
    red,
    orange,
    yellow,
    green,
    blue,
};

struct Srgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Srgb&) const = default;
};

// A colour as a value: a named platform colour or an sRGB triple, times an opacity.
struct Colour {
    std::variant<NamedColour, Srgb> base = NamedColour::primary;
    double opacity = 1;

    static Colour named(NamedColour colour, double opacity = 1) { return {colour, opacity}; }
    static Colour srgb(double red, double green, double blue, double opacity = 1) {
        return {Srgb{red, green, blue}, opacity};
    }
    // The same colour with its opacity multiplied by `factor`.
    Colour withOpacity(double factor) const { return {base, opacity * factor}; }

    bool operator==(const Colour&) const = default;
};

} // namespace kestrune
