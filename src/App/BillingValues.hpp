/*
 * Wraps the account's billing records as value types that QML reads through properties. Each type
 * holds one optional record, given at construction and never changed by a member, which is why the
 * properties can be constant: news from the service arrives as a new value replacing the old one.
 * The getters flatten absence to false, 0, -1 or an empty text, and C++ callers get the untouched
 * optional back through `balance()` or `rule()`.
 */
#pragma once

#include "Accounts/CreditBalance.hpp"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

// The account's credits as the window shows them; `present` false while none are known. Amounts are
// whole cents, -1 when the service gave none.
class CreditBalanceValue {
    Q_GADGET
    QML_VALUE_TYPE(creditBalance)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(double usagePct READ usagePct CONSTANT)
    Q_PROPERTY(double effectiveUsagePct READ effectiveUsagePct CONSTANT)
    Q_PROPERTY(QString periodEndDisplay READ periodEndDisplay CONSTANT)
    Q_PROPERTY(bool payAsYouGo READ payAsYouGo CONSTANT)
    Q_PROPERTY(qint64 onDemandCapCents READ onDemandCapCents CONSTANT)
    Q_PROPERTY(qint64 onDemandUsedCents READ onDemandUsedCents CONSTANT)
    Q_PROPERTY(qint64 prepaidBalanceCents READ prepaidBalanceCents CONSTANT)
    Q_PROPERTY(QString subscriptionTier READ subscriptionTier CONSTANT)
    Q_PROPERTY(QString limitLabel READ limitLabel CONSTANT)
    Q_PROPERTY(QString usageLine READ usageLine CONSTANT)
    // "ok", "warning" or "critical".
    Q_PROPERTY(QString barSeverity READ barSeverity CONSTANT)
    Q_PROPERTY(QDateTime fetchedAt READ fetchedAt CONSTANT)

  public:
    CreditBalanceValue() = default;
    explicit CreditBalanceValue(std::optional<CreditBalance> balance) : balance_(std::move(balance)) {}

    bool present() const { return balance_.has_value(); }
    // Without a balance this is 0, the same as an unused allowance: only `present` tells the two
    // apart.
    double usagePct() const { return balance_ ? balance_->usagePct : 0; }
    double effectiveUsagePct() const { return balance_ ? balance_->effectiveUsagePct : 0; }
    QString periodEndDisplay() const;
    bool payAsYouGo() const { return balance_ && balance_->payAsYouGo; }
    qint64 onDemandCapCents() const;
    qint64 onDemandUsedCents() const;
    qint64 prepaidBalanceCents() const;
    QString subscriptionTier() const;
    QString limitLabel() const;
    QString usageLine() const;
    QString barSeverity() const;
    QDateTime fetchedAt() const;

    const std::optional<CreditBalance>& balance() const { return balance_; }
    // Compares the whole record, so a balance that differs in `fetchedAt` alone can make two
    // values unequal; two empty values are equal.
    bool operator==(const CreditBalanceValue&) const = default;

  private:
    std::optional<CreditBalance> balance_;
};

// The automatic top-up rule; `present` false while none is known.
class AutoTopupValue {
    Q_GADGET
    QML_VALUE_TYPE(autoTopup)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(bool enabled READ enabled CONSTANT)
    Q_PROPERTY(qint64 topupAmountCents READ topupAmountCents CONSTANT)
    Q_PROPERTY(qint64 maxAmountCents READ maxAmountCents CONSTANT)

  public:
    AutoTopupValue() = default;
    explicit AutoTopupValue(std::optional<AutoTopupInfo> rule) : rule_(std::move(rule)) {}

    bool present() const { return rule_.has_value(); }
    // False both for a rule that is switched off and for no rule at all.
    bool enabled() const { return rule_ && rule_->enabled; }
    // An amount of -1 means no rule, or a rule without this amount; it must not be formatted as
    // money.
    qint64 topupAmountCents() const { return rule_ ? rule_->topupAmountCents.value_or(-1) : -1; }
    qint64 maxAmountCents() const { return rule_ ? rule_->maxAmountCents.value_or(-1) : -1; }

    const std::optional<AutoTopupInfo>& rule() const { return rule_; }
    bool operator==(const AutoTopupValue&) const = default;

  private:
    std::optional<AutoTopupInfo> rule_;
};

} // namespace kestrune
