#pragma once

#include "Support/Http.hpp"

#include <QImage>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace kestrune {

// The reads behind a picture, for the workers only: each may take as long as its file or server.
// Every one is bounded, so a huge download, a device or a named pipe ends in no picture, never in
// a full memory or a read that waits for ever.
inline constexpr std::size_t pictureFileLimitBytes = std::size_t(64) << 20;
inline constexpr std::size_t pictureDownloadLimitBytes = std::size_t(32) << 20;

// A regular file (links followed) of at most the file limit, decoded; none for anything else.
std::optional<QImage> readPictureFile(const std::filesystem::path& path);

// A GET that follows redirects to http and https only, gives up after 15 s without a byte or past the
// download limit, and refuses any status but 2xx: the body, or none on any failure or a stop.
std::optional<QByteArray> fetchPictureBytes(HttpClient& http, const std::string& url, std::stop_token stop);

// The request `fetchPictureBytes` sends.
HttpRequest pictureRequest(const std::string& url);

} // namespace kestrune
