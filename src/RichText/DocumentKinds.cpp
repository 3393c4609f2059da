/*
 * Sorts addresses into preview kinds with fixed tables of lowercase extensions. The extension is
 * lowercased once, then tested against pdf, the two svg spellings, the picture tables and last the
 * audiovisual and quick look tables, and the first match decides. A second function separates the
 * kinds shown as cards from pictures and from addresses with no preview.
 */
#include "RichText/DocumentKinds.hpp"

#include "RichText/CharacterClasses.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 10> pictureExtensions{"png",  "jpg",  "jpeg", "gif",  "webp",
                                                             "heic", "heif", "tif",  "tiff", "bmp"};

constexpr std::array<std::string_view, 19> quickLookExtensions{
    "key",  "pptx", "ppt", "docx", "doc", "xlsx", "xls", "pages", "numbers", "rtf",
    "rtfd", "html", "htm", "css",  "mp4", "mov",  "m4v", "mp3",   "m4a"};

// Types the desktop knows beyond the two lists: more picture formats, and movies and sound, which
// the document reader shows.
constexpr std::array<std::string_view, 9> otherPictureTypes{"avif", "ico", "icns", "jxl", "jp2",
                                                            "psd",  "tga", "exr",  "dng"};
constexpr std::array<std::string_view, 18> audiovisualTypes{"avi", "mkv", "webm", "mpg",  "mpeg", "3gp",
                                                            "ogv", "wav", "aif",  "aiff", "aac",  "flac",
                                                            "ogg", "oga", "opus", "caf",  "mid",  "midi"};

// The match is exact, so the value must come in lowercase and without a dot, as the tables are
// written.
template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

DocumentPreviewKind documentPreviewKind(const URL& url) {
    std::string extension = url.pathExtension();
    // Without this step "JPG" would miss the "jpg" entry and fall through to none.
    for (char& c : extension)
        c = rich::asciiLower(c);
    if (extension == "pdf")
        return DocumentPreviewKind::pdf;
    if (extension == "svg" || extension == "svgz")
        return DocumentPreviewKind::svg;
    if (contains(pictureExtensions, extension) || contains(otherPictureTypes, extension))
        return DocumentPreviewKind::image;
    if (contains(audiovisualTypes, extension) || contains(quickLookExtensions, extension))
        return DocumentPreviewKind::quickLook;
    // An empty or unknown extension matches nothing above and ends here.
    return DocumentPreviewKind::none;
}

bool isDocumentCardKind(DocumentPreviewKind kind) {
    return kind == DocumentPreviewKind::pdf || kind == DocumentPreviewKind::svg ||
           kind == DocumentPreviewKind::quickLook;
}

} // namespace kestrune
