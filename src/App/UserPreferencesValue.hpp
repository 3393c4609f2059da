/*
 * Wraps two flags and a list of notes as a Qt value type, so QML works on a copy and the model
 * changes only through what toPreferences() returns.
 */
#pragma once

#include "Model/Configuration/UserPreferences.hpp"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The user's saved preferences as the interface reads and assigns them.
class UserPreferencesValue {
    Q_GADGET
    QML_VALUE_TYPE(userPreferences)
    Q_PROPERTY(bool noWarnings MEMBER noWarnings)
    Q_PROPERTY(bool planApprovalInSession MEMBER planApprovalInSession)
    Q_PROPERTY(QStringList notes MEMBER notes)

  public:
    bool noWarnings = true;
    bool planApprovalInSession = true;
    QStringList notes;

    static UserPreferencesValue from(const UserPreferences& preferences);
    UserPreferences toPreferences() const;

    // Compares the notes in order, so the same notes rearranged count as different.
    bool operator==(const UserPreferencesValue&) const = default;
};

} // namespace kestrune
