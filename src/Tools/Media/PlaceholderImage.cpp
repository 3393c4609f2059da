/*
 * Defines the renderer's virtual destructor, so deletion through the base reaches the derived
 * class.
 */
#include "Tools/Media/PlaceholderImage.hpp"

namespace kestrune {

PlaceholderImageRenderer::~PlaceholderImageRenderer() = default;

} // namespace kestrune
