#pragma once

#include "Model/Records/RawValue.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// An image or file attached to a prompt in the composer before it is sent. Shown at once and
// completed when its preparation ends.
struct ComposerAttachment {
    enum class Kind { image, file };

    std::string id{};
    Kind kind = Kind::file;
    // The name on the attachment's chip.
    std::string displayName{};
    // Where the attached file lies (the session's attachments folder).
    std::optional<std::filesystem::path> fileURL{};
    // An image's content as a data URL, as it is sent to the model.
    std::optional<std::string> dataURL{};
    // The path text by which the prompt refers to the attached file.
    std::optional<std::string> pathReference{};
    // A small JPEG preview of an image. Absent differs from empty.
    std::optional<std::vector<std::uint8_t>> thumbnailJPEG{};
    bool isPreparing = false;

    bool operator==(const ComposerAttachment&) const = default;
};

std::string_view rawValue(ComposerAttachment::Kind kind);
template <>
std::optional<ComposerAttachment::Kind> fromRawValue<ComposerAttachment::Kind>(std::string_view text);

} // namespace kestrune
