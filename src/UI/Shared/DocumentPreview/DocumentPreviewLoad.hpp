#pragma once

#include "App/AppFlow.hpp"
#include "RichText/DocumentKinds.hpp"
#include "UI/Shared/DocumentPreview/DocumentThumbnails.hpp"

#include <QObject>
#include <QSize>

#include <filesystem>
#include <functional>
#include <memory>

namespace kestrune {

class DesktopThumbnailer;

// What the document views need of the program: the GUI thread and the workers, the desktop's
// thumbnailer (none: never asked) and the desktop's thumbnail cache.
struct DocumentPreviewServices {
    AppExecutors executors;
    std::shared_ptr<DesktopThumbnailer> thumbnailer;
    std::filesystem::path thumbnailsFolder;

    // Those of the QML engine that shows `qmlObject`; the cache is `$XDG_CACHE_HOME/thumbnails`.
    static DocumentPreviewServices of(const QObject* qmlObject);
};

// Makes a document's preview off the GUI thread: on a worker from the file itself or the desktop's
// cache, else through the desktop's thumbnailer. `deliver` runs once on the GUI thread, and only
// while `owner` lives; the owner drops a result its newer load replaced.
void loadDocumentPreview(const DocumentPreviewServices& services, std::filesystem::path path,
                         DocumentPreviewKind kind, QSize box, QObject* owner,
                         std::function<void(documentThumbnails::CardPreview)> deliver);

} // namespace kestrune
