/*
 * Builds a document's preview away from the GUI thread and hands the result back to it. The work
 * starts on a worker, which either finishes there or asks the thumbnailer; a positive answer sends
 * a second job to the workers to pick up the drawn file. Each of these routes ends in the same
 * hand-over, which posts to the main executor and checks there that the owner still exists.
 */
#include "UI/Shared/DocumentPreview/DocumentPreviewLoad.hpp"

#include "App/ViewServices.hpp"
#include "UI/Shared/DocumentPreview/DesktopThumbnailer.hpp"

#include <QPointer>
#include <QQmlEngine>
#include <QStandardPaths>

namespace kestrune {

using documentThumbnails::CardPreview;

DocumentPreviewServices DocumentPreviewServices::of(const QObject* qmlObject) {
    DocumentPreviewServices services;
    if (ViewServices* view = ViewServices::of(qmlObject)) {
        services.executors = view->executors();
    }
    if (QQmlEngine* engine = qmlEngine(qmlObject)) {
        services.thumbnailer = DesktopThumbnailer::of(engine);
    }
    services.thumbnailsFolder =
        std::filesystem::path(
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) /
        "thumbnails";
    return services;
}

void loadDocumentPreview(const DocumentPreviewServices& services, std::filesystem::path path,
                         DocumentPreviewKind kind, QSize box, QObject* owner,
                         std::function<void(CardPreview)> deliver) {
    // The jobs outlive this call, so they hold their own copies of what they need and not the
    // `services` reference. Both executors must be set.
    const std::shared_ptr<Executor> main = services.executors.main;
    const std::shared_ptr<Executor> workers = services.executors.workers;
    // Deliveries check the owner on the GUI thread, where it lives and goes.
    auto hand = [main, guard = QPointer<QObject>(owner), deliver](CardPreview preview) {
        main->post([guard, deliver, preview = std::move(preview)]() mutable {
            if (guard) {
                deliver(std::move(preview));
            }
        });
    };
    workers->post([=, thumbnailer = services.thumbnailer, folder = services.thumbnailsFolder] {
        CardPreview preview = documentThumbnails::loadCardPreview(path, kind, folder, box);
        if (!preview.askThumbnailer || !thumbnailer) {
            hand(std::move(preview));
            return;
        }
        const QString uri = preview.uri;
        const QString mimeType = preview.mimeType;
        thumbnailer->request(uri, mimeType, [=](bool drawn) mutable {
            if (!drawn) {
                hand(std::move(preview));
                return;
            }
            // Picking up the result opens and decodes files, so it goes back to a worker, not the
            // thread the answer came on.
            workers->post([=]() mutable {
                preview.picture = documentThumbnails::thumbnailerResult(path, folder);
                hand(std::move(preview));
            });
        });
    });
}

} // namespace kestrune
