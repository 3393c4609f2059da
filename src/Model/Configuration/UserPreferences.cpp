/*
 * Turns the stored JSON document into two switches and a list of notes, lets them be edited, and
 * renders them as bullets. Both the prompt text and the list lines come from contextBullets, so a
 * new kind of line is added there and then handled in remove and rawValue. Editing changes the
 * value in memory; toJson gives the form to store. The notes are trimmed, non-empty and distinct
 * after construction and addNote, but the field is public, so code that writes to it directly must
 * keep that rule itself.
 */
#include "Model/Configuration/UserPreferences.hpp"
#include "Model/Records/JsonFields.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

namespace {

using Bullet = UserPreferences::ContextBullet;

constexpr std::string_view productStandardText = "UI must be polished and true to the Linux desktop (glass "
                                                 "panels, clean column splits, no crushed icons). "
                                                 "This is not optional.";
constexpr std::string_view noWarningsText =
    "No compiler/linter warnings — fix issues you introduce; don’t leave yellow warnings.";
constexpr std::string_view planApprovalText =
    "Plan approval is session-parked and re-openable — not a disposable global modal.";
// Ends in a line feed, so promptBlock can put its first bullet straight after it.
constexpr std::string_view promptBlockOpening = "<user_preferences>\nThe user set these preferences in "
                                                "Kestrune (Context → Preferences). Follow them unless "
                                                "they contradict a later explicit instruction:\n";

// Absent and null read as on; any other non-boolean spoils the whole document.
bool switchValue(const Json& document, std::string_view key) {
    return optionalBool(document, key).value_or(true);
}

// The notes come back as found when they are a list; the UserPreferences constructor normalises
// them. A missing key or a value of another type gives no notes without failing the document.
std::vector<std::string> notesValue(const Json& document) {
    auto found = document.find("notes");
    if (found == document.end())
        return {};
    if (found->is_array()) {
        std::vector<std::string> notes;
        for (const Json& element : *found) {
            // One element that is not a string discards the whole list: ["a", 3] gives no notes,
            // not "a" alone.
            if (!element.is_string())
                return {};
            notes.push_back(element.get<std::string>());
        }
        return notes;
    }
    // A plain string is the older form of the field, one note per line.
    if (found->is_string())
        return UserPreferences::parseLegacyNotes(found->get_ref<const std::string&>());
    return {};
}

} // namespace

std::string_view rawValue(Bullet::Kind kind) {
    switch (kind) {
    case Bullet::Kind::productStandard:
        return "productStandard";
    case Bullet::Kind::preferenceToggle:
        return "preferenceToggle";
    case Bullet::Kind::userNote:
        return "userNote";
    }
    return "userNote";
}

// Every key but noWarnings gets the second name, so a third key would need a case of its own.
std::string_view rawValue(Bullet::ToggleKey key) {
    return key == Bullet::ToggleKey::noWarnings ? "noWarnings" : "planApprovalInSession";
}

// A note "Use tabs" gives "userNote|Use tabs". The kind in front keeps a note that repeats a
// toggle's text apart from that toggle.
std::string Bullet::id() const {
    return std::string(rawValue(kind)) + "|" + text;
}

UserPreferences::UserPreferences(bool noWarnings, bool planApprovalInSession,
                                 const std::vector<std::string>& notes)
    : noWarnings(noWarnings), planApprovalInSession(planApprovalInSession), notes(normalizedNotes(notes)) {}

// The comparison runs on the trimmed text and respects case: {" a ", "", "a", "A"} becomes {"a",
// "A"}. Order is kept, since the position of a note is what removeNoteAt takes.
std::vector<std::string> UserPreferences::normalizedNotes(const std::vector<std::string>& notes) {
    std::vector<std::string> kept;
    for (const auto& note : notes) {
        std::string text = trimmed(note);
        if (!text.empty() && std::find(kept.begin(), kept.end(), text) == kept.end())
            kept.push_back(std::move(text));
    }
    return kept;
}

std::vector<std::string> UserPreferences::parseLegacyNotes(std::string_view text) {
    // Normalising trims each line and drops the empty ones.
    return normalizedNotes(splitLines(text));
}

// The order is fixed: the product standard, the switches that are on, then the notes in their own
// order. The first line does not depend on the preferences, so the list is never empty, even after
// clearAll.
std::vector<Bullet> UserPreferences::contextBullets() const {
    std::vector<Bullet> bullets{
        {Bullet::Kind::productStandard, std::string(productStandardText), std::nullopt}};
    if (noWarnings)
        bullets.push_back(
            {Bullet::Kind::preferenceToggle, std::string(noWarningsText), Bullet::ToggleKey::noWarnings});
    if (planApprovalInSession)
        bullets.push_back({Bullet::Kind::preferenceToggle, std::string(planApprovalText),
                           Bullet::ToggleKey::planApprovalInSession});
    for (const auto& note : notes)
        bullets.push_back({Bullet::Kind::userNote, note, std::nullopt});
    return bullets;
}

std::string UserPreferences::promptBlock() const {
    std::string block(promptBlockOpening);
    bool first = true;
    for (const auto& bullet : contextBullets()) {
        if (!first)
            block += '\n';
        first = false;
        block += "- " + bullet.text;
    }
    return block + "\n</user_preferences>";
}

// Applies the same trimming and exact comparison as normalizedNotes, so adding notes one by one
// keeps the list in the form the constructor gives it.
bool UserPreferences::addNote(std::string_view text) {
    std::string note = trimmed(text);
    if (note.empty() || std::find(notes.begin(), notes.end(), note) != notes.end())
        return false;
    notes.push_back(std::move(note));
    return true;
}

// The text is not trimmed here, so " a " does not remove "a". It is copied before the erase,
// because a view into one of the notes could change while the strings are shifted.
void UserPreferences::removeNote(std::string_view text) {
    std::erase(notes, std::string(text));
}

// The index counts within notes, not within contextBullets: with both switches on, note 0 is
// bullet 3.
void UserPreferences::removeNoteAt(std::ptrdiff_t index) {
    if (index >= 0 && index < static_cast<std::ptrdiff_t>(notes.size()))
        notes.erase(notes.begin() + index);
}

// The product standard stays, as contextBullets adds it regardless of the fields. A toggle bullet
// without a key matches neither comparison and changes nothing.
void UserPreferences::remove(const Bullet& bullet) {
    switch (bullet.kind) {
    case Bullet::Kind::productStandard:
        return;
    case Bullet::Kind::preferenceToggle:
        if (bullet.toggleKey == Bullet::ToggleKey::noWarnings)
            noWarnings = false;
        else if (bullet.toggleKey == Bullet::ToggleKey::planApprovalInSession)
            planApprovalInSession = false;
        return;
    case Bullet::Kind::userNote:
        removeNote(bullet.text);
        return;
    }
}

void UserPreferences::clearNotes() {
    notes.clear();
}

// Differs from defaults(), where both switches are on.
void UserPreferences::clearAll() {
    noWarnings = false;
    planApprovalInSession = false;
    notes.clear();
}

Json UserPreferences::toJson() const {
    return Json{
        {"noWarnings", noWarnings}, {"planApprovalInSession", planApprovalInSession}, {"notes", notes}};
}

// The object check comes first, so that an array or a string is refused instead of passing for a
// document whose keys are all absent. An empty object is accepted and gives both switches on and
// no notes.
UserPreferences UserPreferences::fromJson(const Json& document) {
    requireObject(document, "UserPreferences");
    return UserPreferences(switchValue(document, "noWarnings"),
                           switchValue(document, "planApprovalInSession"), notesValue(document));
}

} // namespace kestrune
