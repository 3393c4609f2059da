/*
 * Decides what an attachment's chip shows and offers: picture or symbol, tooltip, menu, and the
 * item its preview opens. For previews a file that exists on disk comes first, judged by its
 * preview kind; otherwise only an image with embedded data qualifies. The functions keep no state,
 * and the tooltip and menu take the preview answer as an argument instead of asking the disk
 * again.
 */
#include "AttachmentChips.hpp"

#include "RichText/DocumentKinds.hpp"
#include "UI/Shared/DocumentPreview/DocumentFacts.hpp"
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"

#include <QUrl>

#include <filesystem>

namespace kestrune {

namespace {

DocumentPreviewKind previewKind(const std::filesystem::path& file) {
    return documentPreviewKind(URL::fileURL(file.string()));
}

QUrl fileAddress(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string()));
}

} // namespace

// Tries the cheapest source first: the thumbnail, then the data URL, then the symbol. A thumbnail
// that does not decode falls through to the data URL instead of ending the search.
ChipPicture chipPicture(const ComposerAttachment& attachment) {
    if (attachment.isPreparing) {
        return {ChipPicture::Kind::preparing, {}};
    }
    if (attachment.kind == ComposerAttachment::Kind::image) {
        if (attachment.thumbnailJPEG) {
            QImage thumbnail;
            if (thumbnail.loadFromData(attachment.thumbnailJPEG->data(),
                                       static_cast<int>(attachment.thumbnailJPEG->size()), "JPEG")) {
                return {ChipPicture::Kind::picture, thumbnail};
            }
        }
        // The limit is compared with the length of the URL text before decoding, so a longer one
        // costs no decoding and the chip shows its symbol.
        if (attachment.dataURL && attachment.dataURL->size() <= chipDataURLLimit) {
            if (std::optional<QImage> image = imageFromDataURI(*attachment.dataURL)) {
                return {ChipPicture::Kind::picture, *image};
            }
        }
    }
    return {ChipPicture::Kind::symbol, {}};
}

QString chipSymbol(const ComposerAttachment& attachment) {
    // Without a file there is no path to judge, so the attachment's own kind picks between two
    // general symbols.
    if (!attachment.fileURL) {
        return attachment.kind == ComposerAttachment::Kind::image ? QStringLiteral("photo")
                                                                  : QStringLiteral("doc");
    }
    return documentFacts::kindIcon(previewKind(*attachment.fileURL));
}

std::optional<MediaItem> attachmentLightboxItem(const ComposerAttachment& attachment) {
    const QString title = QString::fromStdString(attachment.displayName);
    // With an error code, exists() reports a failed lookup as false instead of throwing, so an
    // unreachable file is treated like a missing one.
    std::error_code error;
    if (attachment.fileURL && std::filesystem::exists(*attachment.fileURL, error)) {
        const QUrl address = fileAddress(*attachment.fileURL);
        switch (previewKind(*attachment.fileURL)) {
        case DocumentPreviewKind::pdf:
        case DocumentPreviewKind::svg:
        case DocumentPreviewKind::quickLook:
            return MediaItem::document(address, title);
        case DocumentPreviewKind::image:
            return MediaItem::url(address, title);
        case DocumentPreviewKind::none:
            // The attachment's own kind decides when the file's preview kind gives none: an image
            // still opens by its address, anything else has no item.
            if (attachment.kind == ComposerAttachment::Kind::image) {
                return MediaItem::url(address, title);
            }
            return std::nullopt;
        }
    }
    // Reached without a file or when it is gone. The chip's size limit does not apply here, so an
    // image too long for the chip can still open.
    if (attachment.kind == ComposerAttachment::Kind::image && attachment.dataURL) {
        if (std::optional<QImage> image = imageFromDataURI(*attachment.dataURL)) {
            return MediaItem::image(*image, title);
        }
    }
    return std::nullopt;
}

// Answers without decoding anything. An image with no file on disk needs both its data URL and a
// thumbnail to count.
bool canPreviewAttachment(const ComposerAttachment& attachment) {
    if (attachment.isPreparing) {
        return false;
    }
    std::error_code error;
    if (attachment.fileURL && std::filesystem::exists(*attachment.fileURL, error)) {
        return attachment.kind == ComposerAttachment::Kind::image ||
               previewKind(*attachment.fileURL) != DocumentPreviewKind::none;
    }
    return attachment.kind == ComposerAttachment::Kind::image && attachment.dataURL &&
           attachment.thumbnailJPEG;
}

QString chipTooltip(const ComposerAttachment& attachment, bool canPreview) {
    if (canPreview) {
        return QStringLiteral("Preview");
    }
    if (attachment.fileURL) {
        return QStringLiteral("Show in File Manager");
    }
    return QString::fromStdString(attachment.displayName);
}

// An image without a file that can be previewed gives "Preview", "-", "Remove"; a file without a
// preview gives "Show in File Manager", "Copy Path", "-", "Remove".
QStringList chipMenuItems(const ComposerAttachment& attachment, bool canPreview) {
    QStringList items;
    if (canPreview) {
        items << QStringLiteral("Preview");
    }
    if (attachment.fileURL) {
        items << QStringLiteral("Show in File Manager") << QStringLiteral("Copy Path");
    }
    items << QStringLiteral("-") << QStringLiteral("Remove");
    return items;
}

} // namespace kestrune
