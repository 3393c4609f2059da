#include "UI/Shared/MediaPreview/PictureReading.hpp"

#include "Support/RegularFile.hpp"
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"

#include <algorithm>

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
        // What the file holds plus one byte, to notice a file grown past the limit since it was
        // opened (asking for the whole limit at each read would fill 64 MB with zeros first).
        std::string bytes;
        bytes.reserve(file.size() + 1);
        while (bytes.size() <= pictureFileLimitBytes) {
            const std::size_t room =
                std::max<std::size_t>(bytes.capacity() - bytes.size(), std::size_t(1) << 16);
            if (file.readSome(bytes, std::min(room, pictureFileLimitBytes + 1 - bytes.size())) == 0)
                break;
        }
        if (bytes.size() > pictureFileLimitBytes)
            return std::nullopt;
        // Decoded where the bytes are, not from a copy.
        return decodeImage(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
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
