#pragma once

#include "Support/Json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The user's standing preferences for the agent: two switches and free-text notes.
struct UserPreferences {
    // One line of the Preferences list.
    struct ContextBullet {
        enum class Kind { productStandard, preferenceToggle, userNote };
        enum class ToggleKey { noWarnings, planApprovalInSession };

        Kind kind = Kind::userNote;
        std::string text;
        std::optional<ToggleKey> toggleKey;

        // The kind's raw value, "|", then the text.
        std::string id() const;
        bool operator==(const ContextBullet&) const = default;
    };

    bool noWarnings = true;
    bool planApprovalInSession = true;
    // Kept normalised by construction, decoding and the editing operations.
    std::vector<std::string> notes;

    UserPreferences() = default;
    UserPreferences(bool noWarnings, bool planApprovalInSession, const std::vector<std::string>& notes);

    static UserPreferences defaults() { return {}; }

    // Trimmed, without empty notes, first occurrence of each text kept.
    static std::vector<std::string> normalizedNotes(const std::vector<std::string>& notes);
    // One note per line of the text.
    static std::vector<std::string> parseLegacyNotes(std::string_view text);

    std::vector<ContextBullet> contextBullets() const;
    // The tagged block added to every system prompt.
    std::string promptBlock() const;

    // False when the trimmed text is empty or already a note.
    bool addNote(std::string_view text);
    // Removes every note exactly equal to the text.
    void removeNote(std::string_view text);
    // Out-of-range positions change nothing.
    void removeNoteAt(std::ptrdiff_t index);
    // Removing a line of the Preferences list: a toggle line switches its toggle off.
    void remove(const ContextBullet& bullet);
    void clearNotes();
    void clearAll();

    // The preferences.json form. fromJson throws DecodeError for a document it cannot take.
    Json toJson() const;
    static UserPreferences fromJson(const Json& document);

    bool operator==(const UserPreferences&) const = default;
};

std::string_view rawValue(UserPreferences::ContextBullet::Kind kind);
std::string_view rawValue(UserPreferences::ContextBullet::ToggleKey key);

} // namespace kestrune
