#pragma once

#include "Model/Records/ComposerAttachment.hpp"
#include "UI/Shared/MediaPreview/MediaItem.hpp"

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

// The longest data URL a chip decodes for its picture; longer ones show the symbol.
inline constexpr std::size_t chipDataURLLimit = 79'999;

// What a chip shows before its name.
struct ChipPicture {
    enum class Kind { preparing, picture, symbol };
    Kind kind = Kind::symbol;
    // For `picture`: the thumbnail, else the data URL's image.
    QImage image;
};

ChipPicture chipPicture(const ComposerAttachment& attachment);

// The symbol of a chip without a picture: by the file's preview kind, else "doc" or "photo".
QString chipSymbol(const ComposerAttachment& attachment);

// What opening a chip shows: a document (PDF, SVG, other previewable files) or an image file by its
// address while the file exists, else an image decoded from its data URL; none for a plain file.
std::optional<MediaItem> attachmentLightboxItem(const ComposerAttachment& attachment);

// Whether a chip opens in the lightbox, without decoding its data URL on the GUI thread: a finished
// picture has a thumbnail exactly when its bytes decoded, so the thumbnail answers for the data URL.
bool canPreviewAttachment(const ComposerAttachment& attachment);

// "Preview" when the chip opens in the lightbox, else "Show in File Manager" when it has a file, else
// its name.
QString chipTooltip(const ComposerAttachment& attachment, bool canPreview);

// The chip's menu: "Preview", "Show in File Manager", "Copy Path" as they apply, then "-" (a
// divider) and "Remove".
QStringList chipMenuItems(const ComposerAttachment& attachment, bool canPreview);

} // namespace kestrune
