/*
 * Works out where windows go by plain rectangle arithmetic on the screens and decorations it is
 * given; it keeps no state and moves no window itself. Both placing functions choose a screen by
 * largest overlap, then shrink and move the client area so that it fits there with its
 * decorations. A stored frame first has to show enough of its top edge to keep its position, while
 * a secondary window follows its owner. The JSON pair carries a frame between runs, and what it
 * reads back is only checked for shape and range, so it still has to pass through `opening`.
 */
#include "App/WindowPlacement.hpp"

#include <algorithm>

namespace kestrune::WindowPlacement {

namespace {

// How much of the window's top edge must lie on a screen for the window to be grabbed there.
constexpr int grabWidth = 64;
constexpr int grabHeight = 8;
// The client area's top rows that count as its top edge when the window manager draws no title bar.
constexpr int topEdgeRows = 24;

int overlapArea(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : common.width() * common.height();
}

// The screen holding most of `rect`, or none when it lies on no screen.
std::optional<std::size_t> screenHolding(const QRect& rect, const std::vector<QRect>& screens) {
    std::optional<std::size_t> best;
    int bestArea = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        // Strictly greater, so a screen without overlap is not chosen and a tie goes to the
        // earlier one in the list.
        if (const int area = overlapArea(rect, screens[i]); area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

// The screen where the window's top edge (its title bar, else its top rows) can still be grabbed.
std::optional<std::size_t> screenOfTopEdge(const QRect& geometry, const std::vector<QRect>& screens,
                                           QMargins decorations) {
    // With a 30 pixel title bar and 5 pixel sides, an 800x600 client area gives an edge 810 wide
    // and 54 high; without decorations it is 800 by 24.
    const QRect edge(geometry.x() - decorations.left(), geometry.y() - decorations.top(),
                     geometry.width() + decorations.left() + decorations.right(),
                     decorations.top() + std::min(geometry.height(), topEdgeRows));
    const std::optional<std::size_t> screen = screenHolding(edge, screens);
    if (!screen) {
        return std::nullopt;
    }
    // Only the screen with the largest share is measured; parts of the edge on two screens are not
    // added up.
    const QRect onScreen = edge.intersected(screens[*screen]);
    // The smaller of the two limits lets a window narrower than 64 pixels pass when it shows in
    // full. An 800 wide window at x 1900 on a 1920 wide screen shows 20 pixels and fails.
    const bool grabbable = onScreen.width() >= std::min(edge.width(), grabWidth) &&
                           onScreen.height() >= std::min(edge.height(), grabHeight);
    return grabbable ? screen : std::nullopt;
}

// `frame` shrunk to `area` and moved into it, its decorations included.
QRect fitted(QRect frame, const QRect& area, QMargins decorations) {
    // The inner `max` keeps the upper bound at 1 or more, since `clamp` needs its bounds in order
    // even when the decorations fill the area.
    const int width =
        std::clamp(frame.width(), 1, std::max(1, area.width() - decorations.left() - decorations.right()));
    const int height =
        std::clamp(frame.height(), 1, std::max(1, area.height() - decorations.top() - decorations.bottom()));
    frame.setSize({width, height});
    const int left = area.left() + decorations.left();
    const int top = area.top() + decorations.top();
    // Adds the width instead of calling `QRect::right()`, which lies one pixel short of the true
    // edge.
    const int right = area.left() + area.width() - decorations.right() - width;
    const int bottom = area.top() + area.height() - decorations.bottom() - height;
    // When the area has no room for the decorations, the upper bound falls below the lower one;
    // `max` then pins the frame to the top left.
    frame.moveTo(std::clamp(frame.x(), left, std::max(left, right)),
                 std::clamp(frame.y(), top, std::max(top, bottom)));
    return frame;
}

QRect centred(QSize size, QPoint centre) {
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(centre);
    return frame;
}

} // namespace

WindowFrame opening(const std::optional<WindowFrame>& stored, QSize preferred,
                    const std::vector<QRect>& screens, QMargins decorations) {
    const QSize size = stored ? stored->geometry.size() : preferred;
    const bool maximized = stored && stored->maximized;
    // Without a screen there is nothing to fit to, so the stored frame comes back untouched.
    if (screens.empty()) {
        return {stored ? stored->geometry : QRect(QPoint(0, 0), size), maximized};
    }
    const std::optional<std::size_t> kept =
        stored ? screenOfTopEdge(stored->geometry, screens, decorations) : std::nullopt;
    const QRect& area = screens[kept.value_or(0)];
    if (kept) {
        return {fitted(stored->geometry, area, decorations), maximized};
    }
    // The first pass supplies only the final size, the second the position. An 800x600 window on a
    // 1920x1080 area at the origin, undecorated, lands at (560, 240).
    const QSize fits = fitted(QRect(area.topLeft(), size), area, decorations).size();
    const QRect frame = fitted(centred(fits, area.center()), area, decorations);
    return {frame, maximized};
}

QRect over(QSize size, QRect owner, const std::vector<QRect>& screens, QMargins decorations) {
    const QRect frame = centred(size, owner.center());
    if (screens.empty()) {
        return frame;
    }
    // An owner that lies on no screen falls back to the first one, as in `opening`.
    const QRect& area = screens[screenHolding(owner, screens).value_or(0)];
    return fitted(centred(fitted(frame, area, decorations).size(), owner.center()), area, decorations);
}

QSize leastSize(QSize wanted, QRect available, QMargins decorations) {
    // The room can turn negative when decorations exceed the area, so raising to one pixel comes
    // last.
    const QSize room = available.size().shrunkBy(decorations);
    return wanted.boundedTo(room).expandedTo(QSize(1, 1));
}

Json toJson(const WindowFrame& frame) {
    return {{"x", frame.geometry.x()},
            {"y", frame.geometry.y()},
            {"width", frame.geometry.width()},
            {"height", frame.geometry.height()},
            {"maximized", frame.maximized}};
}

std::optional<WindowFrame> fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto integer = [&value](const char* key) -> std::optional<int> {
        const auto found = value.find(key);
        if (found == value.end() || !found->is_number_integer()) {
            return std::nullopt;
        }
        const auto number = found->get<std::int64_t>();
        // Checked as 64 bits before the cast, so narrowing to `int` cannot change the value.
        if (number < -(1 << 20) || number > (1 << 20)) {
            return std::nullopt;
        }
        return static_cast<int>(number);
    };
    const auto x = integer("x");
    const auto y = integer("y");
    const auto width = integer("width");
    const auto height = integer("height");
    if (!x || !y || !width || !height || *width < 1 || *height < 1) {
        return std::nullopt;
    }
    // A missing or non-boolean flag counts as false, whereas a bad number rejects the whole frame.
    const auto maximized = value.find("maximized");
    return WindowFrame{QRect(*x, *y, *width, *height),
                       maximized != value.end() && maximized->is_boolean() && maximized->get<bool>()};
}

} // namespace kestrune::WindowPlacement
