// "Show in File Manager" on a chip asks the desktop's file manager (org.freedesktop.FileManager1 on
// the session bus) to show the file selected. The test runs its own bus and a fake file manager.
#include "UI/Session/Composer/AttachmentListModel.hpp"

#include "Support/Executor.hpp"
#include "support/TempDir.hpp"

#include <QDBusConnection>
#include <QMimeData>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <fstream>
#include <mutex>

using namespace kestrune;

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    QStringList shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  public slots:
    void ShowItems(const QStringList& uris, const QString&) {
        std::lock_guard lock(mutex_);
        shown_ << uris;
    }

  private:
    mutable std::mutex mutex_;
    QStringList shown_;
};

class ComposerRevealTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
        QVERIFY(bus_.waitForReadyRead(5000));
        const QByteArray address = bus_.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Read by the first use of the session bus, which comes after this.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        serving_.start();
        fake_.moveToThread(&serving_);
        QDBusConnection fake =
            QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fake-fm"));
        QVERIFY(fake.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake_,
                                    QDBusConnection::ExportAllSlots));
        QVERIFY(fake.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
        serving_.quit();
        serving_.wait();
        bus_.terminate();
        bus_.waitForFinished();
    }

    void chipsAreShownSelectedInTheFileManager() {
        testkit::TempDir dir;
        const auto notes = dir.path() / "notes.txt";
        const auto report = dir.path() / "report.pdf";
        std::ofstream(notes) << "n";
        std::ofstream(report) << "%PDF";
        auto main = std::make_shared<ManualExecutor>();
        AttachmentListModel model;
        model.configure({{main, main},
                         std::make_shared<VirtualClock>(),
                         ZoriPaths(dir.path() / "zori", dir.path() / "support")});
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes.string())),
                      QUrl::fromLocalFile(QString::fromStdString(report.string()))});
        model.acceptDeskDrop(drop);
        QCOMPARE(model.rowCount(), 2);
        const QString notesId = QString::fromStdString(model.attachments()[0].id);
        const QString reportId = QString::fromStdString(model.attachments()[1].id);

        // A file without a preview opens in the file manager; the menu item does so for any chip.
        model.open(notesId);
        model.revealInFileManager(reportId);
        // A previewable chip opens in the lightbox instead.
        model.open(reportId);
        QCOMPARE(model.attachmentLightbox().kind(), MediaItem::Kind::document);
        QTRY_COMPARE(fake_.shown(),
                     (QStringList{QUrl::fromLocalFile(QString::fromStdString(notes.string())).toString(),
                                  QUrl::fromLocalFile(QString::fromStdString(report.string())).toString()}));
    }

  private:
    QProcess bus_;
    QThread serving_;
    FakeFileManager fake_;
};

QTEST_MAIN(ComposerRevealTest)
#include "tst_composerreveal.moc"
