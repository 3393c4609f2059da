#include "UI/Shared/MediaPreview/PictureReading.hpp"

#include "Support/RegularFile.hpp"
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"

#include <QIODevice>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace kestrune {

namespace {

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// An open regular file read where the decoder asks, never past the file limit: a file that grows
// past it after opening (or whose reader would go on) fails instead of being read on.
class CappedFileDevice : public QIODevice {
  public:
    explicit CappedFileDevice(const RegularFile& file) : file_(file) { open(QIODevice::ReadOnly); }

    bool overLimit() const { return overLimit_; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return static_cast<qint64>(file_.size()); }
    bool seek(qint64 position) override {
        if (!QIODevice::seek(position) || ::lseek(file_.descriptor(), position, SEEK_SET) != position)
            return false;
        offset_ = position;
        return true;
    }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 room = qint64(pictureFileLimitBytes) + 1 - offset_;
        if (room <= 0) {
            overLimit_ = true;
            return -1;
        }
        ssize_t n;
        do {
            n = ::read(file_.descriptor(), data, static_cast<std::size_t>(std::min(maxSize, room)));
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            offset_ += n;
        if (offset_ > qint64(pictureFileLimitBytes))
            overLimit_ = true;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    const RegularFile& file_;
    // Where the descriptor stands (QIODevice's own position trails it by what it buffered).
    qint64 offset_ = 0;
    bool overLimit_ = false;
};

} // namespace

std::optional<QImage> readPictureFile(const std::filesystem::path& path) {
    try {
        RegularFile file(path);
        if (file.size() > pictureFileLimitBytes)
            return std::nullopt;
        // Decoded as it is read: the file is not first copied into memory whole.
        CappedFileDevice device(file);
        std::optional<QImage> image = decodeImage(device);
        if (device.overLimit())
            return std::nullopt;
        return image;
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
