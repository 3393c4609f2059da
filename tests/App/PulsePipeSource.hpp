#pragma once

// A PulseAudio server of the test's own, in a temporary runtime folder, whose default input is a
// pipe: what the test writes into the pipe is what a microphone would hear. The server is started
// here (as root too, which PulseAudio allows outside system mode with a warning) and ended with the
// object; the environment points this process's Qt at it.
#include "support/TempDir.hpp"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace kestrune::testkit {

class PulsePipeSource {
  public:
    // The pipe's sample format, as PulseAudio names it, and its rate and channels.
    PulsePipeSource(const std::string& format, int rate, int channels) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            failure_ = "pulseaudio is not installed";
            return;
        }
        const std::string socket = (folder_ / "native").string();
        // The source makes its pipe itself (it refuses one that exists) and removes it when unloaded.
        fifo_ = (folder_ / "microphone").string();
        folder_.write("client.conf", "autospawn = no\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(folder_.path().string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           QString::fromStdString(folder_.path().string()));
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"),
                           QString::fromStdString((folder_ / "pulse").string()));
        environment.insert(QStringLiteral("PULSE_STATE_PATH"),
                           QString::fromStdString((folder_ / "state").string()));
        server_.setProcessEnvironment(environment);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(
            program, {QStringLiteral("--system=false"), QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                      QStringLiteral("--use-pid-file=false"), QStringLiteral("--disable-shm=yes"),
                      QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                      QString::fromStdString("module-native-protocol-unix auth-anonymous=1 socket=" + socket),
                      QStringLiteral("-L"),
                      QString::fromStdString("module-pipe-source source_name=microphone file=" + fifo_ +
                                             " format=" + format + " rate=" + std::to_string(rate) +
                                             " channels=" + std::to_string(channels))});
        if (!server_.waitForStarted(5000)) {
            failure_ = "pulseaudio did not start";
            return;
        }
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
            if (server_.state() != QProcess::Running) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!std::filesystem::exists(socket)) {
            failure_ = "pulseaudio did not listen: " + server_.readAll().toStdString();
            return;
        }
        qputenv("PULSE_SERVER", QByteArray::fromStdString("unix:" + socket));
        qputenv("PULSE_CLIENTCONFIG", QByteArray::fromStdString((folder_ / "client.conf").string()));
        // Opens once the server reads the pipe; kept open so the source never sees an end.
        for (int i = 0; i < 100 && writer_ < 0; ++i) {
            writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer_ < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (writer_ < 0) {
            failure_ = "pulseaudio did not read its pipe: " + server_.readAll().toStdString();
            return;
        }
        ::fcntl(writer_, F_SETFL, ::fcntl(writer_, F_GETFL) & ~O_NONBLOCK);
    }

    ~PulsePipeSource() {
        if (writer_ >= 0) {
            ::close(writer_);
        }
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(3000)) {
                server_.kill();
                server_.waitForFinished(3000);
            }
        }
    }

    PulsePipeSource(const PulsePipeSource&) = delete;
    PulsePipeSource& operator=(const PulsePipeSource&) = delete;

    // Empty once the server runs; else why it could not.
    const std::string& failure() const { return failure_; }

    // What the microphone hears next; blocks while the pipe is full.
    bool write(const void* bytes, std::size_t size) {
        const char* at = static_cast<const char*>(bytes);
        while (size > 0) {
            const ssize_t written = ::write(writer_, at, size);
            if (written <= 0) {
                return false;
            }
            at += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

  private:
    TempDir folder_;
    std::string fifo_;
    QProcess server_;
    int writer_ = -1;
    std::string failure_;
};

} // namespace kestrune::testkit
