#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace kestrune::testkit {

// A file (folders made) with these contents that is there for the whole test run: cards open only what
// exists.
inline QString existingFile(const QString& name, const QByteArray& contents = "x\n") {
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(contents);
    return path;
}

} // namespace kestrune::testkit
