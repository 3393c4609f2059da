#pragma once

#include <QLocalServer>
#include <QObject>

#include <filesystem>

namespace kestrune {

// One running Kestrune per agent home: the first launch listens on a local socket in the runtime
// folder named after the user and the home ("kestrune-<uid>-<hash of the home's path>"); a later
// launch for the same home finds it, asks it to bring its window forward and exits. A launch for
// another home finds no one there and starts on its own (or says why it cannot).
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    explicit SingleInstance(std::filesystem::path agentHome, QObject* parent = nullptr);

    static QString serverName(const std::filesystem::path& agentHome);
    // True when a running instance for `agentHome` answered (it then raises its window).
    static bool askRunningInstanceToRaise(const std::filesystem::path& agentHome);

    // Starts listening; a socket left by a crashed instance is replaced. False when it cannot.
    bool listen();

  signals:
    void raiseRequested();

  private:
    QString name_;
    QLocalServer server_;
};

} // namespace kestrune
