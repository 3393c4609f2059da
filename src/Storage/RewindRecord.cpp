/*
 * Turns rewind records and written-file identities into JSON files and back. The readers pass a
 * file's text through parseJson to helpers that throw on a missing or mistyped key, and catch that
 * throw, so a caller gets a complete value or none. The writers stage an atomic write in the
 * rewind folder and drop failures, so a caller learns of one only by reading back.
 */
#include "Storage/RewindRecord.hpp"

#include "Support/Files.hpp"
#include "Support/Json.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The key's value; throws when it is absent or holds another kind.
template <typename Value> Value requiredField(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end())
        throw std::invalid_argument(std::string("missing ") + key);
    return found->get<Value>();
}

RewindPlace placeFromJson(const Json& json) {
    return {requiredField<std::string>(json, "file"),
            {requiredField<std::string>(json, "folder"),
             static_cast<dev_t>(requiredField<std::uint64_t>(json, "folderDevice")),
             static_cast<ino_t>(requiredField<std::uint64_t>(json, "folderInode"))}};
}

// Device and inode are stored as 64-bit unsigned numbers, since the width of dev_t and ino_t
// differs between platforms; placeFromJson casts them back. The keys must match the ones it asks
// for, or a record with places becomes unreadable.
Json placeToJson(const RewindPlace& place) {
    return {{"file", place.file},
            {"folder", place.folder.path.string()},
            {"folderDevice", static_cast<std::uint64_t>(place.folder.device)},
            {"folderInode", static_cast<std::uint64_t>(place.folder.inode)}};
}

WrittenFile writtenFromJson(const Json& json) {
    return {requiredField<std::uint64_t>(json, "device"), requiredField<std::uint64_t>(json, "inode"),
            requiredField<std::int64_t>(json, "size"), requiredField<std::int64_t>(json, "modifiedNs")};
}

Json writtenToJson(const WrittenFile& file) {
    return {{"device", file.device},
            {"inode", file.inode},
            {"size", file.size},
            {"modifiedNs", file.modifiedNanoseconds}};
}

std::map<std::string, RewindPlace> placesFromJson(const Json& object) {
    std::map<std::string, RewindPlace> places;
    // A record without the key is valid and gives an empty map, but a malformed entry throws,
    // which makes readRewindRecord refuse the whole record, paths included.
    const auto found = object.find("places");
    if (found == object.end())
        return places;
    if (!found->is_object())
        throw std::invalid_argument("places is no object");
    for (const auto& [path, entry] : found->items()) {
        if (!entry.is_object())
            throw std::invalid_argument("a place is no object");
        places.emplace(path, placeFromJson(entry));
    }
    return places;
}

} // namespace

// The seconds are cast before the multiplication so that it runs in 64 bits: 2 seconds and 5
// nanoseconds give 2000000005.
WrittenFile WrittenFile::of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<RewindRecord> readRewindRecord(const fs::path& file) {
    try {
        const std::optional<std::string> text = readFileIfExists(file);
        if (!text)
            return std::nullopt;
        const std::optional<Json> json = parseJson(*text);
        if (!json || !json->is_object())
            return std::nullopt;
        const Json& object = *json;
        const auto index = object.find("promptIndex");
        const auto createdAt = object.find("createdAt");
        // The kind is checked before get, which would cut a promptIndex of 2.5 to 2. createdAt may
        // be whole or fractional, as it is held as a double.
        if (index == object.end() || !index->is_number_integer() || createdAt == object.end() ||
            !createdAt->is_number())
            return std::nullopt;
        RewindRecord record{index->get<std::int64_t>(), createdAt->get<double>(),
                            requiredField<std::string>(object, "userPreview"),
                            requiredField<std::vector<std::string>>(object, "paths"), placesFromJson(object)};
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void writeRewindRecord(const fs::path& rewind, const fs::path& file, const RewindRecord& record) {
    try {
        Json json{{"promptIndex", record.promptIndex},
                  {"createdAt", record.createdAt},
                  {"userPreview", record.userPreview},
                  {"paths", record.paths}};
        // placesFromJson reads a missing key as an empty map, so leaving it out loses nothing.
        if (!record.places.empty()) {
            Json& places = json["places"] = Json::object();
            for (const auto& [path, place] : record.places)
                places[path] = placeToJson(place);
        }
        writeFileAtomically(file, encodeJsonLine(json), rewind);
    } catch (const std::exception&) {
        // Dropped, as the record's readers expect.
    }
}

std::optional<WrittenFile> readWrittenFile(const fs::path& file) {
    try {
        const std::optional<std::string> text = readFileIfExists(file);
        const std::optional<Json> json = text ? parseJson(*text) : std::nullopt;
        if (!json || !json->is_object())
            return std::nullopt;
        return writtenFromJson(*json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void writeWrittenFile(const fs::path& rewind, const fs::path& file, const WrittenFile& written) {
    try {
        fs::create_directories(file.parent_path());
        writeFileAtomically(file, encodeJsonLine(writtenToJson(written)), rewind);
    } catch (const std::exception&) {
        // An identity from an earlier write must not stay behind, as it may no longer describe the
        // file. With none, a restore that knows the place leaves a file the prompt made where it
        // is. The error_code overload keeps a failed removal from throwing out of the handler.
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

} // namespace kestrune
