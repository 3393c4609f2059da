// Document cards through the desktop's thumbnailer: a fake org.freedesktop.thumbnails.Thumbnailer1
// on the private session bus this test runs in (dbus-run-session) draws, fails or never answers.
#include "DocumentFixtures.hpp"
#include "GuiStallWatch.hpp"

#include "App/QtMainExecutor.hpp"
#include "UI/Shared/DocumentPreview/DesktopThumbnailer.hpp"
#include "UI/Shared/DocumentPreview/DocumentCardModel.hpp"
#include "support/TempDir.hpp"

#include <QDBusConnection>
#include <QDBusContext>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;
using Status = DocumentCardModel::Status;

namespace {

// `stuck` never answers Queue itself, as a thumbnailer whose activation hangs.
enum class Answer { draws, fails, never, stuck };

struct Asked {
    QStringList uris;
    QStringList mimeTypes;
    QString flavor;
};

// The thumbnailer's interface as the desktop's thumbnailers offer it. Its signals follow the reply
// to Queue, as a real thumbnailer's do.
class FakeThumbnailer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.thumbnails.Thumbnailer1")

  public:
    FakeThumbnailer(std::filesystem::path thumbnailsFolder, Answer answer)
        : thumbnailsFolder_(std::move(thumbnailsFolder)), answer_(answer) {}

    QList<Asked> asked() {
        QMutexLocker lock(&mutex_);
        return asked_;
    }

  public slots:
    uint Queue(const QStringList& uris, const QStringList& mimeTypes, const QString& flavor, const QString&,
               uint) {
        {
            QMutexLocker lock(&mutex_);
            asked_.append({uris, mimeTypes, flavor});
        }
        if (answer_ == Answer::stuck) {
            setDelayedReply(true);
            return 0;
        }
        const uint handle = ++handles_;
        QMetaObject::invokeMethod(
            this,
            [this, handle, uris] {
                emit Started(handle);
                if (answer_ == Answer::never) {
                    return;
                }
                if (answer_ == Answer::draws) {
                    for (const QString& uri : uris) {
                        const std::filesystem::path file = QUrl(uri).toLocalFile().toStdString();
                        writeCachedThumbnail(thumbnailsFolder_, file, modificationSeconds(file), Qt::cyan);
                    }
                    emit Ready(handle, uris);
                } else {
                    emit Error(handle, uris, 1, QStringLiteral("no thumbnailer for this type"));
                }
                emit Finished(handle);
            },
            Qt::QueuedConnection);
        return handle;
    }

  signals:
    void Started(uint handle);
    void Ready(uint handle, const QStringList& uris);
    void Error(uint handle, const QStringList& failedUris, int errorCode, const QString& message);
    void Finished(uint handle);

  private:
    std::filesystem::path thumbnailsFolder_;
    Answer answer_;
    uint handles_ = 100;
    QMutex mutex_;
    QList<Asked> asked_;
};

// The fake on its own connection and thread, reached through the bus like a real thumbnailer.
class ThumbnailerOnTheBus {
  public:
    ThumbnailerOnTheBus(std::filesystem::path thumbnailsFolder, Answer answer)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)),
          fake_(std::move(thumbnailsFolder), answer) {
        // Registered before it moves: exporting its signals gives it a child, which moves with it.
        registered_ =
            bus_.registerObject(QStringLiteral("/org/freedesktop/thumbnails/Thumbnailer1"), &fake_,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        fake_.moveToThread(&thread_);
        thread_.start();
        registered_ =
            registered_ && bus_.registerService(QStringLiteral("org.freedesktop.thumbnails.Thumbnailer1"));
    }
    ~ThumbnailerOnTheBus() {
        bus_.unregisterService(QStringLiteral("org.freedesktop.thumbnails.Thumbnailer1"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/thumbnails/Thumbnailer1"));
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(name);
    }
    bool registered() const { return registered_; }
    QList<Asked> asked() { return fake_.asked(); }

  private:
    static inline const QString name = QStringLiteral("fake-thumbnailer");
    QDBusConnection bus_;
    QThread thread_;
    FakeThumbnailer fake_;
    bool registered_ = false;
};

} // namespace

class DocumentThumbnailerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs a session bus: run under dbus-run-session");
        }
    }

    void aDocumentGetsTheThumbnailersPictureOrFails_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Status>("status");
        QTest::newRow("drawn") << Answer::draws << Status::thumbnail;
        QTest::newRow("refused") << Answer::fails << Status::failed;
        QTest::newRow("never answered") << Answer::never << Status::failed;
    }
    void aDocumentGetsTheThumbnailersPictureOrFails() {
        QFETCH(Answer, answer);
        QFETCH(Status, status);
        TempDir dir;
        const std::filesystem::path thumbnails = dir.path() / "cache" / "thumbnails";
        ThumbnailerOnTheBus thumbnailer(thumbnails, answer);
        QVERIFY(thumbnailer.registered());
        const std::filesystem::path docx = dir.path() / "Budget 2026.docx";
        writeBytes(docx, "PK");

        QObject receiver;
        GuiStallWatch watch;
        DocumentCardModel card;
        card.setServices(
            {{std::make_shared<QtMainExecutor>(&receiver), std::make_shared<ThreadPoolExecutor>(2)},
             std::make_shared<DesktopThumbnailer>(500ms),
             thumbnails});
        card.setTarget(QString::fromStdString(docx.string()));
        card.componentComplete();
        QTRY_VERIFY_WITH_TIMEOUT(card.status() != Status::loading, 10000);
        QCOMPARE(card.status(), status);
        QCOMPARE(card.kindLabel(), QStringLiteral("DOCX"));
        if (status == Status::thumbnail) {
            QCOMPARE(card.thumbnail().pixelColor(5, 5), QColor(Qt::cyan));
        }
        const QList<Asked> asked = thumbnailer.asked();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(
            asked[0].uris,
            QStringList{
                QUrl::fromLocalFile(QString::fromStdString(docx.string())).toString(QUrl::FullyEncoded)});
        QCOMPARE(asked[0].mimeTypes,
                 QStringList{QStringLiteral(
                     "application/vnd.openxmlformats-officedocument.wordprocessingml.document")});
        QCOMPARE(asked[0].flavor, QStringLiteral("large"));
        QVERIFY2(watch.longest() < 250ms, qPrintable(QString::number(watch.longest().count()) + " ms"));
    }

    // A thumbnailer that never takes the request fails the card at the short deadline of a bus
    // call, not at the long one a drawing gets.
    void aThumbnailerThatNeverTakesTheRequestFailsTheCardSoon() {
        TempDir dir;
        const std::filesystem::path thumbnails = dir.path() / "thumbnails";
        ThumbnailerOnTheBus thumbnailer(thumbnails, Answer::stuck);
        QVERIFY(thumbnailer.registered());
        const std::filesystem::path docx = dir.path() / "Budget.docx";
        writeBytes(docx, "PK");
        QObject receiver;
        DocumentCardModel card;
        card.setServices(
            {{std::make_shared<QtMainExecutor>(&receiver), std::make_shared<ThreadPoolExecutor>(2)},
             std::make_shared<DesktopThumbnailer>(60s),
             thumbnails});
        card.setTarget(QString::fromStdString(docx.string()));
        card.componentComplete();
        QTRY_COMPARE_WITH_TIMEOUT(card.status(), Status::failed, 15000);
        QCOMPARE(thumbnailer.asked().size(), 1);
    }

    // Only regular files go to the thumbnailer, which would otherwise wait on a pipe itself.
    void aPipeIsNeverHandedToTheThumbnailer() {
        TempDir dir;
        const std::filesystem::path thumbnails = dir.path() / "thumbnails";
        ThumbnailerOnTheBus thumbnailer(thumbnails, Answer::draws);
        QVERIFY(thumbnailer.registered());
        const std::filesystem::path fifo = dir.path() / "x.docx";
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        QObject receiver;
        DocumentCardModel card;
        card.setServices(
            {{std::make_shared<QtMainExecutor>(&receiver), std::make_shared<ThreadPoolExecutor>(2)},
             std::make_shared<DesktopThumbnailer>(),
             thumbnails});
        card.setTarget(QString::fromStdString(fifo.string()));
        card.componentComplete();
        QTRY_COMPARE(card.status(), Status::failed);
        QVERIFY(thumbnailer.asked().isEmpty());
    }
};

QTEST_MAIN(DocumentThumbnailerTest)
#include "dbus_documentthumbnailer.moc"
