/*
 * Turns pictures or ready bytes into files and hands back an optional failure line. The two
 * asynchronous savers share one helper, which runs the write on the workers and posts its outcome
 * to the main executor. PNG data passes through the same byte writer as other files, so both are
 * replaced the same way.
 */
#include "UI/Shared/MediaPreview/MediaSaving.hpp"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPointer>
#include <QSaveFile>

namespace kestrune {

namespace {

QString failure(const QString& path, const QString& reason) {
    // The two-argument `arg` fills both markers in one pass, so a file name holding "%2" is shown
    // as it is.
    QString line = QStringLiteral("Couldn't save %1: %2").arg(QFileInfo(path).fileName(), reason);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

void onWorkers(const AppExecutors& executors, QObject* owner, std::function<std::optional<QString>()> work,
               std::function<void(std::optional<QString>)> done) {
    executors.workers->post([main = executors.main, owner = QPointer(owner), work = std::move(work),
                             done = std::move(done)]() mutable {
        std::optional<QString> outcome = work();
        // `owner` is tested here rather than on the worker, since it could go away between a test
        // there and this call.
        main->post([owner, outcome = std::move(outcome), done = std::move(done)] {
            if (owner)
                done(outcome);
        });
    });
}

} // namespace

QString proposedFileName(const QString& title, const QString& fallback, const QString& extension) {
    const QString name = title.isEmpty() ? fallback : title;
    // With ".png", "Chart.PNG" stays as it is and "chart.v2" becomes "chart.v2.png".
    return name.endsWith(extension, Qt::CaseInsensitive) ? name : name + extension;
}

std::optional<QString> writeFileBytes(const QByteArray& bytes, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(path, file.errorString());
    // `QSaveFile` fills a temporary file that only `commit` moves over `path`; a short write skips
    // `commit`, so the old file stays.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return failure(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> writePNG(const QImage& image, const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image))
        return failure(path, QStringLiteral("the picture could not be encoded as PNG"));
    return writeFileBytes(bytes, path);
}

void savePNG(const AppExecutors& executors, QObject* owner, QImage image, QString path,
             std::function<void(std::optional<QString>)> done) {
    onWorkers(
        executors, owner,
        [image = std::move(image), path = std::move(path)] { return writePNG(image, path); },
        std::move(done));
}

void saveFileBytes(const AppExecutors& executors, QObject* owner, QByteArray bytes, QString path,
                   std::function<void(std::optional<QString>)> done) {
    onWorkers(
        executors, owner,
        [bytes = std::move(bytes), path = std::move(path)] { return writeFileBytes(bytes, path); },
        std::move(done));
}

} // namespace kestrune
