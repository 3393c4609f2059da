#include "App/SingleInstance.hpp"

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrune {

namespace {

constexpr std::string_view raiseMessage = "raise\n";
constexpr std::string_view raiseWord = raiseMessage.substr(0, raiseMessage.size() - 1);
constexpr int pendingLaunches = 8;
constexpr int acceptPauseMs = 1000;

// The socket's address; nullopt when the path is too long for one.
std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

const sockaddr* asSockaddr(const sockaddr_un& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

} // namespace

SingleInstance::SingleInstance(std::filesystem::path agentHome, QObject* parent)
    : QObject(parent), path_(socketPath(agentHome)) {}

SingleInstance::~SingleInstance() {
    if (listener_.isOpen()) {
        ::unlink(path_.c_str());
    }
}

std::string SingleInstance::socketPath(const std::filesystem::path& agentHome) {
    // In the user's runtime folder, which only the user can enter. The home's path is hashed so the
    // name stays short whatever the path; "~/.zori" and the same folder reached otherwise are one.
    std::error_code ignored;
    const std::filesystem::path home =
        std::filesystem::weakly_canonical(std::filesystem::absolute(agentHome), ignored);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(home.lexically_normal().string()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QStringLiteral("%1/kestrune-%2-%3")
        .arg(folder)
        .arg(getuid())
        .arg(QString::fromLatin1(digest))
        .toStdString();
}

bool SingleInstance::askRunningInstanceToRaise(const std::filesystem::path& agentHome) {
    const std::optional<sockaddr_un> address = addressOf(socketPath(agentHome));
    if (!address) {
        return false;
    }
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.isOpen()) {
        return false;
    }
    // A busy instance's queue of launches may be full: the connection and the message wait a second
    // at most for it.
    const timeval patience{.tv_sec = 1, .tv_usec = 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (::connect(socket.get(), asSockaddr(*address), sizeof *address) != 0) {
        return false;
    }
    return ::send(socket.get(), raiseMessage.data(), raiseMessage.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(raiseMessage.size());
}

bool SingleInstance::listen() {
    if (listenAtPath()) {
        return true;
    }
    // Nobody answered before we got here, so a socket file left standing belongs to a dead process.
    ::unlink(path_.c_str());
    return listenAtPath();
}

bool SingleInstance::listenAtPath() {
    const std::optional<sockaddr_un> address = addressOf(path_);
    if (!address) {
        return false;
    }
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.isOpen() || ::bind(socket.get(), asSockaddr(*address), sizeof *address) != 0) {
        return false;
    }
    // Only the user may connect; no one can before listen(), so nothing slips in before the chmod.
    if (::chmod(path_.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(socket.get(), pendingLaunches) != 0) {
        ::unlink(path_.c_str());
        return false;
    }
    listener_ = std::move(socket);
    listening_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    connect(listening_.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptCallers);
    return true;
}

void SingleInstance::acceptCallers() {
    for (;;) {
        FileDescriptor socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!socket.isOpen()) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The launch stays queued and the listener readable: rather than turn around it
                // without end, listen again a second later.
                listening_->setEnabled(false);
                QTimer::singleShot(acceptPauseMs, this, [this] { listening_->setEnabled(true); });
            }
            return;
        }
        const int fd = socket.get();
        auto readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(readable.get(), &QSocketNotifier::activated, this, [this, fd] { readCaller(fd); });
        callers_.insert_or_assign(fd, Caller{std::move(socket), std::move(readable)});
    }
}

void SingleInstance::readCaller(int socket) {
    const auto found = callers_.find(socket);
    if (found == callers_.end()) {
        return;
    }
    char said[64];
    const ssize_t got = ::recv(socket, said, sizeof said, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    // A launch says its one message and leaves: whatever came, the caller is done with.
    Caller caller = std::move(found->second);
    callers_.erase(found);
    caller.readable->setEnabled(false);
    // Later: it is the notifier whose signal called this.
    caller.readable.release()->deleteLater();
    if (got > 0 &&
        std::string_view(said, static_cast<size_t>(got)).find(raiseWord) != std::string_view::npos) {
        emit raiseRequested();
    }
}

} // namespace kestrune
