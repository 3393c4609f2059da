#pragma once

#include "Accounts/AuthCredentials.hpp"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The signed-in account as the interface shows it; texts are empty and `expiresAt` invalid when
// unknown.
class AccountValue {
    Q_GADGET
    QML_VALUE_TYPE(account)
    Q_PROPERTY(bool isSignedIn MEMBER isSignedIn)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString source MEMBER source)
    Q_PROPERTY(QDateTime expiresAt MEMBER expiresAt)

  public:
    bool isSignedIn = false;
    QString email;
    QString userId;
    QString source;
    QDateTime expiresAt;

    static AccountValue from(const AccountSnapshot& account);
    bool operator==(const AccountValue&) const = default;
};

} // namespace kestrune
