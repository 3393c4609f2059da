#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Dates.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// <agent home>/sessions/<project key>/<session id>/attachments: where pasted pictures are written.
std::filesystem::path attachmentsDirectory(const ZoriPaths& paths, std::string_view cwd,
                                           std::string_view sessionId);

// Writes `bytes` as a new file "<whole seconds since 1970>-<name>" in `folder` (made when missing), never
// over another: a taken name gets "-2", "-3"… before its extension, so two pastes in one second keep
// both pictures. The name is reserved before the atomic write, so concurrent writers never share it.
// None when the folder cannot be made or the file not written.
std::optional<std::filesystem::path> writeNewAttachment(const std::filesystem::path& folder,
                                                        std::string_view name, std::string_view bytes,
                                                        Date now);

// How a prompt names an attached file: relative to the workspace folder the source had when it fired,
// when the file lies in it ("." for the folder itself), else its absolute path; also the absolute path
// without a folder, or with an empty one. Only whole path components count: /home/u/proj-old/a.txt
// is not under /home/u/proj.
std::string attachmentPathReference(std::string_view path, const std::optional<std::string>& workspaceFolder);

} // namespace kestrune
