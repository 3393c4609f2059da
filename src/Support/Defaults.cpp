/*
 * Stores JSON values by key, either in memory alone or backed by one file. The typed getters go
 * through the virtual value(), so they work with both stores. In the file store, set and remove
 * alter the values under the mutex and raise a version number, which wakes the writer thread. That
 * thread encodes a snapshot, writes it with the mutex released, then records the version it
 * handled, which is what flush waits for.
 */
#include "Support/Defaults.hpp"

#include "Support/Log.hpp"

#include <cstdlib>

namespace kestrune {

bool Defaults::boolValue(const std::string& key, bool fallback) const {
    auto stored = value(key);
    // A stored value of another type, such as the string "true" or the number 1, gives the
    // fallback rather than being converted.
    return stored && stored->is_boolean() ? stored->get<bool>() : fallback;
}

std::optional<std::string> Defaults::stringValue(const std::string& key) const {
    auto stored = value(key);
    if (stored && stored->is_string())
        return stored->get<std::string>();
    return std::nullopt;
}

namespace {

void requireStorable(const std::string& key, const Json& value) {
    if (!isFiniteJson(value))
        throw JsonEncodeError("The default \"" + key + "\" cannot hold NaN or infinity");
}

} // namespace

std::optional<Json> MemoryDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void MemoryDefaults::set(const std::string& key, Json value) {
    requireStorable(key, value);
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

void MemoryDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

FileDefaults::FileDefaults(fs::path file)
    : file_(std::move(file)), writer_([this](std::stop_token stop) { writeChanges(stop); }) {
    // The writer thread may already be running, so loading takes the mutex. Both versions are
    // still 0, so nothing is written until the first change.
    std::lock_guard lock(mutex_);
    try {
        auto text = readFileIfExists(file_);
        if (!text)
            return;
        auto parsed = parseJson(*text);
        if (parsed && parsed->is_object()) {
            values_ = std::move(*parsed);
            return;
        }
        // Keep the user's file aside rather than overwriting it on the next change.
        fs::path aside = file_;
        aside += ".unreadable";
        fs::rename(file_, aside);
        logError("defaults file was unreadable and was moved to " + aside.string(), "defaults");
    } catch (const std::exception& error) {
        // Also reached when the rename fails. Changes then stay in memory only, so the file that
        // could not be read is not overwritten.
        writable_ = false;
        logError(std::string("cannot read defaults: ") + error.what(), "defaults");
    }
}

fs::path FileDefaults::standardLocation() {
    // Relative values are invalid by the XDG rules and are ignored.
    auto config = environmentValue("XDG_CONFIG_HOME");
    // front() is valid here because environmentValue turns an empty variable into nullopt.
    fs::path root = config && config->front() == '/' ? fs::path(*config) : userHomeDirectory() / ".config";
    return root / "Kestrune" / "defaults.json";
}

std::optional<Json> FileDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return *it;
}

void FileDefaults::set(const std::string& key, Json value) {
    requireStorable(key, value);
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    changed();
}

void FileDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    changed();
}

void FileDefaults::flush() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return writtenVersion_ == version_; });
}

// Called with the mutex held.
void FileDefaults::changed() {
    ++version_;
    wake_.notify_one();
}

// Writes the newest values whenever they changed; on stop, writes what is pending and ends.
void FileDefaults::writeChanges(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // After a stop request the wait returns the predicate's result: true while a change is
    // pending, which gives one more pass, then false.
    while (wake_.wait(lock, stop, [this] { return writtenVersion_ != version_; })) {
        // Taken under the same lock as the text, so the two match. If changes raise the version
        // from 4 to 7 while 4 is being written, the next pass writes 7 directly.
        const std::uint64_t version = version_;
        std::optional<std::string> text;
        if (writable_) {
            text = encodeJsonPretty(values_);
        }
        lock.unlock();
        if (text) {
            try {
                writeFileAtomically(file_, *text);
            } catch (const std::exception& error) {
                logError(std::string("cannot write defaults: ") + error.what(), "defaults");
            }
        }
        lock.lock();
        // Moves on even when the write failed or was skipped; otherwise flush would never return
        // and this loop would retry without pause.
        writtenVersion_ = version;
        written_.notify_all();
    }
}

} // namespace kestrune
