// "Show in File Manager" on a chip asks the desktop's file manager (org.freedesktop.FileManager1 on
// the session bus) to show the file selected. The test runs its own bus and a fake file manager.
#include "AppTestRegistry.hpp"
#include "UI/Session/Composer/AttachmentListModel.hpp"

#include "Support/Executor.hpp"
#include "support/TempDir.hpp"

#include "FileManagerOnTheBus.hpp"

#include <QMimeData>
#include <QtTest>

#include <fstream>
#include <optional>

using namespace kestrune;

class ComposerRevealTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        bus_.emplace();
        QVERIFY(bus_->started());
        fileManager_.emplace();
        QVERIFY(fileManager_->registered());
    }

    void cleanupTestCase() {
        fileManager_.reset();
        bus_.reset();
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
        QTRY_COMPARE(fileManager_->shown(),
                     (QStringList{QUrl::fromLocalFile(QString::fromStdString(notes.string())).toString(),
                                  QUrl::fromLocalFile(QString::fromStdString(report.string())).toString()}));
    }

  private:
    std::optional<testkit::PrivateSessionBus> bus_;
    std::optional<testkit::FileManagerOnTheBus> fileManager_;
};

KESTRUNE_APP_TEST_MAIN(tst_composerreveal, ComposerRevealTest)
#include "tst_composerreveal.moc"
