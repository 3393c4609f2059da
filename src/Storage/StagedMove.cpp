/*
 * Moves a file or folder by copying it, in steps that a later run can pick up after a crash. The
 * source is first renamed into a leftover folder beside it, which already holds a record of both
 * paths, then copied to the destination, and the leftover is deleted last. finishInterruptedMove
 * reads how far a move got from what the leftover still holds.
 */
#include "Storage/StagedMove.hpp"

#include "Storage/StagedCopy.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace kestrune::StagedMove {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view leftoverPrefix = ".kestrune-move-";
constexpr std::string_view itemName = "item";
constexpr std::string_view recordName = "move.json";

struct Record {
    fs::path source;
    fs::path destination;
};

// Absolute and without a trailing separator, so the parent is the folder the entry sits in.
fs::path plainPath(const fs::path& path) {
    // "/w/a/../b/" normalizes to "/w/b/", which has no file name, so its parent "/w/b" is used.
    // Otherwise parent_path would name the entry itself.
    fs::path plain = fs::absolute(path).lexically_normal();
    return plain.has_filename() ? plain : plain.parent_path();
}

std::optional<Record> readRecord(const fs::path& file) {
    try {
        auto text = readFileIfExists(file);
        auto json = text ? parseJson(*text) : std::nullopt;
        auto source = json ? jsonOptionalString(*json, "source") : std::nullopt;
        auto destination = json ? jsonOptionalString(*json, "destination") : std::nullopt;
        if (!source || !destination)
            return std::nullopt;
        return Record{*source, *destination};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isPresent(const fs::path& path) {
    std::error_code ignored;
    // A link counts as present even when what it points to is gone.
    return fs::exists(fs::symlink_status(path, ignored));
}

// The item first and the record last, so a leftover that still has an item always has its record.
void removeLeftover(const fs::path& leftover) {
    // Removing everything at once could delete the record first, and finishInterruptedMove leaves
    // an item without a readable record where it is.
    fs::remove_all(leftover / itemName);
    fs::remove_all(leftover);
}

} // namespace

void moveByCopying(const fs::path& source, const fs::path& destination) {
    fs::path from = plainPath(source);
    fs::path leftover = from.parent_path() / (std::string(leftoverPrefix) + makeLowercaseUuid());
    fs::create_directory(leftover);
    try {
        Json record{{"source", from.string()}, {"destination", plainPath(destination).string()}};
        // The record must be in place before the item arrives, or a crash between the two would
        // leave an item of unknown origin.
        writeFileAtomically(leftover / recordName, encodeJsonLine(record));
        fs::rename(from, leftover / itemName);
    } catch (...) {
        std::error_code ignored;
        // The item has not been moved in at this point, so only the record is lost.
        fs::remove_all(leftover, ignored);
        throw;
    }
    try {
        copyIntoPlace(leftover / itemName, destination, fs::copy_options::copy_symlinks);
    } catch (...) {
        std::error_code undo;
        // The leftover is deleted only if the item got back to its source. Otherwise it stays,
        // record included, for finishInterruptedMove.
        fs::rename(leftover / itemName, from, undo);
        if (!undo)
            fs::remove_all(leftover, undo);
        throw;
    }
    removeLeftover(leftover);
}

bool isInterruptedMoveName(std::string_view name) {
    return name.starts_with(leftoverPrefix);
}

void finishInterruptedMove(const fs::path& leftover, const fs::path& discarded) {
    std::error_code ignored;
    fs::path item = leftover / itemName;
    // Without an item the move stopped before the source was taken or after the item was removed,
    // so only the record can be left.
    if (!isPresent(item)) {
        fs::remove_all(leftover, ignored);
        return;
    }
    auto record = readRecord(leftover / recordName);
    if (!record)
        return;
    // An item whose destination lies within `discarded` is not copied, but deleted with the
    // leftover.
    bool wanted = !isWithin(record->destination.lexically_normal(), discarded.lexically_normal());
    if (wanted && !isPresent(record->destination)) {
        try {
            fs::create_directories(record->destination.parent_path());
            copyIntoPlace(item, record->destination, fs::copy_options::copy_symlinks);
        } catch (const std::exception&) {
            // The destination cannot take it now: the item goes back where it came from, if that is free.
            if (isPresent(record->source))
                return;
            std::error_code undo;
            fs::rename(item, record->source, undo);
            if (undo)
                return;
        }
    }
    try {
        // What cannot be removed now stays for a later call.
        removeLeftover(leftover);
    } catch (const std::exception&) {
    }
}

bool isWithin(const fs::path& inner, const fs::path& outer) {
    // Compares whole path elements, so "/a/bc" is not within "/a/b", while "/a/b" is within
    // itself. `outer` must not end in a separator, whose empty last element would match no name.
    auto [outerEnd, innerEnd] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outerEnd == outer.end();
}

} // namespace kestrune::StagedMove
