/*
 * Copies an account snapshot into the value QML reads, leaving the defaults where the snapshot has
 * nothing.
 */
#include "App/AccountValue.hpp"

namespace kestrune {

AccountValue AccountValue::from(const AccountSnapshot& account) {
    AccountValue value;
    value.isSignedIn = account.isSignedIn;
    value.email = QString::fromStdString(account.email.value_or(""));
    value.userId = QString::fromStdString(account.userId.value_or(""));
    if (account.source) {
        value.source = QString::fromUtf8(rawValue(*account.source));
    }
    if (account.expiresAt) {
        // The raw tick count is passed as milliseconds, so the snapshot's date must count in them:
        // 1000 is one second past 1970 UTC.
        value.expiresAt =
            QDateTime::fromMSecsSinceEpoch(account.expiresAt->time_since_epoch().count(), Qt::UTC);
    }
    return value;
}

} // namespace kestrune
