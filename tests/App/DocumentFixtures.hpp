#pragma once

// Documents made for the document preview tests and benchmarks: PDFs of chosen pages, pictures, and
// thumbnails as the desktop's cache keeps them.
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QUrl>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrune::testkit {

// A PDF whose pages have the given sizes in points, each filled with `colour`.
inline void writePdf(const std::filesystem::path& path, const QList<QSizeF>& pages,
                     QColor colour = QColor(40, 90, 200)) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setResolution(72);
    auto layout = [](QSizeF points) {
        return QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                           QPageLayout::Portrait, QMarginsF());
    };
    writer.setPageLayout(layout(pages.first()));
    QPainter painter(&writer);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        if (page > 0) {
            writer.setPageLayout(layout(pages[page]));
            writer.newPage();
        }
        painter.fillRect(QRectF(QPointF(0, 0), pages[page]), colour);
    }
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void writePicture(const std::filesystem::path& path, QSize size, QColor colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    picture.save(QString::fromStdString(path.string()));
}

// An SVG drawing of `width` by `height` filled with `fill` (a CSS colour).
inline std::string svgDrawing(int width, int height, const std::string& fill) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\"><rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" + fill + "\"/></svg>";
}

// The desktop's cached large thumbnail of `file`, recording `modified` as the file's time.
inline void writeCachedThumbnail(const std::filesystem::path& thumbnailsFolder,
                                 const std::filesystem::path& file, qint64 modified, QColor colour) {
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
    const std::filesystem::path large = thumbnailsFolder / "large";
    std::filesystem::create_directories(large);
    QImage picture(256, 180, QImage::Format_RGB32);
    picture.fill(colour);
    picture.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uri));
    picture.setText(QStringLiteral("Thumb::MTime"), QString::number(modified));
    const QByteArray name = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
    picture.save(QString::fromStdString((large / name.toStdString()).string()), "png");
}

inline qint64 modificationSeconds(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return qint64(info.st_mtime);
}

} // namespace kestrune::testkit
