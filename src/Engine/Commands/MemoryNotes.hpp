#pragma once

#include "Support/Dates.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// `notes.jsonl` in the agent home's memory folder: the notes the remember command saves, one JSON
// object per line, `{"ts":<whole seconds since 1970>,"note":"<text>"}`, keys in that order. Only the
// remember command writes it; "/memory" shows its last lines.
namespace MemoryNotes {

inline constexpr std::string_view fileName = "notes.jsonl";
inline constexpr std::size_t shownLines = 20;

// The line for a note written at `at`, without its line feed. Quotes, backslashes and line breaks are
// escaped, so the line stays one JSON object; invalid UTF-8 becomes U+FFFD.
std::string line(Date at, std::string_view note);

// Appends the note's line, creating the folder and the file as needed. Never throws: a note that
// cannot be written is dropped and the reason returned; none when it was saved.
[[nodiscard]] std::optional<std::string> append(const std::filesystem::path& memoryDirectory, Date at,
                                                std::string_view note) noexcept;

// The last `count` non-empty lines, oldest first; none when the file is missing or unreadable.
std::vector<std::string> lastLines(const std::filesystem::path& memoryDirectory,
                                   std::size_t count = shownLines);

} // namespace MemoryNotes

} // namespace kestrune
