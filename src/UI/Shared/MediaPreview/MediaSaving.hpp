#pragma once

#include "App/AppFlow.hpp"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kestrune {

// Saving pictures and drawings the user asked for. Files are replaced whole (a failed write leaves the
// old file or none); a failure comes back as one line to show, since a silent failure looks like success.

// The name a save dialog proposes: the title (else `fallback`) with `extension` (".png") added
// unless the title already ends in it.
QString proposedFileName(const QString& title, const QString& fallback, const QString& extension);

// "Couldn't save chart.png: Permission denied"; none when written.
std::optional<QString> writePNG(const QImage& image, const QString& path);
std::optional<QString> writeFileBytes(const QByteArray& bytes, const QString& path);

// Encodes and writes on the workers, then calls `done` on the GUI thread with the failure line (none
// when written); dropped when `owner` is gone by then.
void savePNG(const AppExecutors& executors, QObject* owner, QImage image, QString path,
             std::function<void(std::optional<QString>)> done);
void saveFileBytes(const AppExecutors& executors, QObject* owner, QByteArray bytes, QString path,
                   std::function<void(std::optional<QString>)> done);

} // namespace kestrune
