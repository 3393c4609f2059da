/*
 * Converts preferences between the model's std::string notes and Qt's string list, in both
 * directions, keeping the order of the notes.
 */
#include "App/UserPreferencesValue.hpp"

namespace kestrune {

UserPreferencesValue UserPreferencesValue::from(const UserPreferences& preferences) {
    UserPreferencesValue value;
    value.noWarnings = preferences.noWarnings;
    value.planApprovalInSession = preferences.planApprovalInSession;
    for (const auto& note : preferences.notes) {
        value.notes.append(QString::fromStdString(note));
    }
    return value;
}

UserPreferences UserPreferencesValue::toPreferences() const {
    std::vector<std::string> noteTexts;
    // QStringList counts with a signed type, the vector with an unsigned one, hence the cast.
    noteTexts.reserve(static_cast<std::size_t>(notes.size()));
    for (const auto& note : notes) {
        noteTexts.push_back(note.toStdString());
    }
    return UserPreferences(noWarnings, planApprovalInSession, noteTexts);
}

} // namespace kestrune
