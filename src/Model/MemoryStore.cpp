/*
 * Searches a directory tree of Markdown notes for a piece of text and reads the separate memory
 * file. Both operations take the same mutex, so they never overlap on one store. File errors are
 * not passed on: an unreadable note is skipped and an unreadable memory file reads as empty.
 */
#include "Model/MemoryStore.hpp"
#include "Model/UserPreferencesStore.hpp"
#include "Model/ZoriPaths.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"

#include <filesystem>

namespace kestrune {

namespace {

constexpr std::size_t snippetCharacters = 800;

// Only regular files are read: a FIFO or device named like a note would block or never end.
std::optional<std::string> readNote(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error))
        return std::nullopt;
    try {
        auto text = readFileIfExists(entry.path());
        if (!text)
            return std::nullopt;
        // A bad byte spoils only itself, not the whole note.
        return sanitizeUtf8(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

MemoryStore& MemoryStore::shared() {
    static MemoryStore store;
    return store;
}

std::vector<std::string> MemoryStore::search(const std::string& query, long long limit) {
    std::lock_guard lock(mutex_);
    const std::string needle = lowercased(query);
    std::vector<std::string> results;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        ZoriPaths::memoryDirectory(), std::filesystem::directory_options::skip_permission_denied, error);
    // The error_code overloads keep iteration from throwing on file system errors; a failed step
    // ends the walk, and the matches found so far are returned.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto& entry = *it;
        if (entry.path().extension() != ".md")
            continue;
        std::optional<std::string> text = readNote(entry);
        if (!text)
            continue;
        // Both sides are lowercased, so case does not matter. An empty query matches every
        // readable note.
        if (!needle.empty() && lowercased(*text).find(needle) == std::string::npos)
            continue;
        // Each result is the path, a newline, then the start of the note, which need not contain
        // the match.
        results.push_back(entry.path().string() + "\n" + graphemePrefix(*text, snippetCharacters));
        if (static_cast<long long>(results.size()) >= limit)
            break;
    }
    return results;
}

std::string MemoryStore::readMemoryFile() {
    std::lock_guard lock(mutex_);
    try {
        return sanitizeUtf8(readFileIfExists(UserPreferencesStore::memoryFileURL()).value_or(""));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace kestrune
