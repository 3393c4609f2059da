#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QThread>

namespace kestrune::testkit {

// A file manager on the session bus that remembers what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    QStringList shown() {
        QMutexLocker lock(&mutex_);
        return shown_;
    }

  public slots:
    void ShowItems(const QStringList& uris, const QString&) {
        QMutexLocker lock(&mutex_);
        shown_ += uris;
    }

  private:
    QMutex mutex_;
    QStringList shown_;
};

// The fake on its own connection and thread, so the program's blocking call reaches it through the
// bus as it would reach a real file manager.
class FileManagerOnTheBus {
  public:
    FileManagerOnTheBus() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {
        fake_.moveToThread(&thread_);
        thread_.start();
        registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake_,
                                          QDBusConnection::ExportAllSlots) &&
                      bus_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~FileManagerOnTheBus() {
        bus_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(name);
    }
    bool registered() const { return registered_; }
    QStringList shown() { return fake_.shown(); }

  private:
    static inline const QString name = QStringLiteral("fake-file-manager");
    QDBusConnection bus_;
    QThread thread_;
    FakeFileManager fake_;
    bool registered_ = false;
};

// A session bus of the test's own, for tests that run without dbus-run-session: its address is
// set before anything in the process first uses the session bus.
class PrivateSessionBus {
  public:
    PrivateSessionBus() {
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (daemon_.waitForReadyRead(5000)) {
            address_ = daemon_.readLine().trimmed();
            qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
        }
    }
    ~PrivateSessionBus() {
        daemon_.terminate();
        daemon_.waitForFinished();
    }
    bool started() const { return !address_.isEmpty(); }

  private:
    QProcess daemon_;
    QByteArray address_;
};

} // namespace kestrune::testkit
