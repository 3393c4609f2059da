/*
 * Holds the state behind the reader: which view a URL gets, the load's status and the PDF document
 * or picture to show. A load starts when the QML component is complete and again at each later
 * change of URL. It clears the old content, announces that, opens the file on a worker and returns
 * to the GUI thread to store the result and announce again. Each load takes a new number from
 * `generation_`, and a result carrying an older number is dropped. PDF documents are replaced
 * through a delayed deletion.
 */
#include "UI/Shared/DocumentPreview/DocumentReaderModel.hpp"

#include "RichText/LinkOpening.hpp"
#include "Support/RegularFile.hpp"
#include "UI/Shared/DocumentPreview/DocumentFacts.hpp"
#include "UI/Shared/DocumentPreview/DocumentThumbnails.hpp"

#include <QPointer>
#include <QQmlComponent>
#include <QTimer>

#include <utility>

namespace kestrune {

namespace {

// Pictures are shown fitted to the reader's width; this bounds what is decoded for them.
const QSize pictureBox{4096, 4096};
// Drawings are scaled to fill their box, small ones too, so this sets the real cost: at most 2048
// × 2048 × 4 bytes, 16 MiB.
const QSize drawingBox{2048, 2048};
// Qt's PDF view draws pages on a thread of its own from the document it shows and does not wait for
// those draws when the document goes; a document the reader lets go of outlives it by this long.
constexpr std::chrono::seconds pdfDocumentGrace{10};

URL coreURL(const QUrl& url) {
    return url.isLocalFile() ? URL::fileURL(url.toLocalFile().toStdString())
                             : URL::parse(url.toString(QUrl::FullyEncoded).toStdString()).value_or(URL{});
}

} // namespace

DocumentReaderModel::DocumentReaderModel(QObject* parent) : QObject(parent) {}

DocumentReaderModel::~DocumentReaderModel() {
    retirePdfDocument();
}

void DocumentReaderModel::setServices(DocumentPreviewServices services) {
    services_ = std::move(services);
}

// Until this runs, setUrl() just records the URL, so the initial properties cause one load, not
// several. Services given through setServices() beforehand are kept.
void DocumentReaderModel::componentComplete() {
    complete_ = true;
    engine_ = qmlEngine(this);
    if (!services_) {
        services_ = DocumentPreviewServices::of(this);
    }
    load();
}

void DocumentReaderModel::setUrl(const QUrl& url) {
    if (url == url_) {
        return;
    }
    url_ = url;
    // The kind must be set before the signal, because view, kindIcon and kindLabel are read again
    // on it.
    kind_ = documentPreviewKind(coreURL(url));
    emit urlChanged();
    if (complete_) {
        load();
    }
}

DocumentReaderModel::View DocumentReaderModel::view() const {
    if (!url_.isLocalFile()) {
        return View::unavailable;
    }
    switch (kind_) {
    case DocumentPreviewKind::pdf:
        return View::pdf;
    case DocumentPreviewKind::svg:
    case DocumentPreviewKind::image:
        return View::picture;
    case DocumentPreviewKind::quickLook:
        return View::thumbnail;
    case DocumentPreviewKind::none:
        break;
    }
    return View::unavailable;
}

QString DocumentReaderModel::displayName() const {
    return url_.fileName();
}

QString DocumentReaderModel::kindIcon() const {
    return documentFacts::kindIcon(kind_);
}

QString DocumentReaderModel::kindLabel() const {
    return documentFacts::kindLabel(kind_, coreURL(url_));
}

void DocumentReaderModel::openInDefaultApp() {
    openOrReveal(coreURL(url_), opener_);
}

// Creates the document from QML text, so this code needs no Qt PDF type. `pdfSource_` must already
// be set, as it is handed over here.
void DocumentReaderModel::openPdfDocument() {
    if (!engine_) {
        return;
    }
    QQmlComponent component(engine_);
    component.setData("import QtQuick.Pdf\nPdfDocument {}\n", QUrl());
    pdfDocument_ = component.create();
    if (!pdfDocument_) {
        return;
    }
    // Keeps the QML garbage collector away from the document, which has no parent yet;
    // retirePdfDocument() decides when it goes.
    QQmlEngine::setObjectOwnership(pdfDocument_, QQmlEngine::CppOwnership);
    pdfDocument_->setProperty("source", pdfSource_);
}

void DocumentReaderModel::retirePdfDocument() {
    // The member is cleared first, so a second call finds nothing to retire.
    QObject* document = std::exchange(pdfDocument_, nullptr);
    if (!document) {
        return;
    }
    if (!engine_) {
        delete document;
        return;
    }
    // With the engine as its parent the document is deleted at the latest with the engine. The
    // timer has the document as its context, so it does not fire if that happens first.
    document->setParent(engine_);
    QTimer::singleShot(pdfDocumentGrace, document, &QObject::deleteLater);
}

void DocumentReaderModel::load() {
    // Counted up even when nothing will be loaded, so a result still on its way for the previous
    // URL cannot fill the emptied reader. If load 3 is running when the URL changes, the number
    // becomes 4 and the result of 3 is dropped.
    ++generation_;
    retirePdfDocument();
    pdfFile_.reset();
    pdfSource_.clear();
    picture_ = {};
    const View shown = view();
    const bool loads = shown != View::unavailable && services_ && services_->executors.workers;
    status_ = loads ? Status::loading : Status::failed;
    emit contentChanged();
    if (!loads) {
        return;
    }
    const unsigned generation = generation_;
    const std::filesystem::path path = url_.toLocalFile().toStdString();
    if (shown == View::thumbnail) {
        loadDocumentPreview(*services_, path, kind_, documentThumbnails::cardThumbnailPixels, this,
                            [this, generation](documentThumbnails::CardPreview preview) {
                                if (generation != generation_) {
                                    return;
                                }
                                picture_ = std::move(preview.picture);
                                status_ = picture_.isNull() ? Status::failed : Status::ready;
                                emit contentChanged();
                            });
        return;
    }
    // What the worker brings back: a file for a PDF, a picture for the other kinds, neither when
    // opening or decoding failed.
    struct Opened {
        std::shared_ptr<RegularFile> file;
        QImage picture;
    };
    const DocumentPreviewKind kind = kind_;
    auto finish = [this, generation](Opened opened) {
        if (generation != generation_) {
            return;
        }
        if (opened.file) {
            pdfFile_ = std::move(opened.file);
            pdfSource_ = QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(pdfFile_->descriptor()));
            openPdfDocument();
        }
        picture_ = std::move(opened.picture);
        status_ = pdfFile_ || !picture_.isNull() ? Status::ready : Status::failed;
        emit contentChanged();
    };
    services_->executors.workers->post(
        [path, kind, main = services_->executors.main, guard = QPointer<QObject>(this), finish] {
            Opened opened;
            try {
                auto file = std::make_shared<RegularFile>(path);
                if (kind == DocumentPreviewKind::pdf) {
                    opened.file = std::move(file);
                } else {
                    opened.picture = documentThumbnails::pictureThumbnail(
                        *file, kind, kind == DocumentPreviewKind::svg ? drawingBox : pictureBox);
                }
            } catch (const std::exception&) {
                // Missing, unreadable or not a regular file: the reader says it cannot show it.
            }
            // Posted after a failure too, so that the status leaves `loading`. `finish` holds a
            // bare `this`, hence the guard check right before it is called.
            main->post([guard, finish, opened = std::move(opened)]() mutable {
                if (guard) {
                    finish(std::move(opened));
                }
            });
        });
}

} // namespace kestrune
