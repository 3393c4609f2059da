/*
 * Translates attachment kinds to and from their stored names. The table's order must match the
 * enum: image first, then file.
 */
#include "Model/Records/ComposerAttachment.hpp"

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 2> kindRawValues{"image", "file"};

} // namespace

std::string_view rawValue(ComposerAttachment::Kind kind) {
    return rawValueIn(kindRawValues, kind);
}

template <>
std::optional<ComposerAttachment::Kind> fromRawValue<ComposerAttachment::Kind>(std::string_view text) {
    return caseIn<ComposerAttachment::Kind>(kindRawValues, text);
}

} // namespace kestrune
