#include "App/WorkspaceWatch.hpp"

#include <QFileInfo>

namespace kestrune {

WorkspaceWatch::WorkspaceWatch(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        follow();
        if (changed_)
            changed_();
    });
}

void WorkspaceWatch::watch(const std::string& folder, std::function<void()> changed) {
    clear();
    folder_ = QString::fromStdString(folder);
    changed_ = std::move(changed);
    follow();
}

void WorkspaceWatch::clear() {
    changed_ = nullptr;
    folder_.clear();
    const QStringList watched = watcher_.directories();
    if (!watched.isEmpty())
        watcher_.removePaths(watched);
}

// The folder itself (a watch ends when it goes) and its parent, where a folder put back shows.
void WorkspaceWatch::follow() {
    if (folder_.isEmpty())
        return;
    const QStringList watched = watcher_.directories();
    for (const QString& path : {folder_, QFileInfo(folder_).absolutePath()}) {
        if (!watched.contains(path) && QFileInfo(path).isDir())
            watcher_.addPath(path);
    }
}

} // namespace kestrune
