#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Vendor/SignInDestinations.hpp"
#include "Support/Http.hpp"
#include "Tools/Media/MediaGenCounter.hpp"
#include "Tools/Media/PlaceholderImage.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrune {

// Turns a prompt into an image or a short video through the vendor's generation endpoints under the API
// base, and keeps the result in the session folder: images/<n>.jpg, videos/<n>.mp4, or
// videos/<n>-request.md when no video came back. An image call always leaves a file: when the service
// gives none, a placeholder picture with a note. Shared by all sessions; calls run side by side.
class MediaGenClient {
  public:
    static constexpr std::chrono::milliseconds requestTimeout{60000};
    // Largest answer read from the image endpoints, and largest image fetched from an address.
    static constexpr std::size_t maxImageAnswerBytes = 64 * 1024 * 1024;
    static constexpr std::size_t maxImageDownloadBytes = 32 * 1024 * 1024;
    static constexpr std::size_t maxVideoBytes = 512 * 1024 * 1024;

    // Without a renderer no placeholder can be drawn: a call that gets no image fails with the last
    // error instead.
    MediaGenClient(ZoriPaths paths, std::shared_ptr<HttpClient> http,
                   std::shared_ptr<MediaGenCounter> counter,
                   std::shared_ptr<const PlaceholderImageRenderer> renderer);

    // The written image's absolute path; for a placeholder, the path and a note. Throws the
    // credentials' error (SignInWithheld for a sign-in not sent to `apiBase`) before anything is written, a
    // file-system error, or (with no placeholder to fall back on) the last request's error.
    std::string generateImage(const std::string& prompt, const std::string& sessionId,
                              const std::filesystem::path& workspace,
                              const DestinationCredentials& credentials, const std::string& apiBase,
                              std::stop_token stop = {}) const;
    // generateImage for "Edit this image: <instruction>. Source: <path>"; the source is never opened.
    std::string editImage(const std::string& sourcePath, const std::string& instruction,
                          const std::string& sessionId, const std::filesystem::path& workspace,
                          const DestinationCredentials& credentials, const std::string& apiBase,
                          std::stop_token stop = {}) const;
    // The absolute path of the video, or of the request note when the service gave no video. Throws
    // MediaGenError tierRestricted on 403, and the credentials' and file-system errors.
    std::string generateVideo(const std::string& prompt, const std::string& sessionId,
                              const std::filesystem::path& workspace,
                              const DestinationCredentials& credentials, const std::string& apiBase,
                              std::stop_token stop = {}) const;

    // sessions/<project key of the workspace>/<session id>/images
    std::filesystem::path imagesFolder(const std::string& sessionId,
                                       const std::filesystem::path& workspace) const;

  private:
    struct Attempt;

    void tryImageEndpoint(const std::string& url, const std::string& body, const std::string& token,
                          const std::optional<BrowserIdentity>& browser, const std::filesystem::path& target,
                          Attempt& attempt, std::stop_token stop) const;
    std::optional<std::string> download(const std::string& url, Attempt& attempt, std::stop_token stop) const;
    std::optional<std::string> placeholderJPEG(std::string_view prompt) const;
    // Reserves the session's next number, after every file already in its media folders.
    std::int64_t nextNumber(const std::string& sessionId, const std::filesystem::path& imagesFolder) const;

    const ZoriPaths paths_;
    const std::shared_ptr<HttpClient> http_;
    const std::shared_ptr<MediaGenCounter> counter_;
    const std::shared_ptr<const PlaceholderImageRenderer> renderer_;
};

} // namespace kestrune
