#pragma once

#include <QLocalServer>
#include <QObject>

namespace kestrune {

// One running Kestrune per user: the first launch listens on a local socket ("kestrune-<uid>" in
// the runtime folder);
// a later launch finds it, asks it to bring its window forward and exits.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    explicit SingleInstance(QObject* parent = nullptr);

    static QString serverName();
    // True when a running instance answered (it then raises its window).
    static bool askRunningInstanceToRaise();

    // Starts listening; a socket left by a crashed instance is replaced. False when it cannot.
    bool listen();

  signals:
    void raiseRequested();

  private:
    QLocalServer server_;
};

} // namespace kestrune
