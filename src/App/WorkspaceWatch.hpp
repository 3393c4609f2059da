#pragma once

#include <QFileSystemWatcher>
#include <QObject>

#include <functional>
#include <string>

namespace kestrune {

// Watches the shown session's folder and the folder that holds it: the folder moved, deleted or put
// back calls `changed` on the GUI thread, so the session can say so while it rests, not only at its
// next turn. A folder that is gone is watched again once it is back.
class WorkspaceWatch : public QObject {
  public:
    explicit WorkspaceWatch(QObject* parent = nullptr);

    void watch(const std::string& folder, std::function<void()> changed);
    void clear();

  private:
    void follow();

    QFileSystemWatcher watcher_;
    QString folder_;
    std::function<void()> changed_;
};

} // namespace kestrune
