#pragma once

#include <optional>
#include <string>

namespace kestrune {

// The picture left in place of an image the service did not deliver. Its layout is fixed here; a
// renderer only draws it.
struct PlaceholderImage {
    static constexpr int width = 512;
    static constexpr int height = 512;
    // The whole picture is the system accent colour at this opacity over the renderer's background.
    static constexpr double fillOpacity = 0.25;
    // The text box, in points from the top left.
    static constexpr int textX = 24;
    static constexpr int textY = 200;
    static constexpr int textWidth = 464;
    static constexpr int textHeight = 120;
    // Medium-weight system font in the label colour.
    static constexpr double fontSize = 14;
    static constexpr double jpegQuality = 0.8;

    // "Vodidiz", a line feed and the start of the prompt.
    std::string text;
};

// Draws placeholder pictures; the app supplies one on its drawing toolkit. Called from any thread.
class PlaceholderImageRenderer {
  public:
    virtual ~PlaceholderImageRenderer();
    // JPEG bytes, or nullopt when drawing or encoding fails.
    virtual std::optional<std::string> renderJPEG(const PlaceholderImage& image) const = 0;
};

} // namespace kestrune
