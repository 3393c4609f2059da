#include "UI/Shared/MediaPreview/PictureReading.hpp"

#include "Support/RegularFile.hpp"
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"

namespace kestrune {

namespace {

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::optional<QImage> readPictureFile(const std::filesystem::path& path) {
    try {
        RegularFile file(path);
        if (file.size() > pictureFileLimitBytes)
            return std::nullopt;
        std::string bytes;
        // The size may change after opening: read one byte past the limit to notice.
        while (bytes.size() <= pictureFileLimitBytes) {
            if (file.readSome(bytes, pictureFileLimitBytes + 1 - bytes.size()) == 0)
                break;
        }
        if (bytes.size() > pictureFileLimitBytes)
            return std::nullopt;
        return decodeImage(bytesOf(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

HttpRequest pictureRequest(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.idleTimeout = std::chrono::seconds(15);
    request.timeout = std::chrono::milliseconds(0);
    request.followRedirects = true;
    request.maxBodyBytes = pictureDownloadLimitBytes;
    return request;
}

std::optional<QByteArray> fetchPictureBytes(HttpClient& http, const std::string& url, std::stop_token stop) {
    try {
        const HttpResponse response = http.send(pictureRequest(url), stop);
        if (response.status < 200 || response.status > 299 || stop.stop_requested())
            return std::nullopt;
        return bytesOf(response.body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace kestrune
