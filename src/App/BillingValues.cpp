/*
 * Turns the optional balance record into what QML can show. A missing balance, or a missing field
 * in one, becomes an empty string, -1 or a null date, so callers never meet an optional.
 */
#include "App/BillingValues.hpp"

namespace kestrune {

namespace {

QString text(const std::optional<std::string>& value) {
    return QString::fromStdString(value.value_or(""));
}

} // namespace

QString CreditBalanceValue::periodEndDisplay() const {
    return balance_ ? text(balance_->periodEndDisplay) : QString();
}
// A missing balance and a balance without a cap both give -1, while a stored cap of 0 stays 0.
qint64 CreditBalanceValue::onDemandCapCents() const {
    return balance_ ? balance_->onDemandCapCents.value_or(-1) : -1;
}
qint64 CreditBalanceValue::onDemandUsedCents() const {
    return balance_ ? balance_->onDemandUsedCents.value_or(-1) : -1;
}
qint64 CreditBalanceValue::prepaidBalanceCents() const {
    return balance_ ? balance_->prepaidBalanceCents.value_or(-1) : -1;
}
QString CreditBalanceValue::subscriptionTier() const {
    return balance_ ? text(balance_->subscriptionTier) : QString();
}
QString CreditBalanceValue::limitLabel() const {
    return balance_ ? QString::fromStdString(balance_->limitLabel()) : QString();
}
QString CreditBalanceValue::usageLine() const {
    return balance_ ? QString::fromStdString(balance_->usageLine()) : QString();
}
QString CreditBalanceValue::barSeverity() const {
    return balance_ ? QString::fromUtf8(rawValue(balance_->barSeverity())) : QString();
}
QDateTime CreditBalanceValue::fetchedAt() const {
    if (!balance_) {
        return {};
    }
    // The count is passed on unconverted as milliseconds, so `fetchedAt` has to tick in
    // milliseconds.
    return QDateTime::fromMSecsSinceEpoch(balance_->fetchedAt.time_since_epoch().count(), Qt::UTC);
}

} // namespace kestrune
