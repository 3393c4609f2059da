/*
 * Writes and reads the notes file one line at a time. `append` formats through `line` and adds to
 * the end, while `lastLines` returns the raw JSON lines without parsing them.
 */
#include "Engine/Commands/MemoryNotes.hpp"

#include "Model/Configuration/UserFiles.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/Text.hpp"

#include <chrono>

namespace kestrune {

std::string MemoryNotes::line(Date at, std::string_view note) {
    // Rounds down, so half a second before 1970 gives -1, not 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
    // Assembled by hand to fix the key order; only the note needs escaping.
    return "{\"ts\":" + std::to_string(seconds) + ",\"note\":" + encodeJsonLine(Json(std::string(note))) +
           "}";
}

std::optional<std::string> MemoryNotes::append(const std::filesystem::path& memoryDirectory, Date at,
                                               std::string_view note) noexcept {
    try {
        // Formatting happens inside the `try` too, so its failures are also returned as a reason.
        appendLine(memoryDirectory / fileName, line(at, note));
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown error");
    }
}

std::vector<std::string> MemoryNotes::lastLines(const std::filesystem::path& memoryDirectory,
                                                std::size_t count) {
    const std::optional<std::string> text = readUserTextFile(memoryDirectory / fileName);
    if (!text)
        return {};
    std::vector<std::string> lines;
    for (std::string_view piece : splitDroppingEmpty(*text, '\n'))
        lines.emplace_back(piece);
    // With 25 lines and a count of 20, the first 5 go. The test keeps the subtraction from
    // reaching before the beginning.
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

} // namespace kestrune
