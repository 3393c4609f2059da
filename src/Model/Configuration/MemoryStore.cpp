/*
 * Walks the memory folder anew for a search, reading its .md files and keeping those whose text
 * holds the query, whatever the letter case. A second method reads the one memory file. Both hold
 * the same mutex, so on one store a search and a read wait for each other.
 */
#include "Model/Configuration/MemoryStore.hpp"
#include "Model/Configuration/UserFiles.hpp"
#include "Model/Configuration/UserPreferencesStore.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Text.hpp"

#include <filesystem>

namespace kestrune {

namespace {

constexpr std::size_t snippetCharacters = 800;

} // namespace

MemoryStore::MemoryStore(ZoriPaths paths) : paths_(std::move(paths)) {}

std::vector<std::string> MemoryStore::search(const std::string& query, long long limit) {
    std::lock_guard lock(mutex_);
    const std::string needle = lowercased(query);
    std::vector<std::string> results;
    std::error_code error;
    // Given an error code, the iterator does not throw when the folder is missing: `error` is set,
    // the loop is skipped and the result stays empty.
    std::filesystem::recursive_directory_iterator it(
        paths_.memoryDirectory(), std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto& entry = *it;
        if (entry.path().extension() != ".md")
            continue;
        std::optional<std::string> text = readUserTextFile(entry.path());
        if (!text)
            continue;
        if (!needle.empty() && lowercased(*text).find(needle) == std::string::npos)
            continue;
        results.push_back(entry.path().string() + "\n" + graphemePrefix(*text, snippetCharacters));
        // The signed cast keeps a negative limit from comparing as a huge unsigned number, which
        // would let the walk run to its end.
        if (static_cast<long long>(results.size()) >= limit)
            break;
    }
    return results;
}

std::string MemoryStore::readMemoryFile() {
    std::lock_guard lock(mutex_);
    return readUserTextFile(UserPreferencesStore::memoryFileURL(paths_)).value_or("");
}

} // namespace kestrune
