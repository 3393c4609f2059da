#pragma once

#include "Support/FileDescriptor.hpp"

#include <QObject>
#include <QSocketNotifier>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace kestrune {

// One running Kestrune per agent home: the first launch listens on a local socket in the runtime
// folder named after the user and the home ("kestrune-<uid>-<hash of the home's path>"); a later
// launch for the same home finds it, asks it to bring its window forward and exits. A launch for
// another home finds no one there and starts on its own (or says why it cannot).
// A plain Unix socket: Qt's local sockets would set up much of Qt Network on every start for one
// message of six bytes.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    explicit SingleInstance(std::filesystem::path agentHome, QObject* parent = nullptr);
    ~SingleInstance() override;

    static std::string socketPath(const std::filesystem::path& agentHome);
    // True when a running instance for `agentHome` answered (it then raises its window).
    static bool askRunningInstanceToRaise(const std::filesystem::path& agentHome);

    // Starts listening; a socket left by a crashed instance is replaced. False when it cannot.
    bool listen();

  signals:
    void raiseRequested();

  private:
    // A launch that connected, until it has said what it wants.
    struct Caller {
        FileDescriptor socket;
        std::unique_ptr<QSocketNotifier> readable;
    };

    bool listenAtPath();
    void acceptCallers();
    void readCaller(int socket);

    std::string path_;
    FileDescriptor listener_;
    std::unique_ptr<QSocketNotifier> listening_;
    std::map<int, Caller> callers_;
};

} // namespace kestrune
