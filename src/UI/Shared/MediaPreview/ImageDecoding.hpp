#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include <optional>
#include <string_view>

namespace kestrune {

// Pictures from bytes the program does not control (pastes, drops, data URIs, files), safe on any
// thread. Decoding refuses images whose pixels would need more than `decodingAllocationLimitMB`, so a
// small file claiming a huge size cannot exhaust memory. Qt's readers take PNG, JPEG, GIF, BMP, WebP,
// TIFF and SVG; HEIC and HEIF go through libheif, which Qt does not read.
inline constexpr int decodingAllocationLimitMB = 512;

std::optional<QImage> decodeImage(const QByteArray& bytes);
// The same, read from an open device as the decoder asks (a file need not be in memory first).
std::optional<QImage> decodeImage(QIODevice& device);
// The picture with its longer side at most `largestSide` pixels, never enlarged. A decoder that can
// (JPEG's) decodes at about that size, so a photo of any size costs the memory of the smaller
// picture, never of its own pixels, and is not refused for them.
std::optional<QImage> decodeImageWithin(const QByteArray& bytes, int largestSide);
// The bytes as PNG, or none when they do not decode or cannot be written.
std::optional<QByteArray> pngData(const QByteArray& bytes);
// A JPEG (quality 70) whose longer side is at most `largestSide` pixels, never enlarged, each side at
// least 1; none when the bytes do not decode.
std::optional<QByteArray> downscaledJPEG(const QByteArray& bytes, int largestSide);
// The picture a "data:" URI carries; none for any text that is not a decodable image data URI.
std::optional<QImage> imageFromDataURI(std::string_view text);

} // namespace kestrune
