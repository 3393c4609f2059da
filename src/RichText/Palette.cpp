/*
 * Each colour here is a pair handed to pick(), which returns the first for the dark scheme and the
 * second otherwise, so the order of the two arguments matters.
 */
#include "RichText/Palette.hpp"

namespace kestrune {

Colour TWPalette::hairline() const {
    return pick(Colour::named(NamedColour::primary, 0.12), Colour::named(NamedColour::primary, 0.06));
}

Colour TWPalette::fieldBorder() const {
    // Equal to hairline() in the dark scheme; only the light value differs, 0.07 against 0.06.
    return pick(Colour::named(NamedColour::primary, 0.12), Colour::named(NamedColour::primary, 0.07));
}

Colour TWPalette::focusRing() const {
    return pick(Colour::named(NamedColour::controlAccent, 0.55),
                Colour::named(NamedColour::controlAccent, 0.40));
}

Colour TWPalette::canvas() const {
    return pick(Colour::named(NamedColour::windowBackground), Colour::srgb(0.90, 0.91, 0.94));
}

Colour TWPalette::canvasTop() const {
    // In the dark scheme this is the same colour as canvas().
    return pick(Colour::named(NamedColour::windowBackground), Colour::srgb(0.93, 0.94, 0.97));
}

Colour TWPalette::canvasTint() const {
    return pick(Colour::named(NamedColour::primary, 0.04), Colour::srgb(0.78, 0.84, 0.94, 0.55));
}

Colour TWPalette::wash() const {
    return pick(Colour::named(NamedColour::white, 0.10), Colour::named(NamedColour::black, 0.05));
}

} // namespace kestrune
