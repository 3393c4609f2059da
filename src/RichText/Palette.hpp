#pragma once

#include "RichText/Appearance.hpp"
#include "RichText/Colour.hpp"

namespace kestrune {

// The application's colour tokens for one colour scheme; made on demand, never cached.
class TWPalette {
  public:
    explicit TWPalette(ColorScheme scheme) : scheme_(scheme) {}

    ColorScheme scheme() const { return scheme_; }
    Colour hairline() const;
    Colour fieldBorder() const;
    Colour focusRing() const;
    Colour canvas() const;
    Colour canvasTop() const;
    Colour canvasTint() const;
    Colour wash() const;

  private:
    Colour pick(Colour dark, Colour light) const { return scheme_ == ColorScheme::dark ? dark : light; }

    ColorScheme scheme_;
};

} // namespace kestrune
