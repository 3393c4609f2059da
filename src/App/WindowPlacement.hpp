#pragma once

#include "Support/Json.hpp"

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace kestrune {

// A top-level window's place: its client area in the normal (not maximised) state, and whether it
// was maximised over it.
struct WindowFrame {
    QRect geometry;
    bool maximized = false;

    bool operator==(const WindowFrame&) const = default;
};

// Where windows open on the screens as they are now. Linux desktops keep a window's size from one
// run to the next always, its position only while that is still on a screen; nothing here ever puts
// a window past the edges of the screen it opens on.
namespace WindowPlacement {

// The main window's frame for this run. `stored` is the frame it last had (none on the first run);
// `preferred` the size it opens at without one; `screens` each screen's available area (without
// panels and docks), the primary first; `decorations` what the window manager draws around the
// client area, when known. The stored size is kept, shrunk to the screen it opens on; the stored
// position is kept only when the window's top edge, where it is grabbed, still lies on a screen, and
// then moved as far as needed to bring the whole window onto that screen. Otherwise the window is
// centred on the primary screen.
WindowFrame opening(const std::optional<WindowFrame>& stored, QSize preferred,
                    const std::vector<QRect>& screens, QMargins decorations = {});

// A secondary window of `size` over `owner`'s client area: shrunk to the available area of the screen
// `owner` is on, centred over `owner`, and moved inside that screen.
QRect over(QSize size, QRect owner, const std::vector<QRect>& screens, QMargins decorations = {});

// A window's least size: `wanted`, unless the available area of its screen (less `decorations`) is
// smaller, as a large scale factor makes a laptop's screen. Never below one pixel.
QSize leastSize(QSize wanted, QRect available, QMargins decorations = {});

// The stored form, kept in the user defaults: {"x", "y", "width", "height", "maximized"}. A value of
// another shape, or with a size below one pixel, reads as none.
Json toJson(const WindowFrame& frame);
std::optional<WindowFrame> fromJson(const Json& value);

} // namespace WindowPlacement

} // namespace kestrune
