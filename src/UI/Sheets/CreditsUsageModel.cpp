/*
 * Turns the app model's credit balance into the text, colours, bar width and detail rows of the
 * credits sheet. The figures are not cached: getters take the current balance when asked, and one
 * changed signal makes the view read them again. The account's e-mail, source and last error are
 * kept here instead. A reload replaces those three together, once the billing refresh has called
 * back and the credentials have been read. Without a balance the figures fall back to empty text
 * and a zero bar.
 */
#include "UI/Sheets/CreditsUsageModel.hpp"

#include "Accounts/BillingService.hpp"
#include "App/AppFlow.hpp"
#include "App/AppModel.hpp"
#include "Engine/CoreServices.hpp"

#include <QDateTime>
#include <QDesktopServices>
#include <QLocale>

#include <cmath>
#include <limits>

namespace kestrune {

namespace {

QVariantMap creditsRow(const QString& label, const QString& value) {
    return {{"kind", "row"}, {"label", label}, {"value", value}};
}

// Headings and separators carry empty strings for what they lack, so every row has the same three
// keys and the view can read any of them.
QVariantMap creditsHeading(const QString& label) {
    return {{"kind", "heading"}, {"label", label}, {"value", QString()}};
}

QVariantMap creditsSeparator() {
    return {{"kind", "separator"}, {"label", QString()}, {"value", QString()}};
}

// These texts are also compared in signedInAs, so a label changed here must change there too.
QString sourceLabel(AuthCredentials::Source source) {
    switch (source) {
    case AuthCredentials::Source::session:
        return QStringLiteral("Zori account");
    case AuthCredentials::Source::apiKey:
        return QStringLiteral("API key");
    case AuthCredentials::Source::environment:
        return QStringLiteral("Environment");
    }
    return {};
}

// Two percentages that are both not a number count as equal.
bool samePercent(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

CreditsUsageModel::CreditsUsageModel(QObject* parent)
    : QObject(parent), openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {}

QObject* CreditsUsageModel::app() const {
    return model_.data();
}

// An object that is not an AppModel casts to null and so detaches the sheet, just as null does.
void CreditsUsageModel::setApp(QObject* app) {
    auto* model = qobject_cast<AppModel*>(app);
    if (model == model_) {
        return;
    }
    // The old model may live on, and without this its signals would keep refreshing the sheet.
    if (model_) {
        model_->disconnect(this);
    }
    model_ = model;
    if (model_) {
        for (auto signal : {&AppModel::creditBalanceChanged, &AppModel::autoTopupInfoChanged,
                            &AppModel::usageVisibleChanged}) {
            connect(model_, signal, this, &CreditsUsageModel::changed);
        }
    }
    emit changed();
}

std::optional<CreditBalance> CreditsUsageModel::balance() const {
    return model_ ? model_->creditBalance().balance() : std::nullopt;
}

// The app model needs no check of its own here, because a balance exists only when there is one.
std::optional<CreditWarning> CreditsUsageModel::warning() const {
    const std::optional<CreditBalance> current = balance();
    return current ? current->warning(model_->autoTopupInfo().rule()) : std::nullopt;
}

// --- Rules

QString CreditsUsageModel::integerPercent(double percent) {
    if (std::isnan(percent)) {
        return QStringLiteral("—");
    }
    // 2^63 is the first double beyond the range; -2^63 is its lower end itself.
    constexpr double end = 9223372036854775808.0;
    // Converting a double outside the 64-bit range to an integer is undefined, so both ends are
    // handled before the cast. The upper test is >= because the largest 64-bit integer, 2^63 - 1,
    // has no exact double. Examples: 99.9 gives "99%", -0.5 gives "0%", and 1e19 gives the largest
    // integer.
    std::int64_t whole = 0;
    if (percent >= end) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (percent <= -end) {
        whole = std::numeric_limits<std::int64_t>::min();
    } else {
        whole = static_cast<std::int64_t>(percent);
    }
    return QString::number(whole) + QLatin1Char('%');
}

std::optional<double> CreditsUsageModel::usageFraction(double percent) {
    // A value that is not a number would pass through the clamp unchanged, since its comparisons
    // are all false. Otherwise 42 gives 0.42, 150 gives 1 and -20 gives 0.
    if (std::isnan(percent)) {
        return std::nullopt;
    }
    return std::clamp(percent / 100, 0.0, 1.0);
}

QString CreditsUsageModel::centsText(std::int64_t cents) {
    return QString::fromStdString(formatCents(centsMagnitude(cents)));
}

// --- The usage block

QString CreditsUsageModel::block() const {
    // A balance wins over a running refresh, so figures already shown stay in place while new ones
    // load.
    if (balance()) {
        return QStringLiteral("usage");
    }
    return isRefreshing_ ? QStringLiteral("loading") : QStringLiteral("empty");
}

QString CreditsUsageModel::limitLabel() const {
    const auto current = balance();
    return current ? QString::fromStdString(current->limitLabel()) : QString();
}

QString CreditsUsageModel::percentText() const {
    const auto current = balance();
    return current ? integerPercent(current->usagePct) : QString();
}

QString CreditsUsageModel::usageTone() const {
    const auto current = balance();
    return current ? usageToneOf(*current) : QStringLiteral("secondary");
}

QString CreditsUsageModel::usageToneOf(const CreditBalance& balance) {
    switch (balance.barSeverity()) {
    case CreditBarSeverity::critical:
        return QStringLiteral("red");
    case CreditBarSeverity::warning:
        return QStringLiteral("orange");
    case CreditBarSeverity::ok:
        break;
    }
    return QStringLiteral("secondary");
}

// The test uses the fraction, not the truncated text: at 0.4 percent the text reads "0%", yet the
// bar shows with a fraction of 0.004.
bool CreditsUsageModel::showBar() const {
    const auto current = balance();
    return current && usageFraction(current->usagePct).value_or(0) > 0;
}

double CreditsUsageModel::barFraction() const {
    const auto current = balance();
    return current ? usageFraction(current->usagePct).value_or(0) : 0;
}

QString CreditsUsageModel::periodEnd() const {
    const auto current = balance();
    return current ? QString::fromStdString(current->periodEndDisplay.value_or("")) : QString();
}

QVariantList CreditsUsageModel::detailRows() const {
    const std::optional<CreditBalance> current = balance();
    return current ? detailRowsOf(*current, model_->autoTopupInfo().rule()) : QVariantList();
}

QVariantList CreditsUsageModel::detailRowsOf(const CreditBalance& b,
                                             const std::optional<AutoTopupInfo>& rule) {
    QVariantList rows{creditsHeading(QStringLiteral("Plan allowance")),
                      creditsRow(QStringLiteral("Used"), integerPercent(b.usagePct))};
    // The effective figure gets a row only when it says something new. A plain comparison would
    // add one whenever both are not numbers, as such values never compare equal.
    if (!samePercent(b.effectiveUsagePct, b.usagePct)) {
        rows << creditsRow(QStringLiteral("Effective (incl. on-demand)"),
                           integerPercent(b.effectiveUsagePct));
    }
    if (b.periodEndDisplay) {
        rows << creditsRow(QStringLiteral("Next reset"), QString::fromStdString(*b.periodEndDisplay));
    }
    // A missing and a zero prepaid balance both drop the whole section, the top-up rows included.
    // A negative one keeps it and is shown without its sign.
    if (b.prepaidBalanceCents && *b.prepaidBalanceCents != 0) {
        rows << creditsSeparator() << creditsHeading(QStringLiteral("Prepaid credits"))
             << creditsRow(QStringLiteral("Balance"), centsText(*b.prepaidBalanceCents));
        // A rule that is missing, switched off or has no amount reads as "Disabled"; the monthly
        // maximum appears only below an active top-up.
        if (rule && rule->enabled && rule->topupAmountCents) {
            rows << creditsRow(QStringLiteral("Auto top-up"), centsText(*rule->topupAmountCents));
            if (rule->maxAmountCents) {
                rows << creditsRow(QStringLiteral("Max monthly top-up"), centsText(*rule->maxAmountCents));
            }
        } else {
            rows << creditsRow(QStringLiteral("Auto top-up"), QStringLiteral("Disabled"));
        }
    }
    if (b.payAsYouGo) {
        rows << creditsSeparator() << creditsHeading(QStringLiteral("Pay-as-you-go"))
             << creditsRow(QStringLiteral("On-demand"), centsText(b.onDemandUsedCents.value_or(0)) + " of " +
                                                            centsText(b.onDemandCapCents.value_or(0)));
    }
    if (b.subscriptionTier && !b.subscriptionTier->empty()) {
        rows << creditsSeparator() << creditsHeading(QStringLiteral("Plan"))
             << creditsRow(QStringLiteral("Subscription"), QString::fromStdString(*b.subscriptionTier));
    }
    // Three cases: an unset flag adds no row, while true and false each name their billing model.
    if (b.isUnifiedBillingUser) {
        rows << creditsRow(QStringLiteral("Billing model"), *b.isUnifiedBillingUser
                                                                ? QStringLiteral("Unified credits pool")
                                                                : QStringLiteral("Legacy on-demand"));
    }
    // The tick count is taken as milliseconds since the epoch in UTC, then converted so that the
    // row shows local clock time, without a date.
    const QDateTime fetched =
        QDateTime::fromMSecsSinceEpoch(b.fetchedAt.time_since_epoch().count(), Qt::UTC).toLocalTime();
    rows << creditsRow(QStringLiteral("Last updated"),
                       QLocale().toString(fetched.time(), QLocale::ShortFormat));
    return rows;
}

QString CreditsUsageModel::warningText() const {
    const auto found = warning();
    return found ? QString::fromStdString(found->text) : QString();
}

bool CreditsUsageModel::warningCritical() const {
    const auto found = warning();
    return found && found->critical;
}

QString CreditsUsageModel::emptyText() const {
    return lastError_ ? *lastError_
                      : QStringLiteral("Sign in with a Zori account to see coding credits, or try refresh.");
}

// --- The account card

QString CreditsUsageModel::signedInAs() const {
    // A known e-mail wins whatever the credential's source. Without one, a key from either source
    // gets the key text, and a session or no credential gets the dash.
    if (accountEmail_ && !accountEmail_->isEmpty()) {
        return *accountEmail_;
    }
    if (accountSource_ == QStringLiteral("API key") || accountSource_ == QStringLiteral("Environment")) {
        return QStringLiteral("API key (no personal credit pool)");
    }
    return QStringLiteral("—");
}

// The note also shows when there is no app model.
bool CreditsUsageModel::showNote() const {
    return !(model_ && model_->usageVisible());
}

// An error from a failed refresh stays hidden while a balance is there to show; lastError_ still
// keeps it.
QString CreditsUsageModel::accountError() const {
    return lastError_ && !balance() ? *lastError_ : QString();
}

// --- Actions

void CreditsUsageModel::reload() {
    if (!model_ || isRefreshing_) {
        return;
    }
    // Set before the refresh starts, so a second call made from a changed handler returns at the
    // guard above.
    isRefreshing_ = true;
    emit changed();
    // The callback holds the sheet through a QPointer, because the sheet may be destroyed before
    // the refresh reports back.
    model_->refreshBillingReporting([self = QPointer(this)](std::optional<std::string> lastError) {
        if (!self || !self->model_) {
            return;
        }
        // The coroutine takes its values as parameters, which are copied into its frame. Captures
        // would live in the lambda object, which is gone after this statement while the coroutine
        // may still be suspended.
        [](CreditsUsageModel* self, std::optional<std::string> lastError) -> AppFlow {
            AppModel& model = *self->model_;
            auto read = offMain(model.executors(), self,
                                [auth = model.coreServices().auth()] { return auth->credentials(); });
            const std::optional<AuthCredentials> credentials = co_await read;
            // Cleared first, so that after a sign-out, or for a credential without an e-mail,
            // nothing of the previous account remains.
            self->accountEmail_.reset();
            self->accountSource_.reset();
            if (credentials) {
                if (credentials->email) {
                    self->accountEmail_ = QString::fromStdString(*credentials->email);
                }
                self->accountSource_ = sourceLabel(credentials->source);
            }
            // A refresh that reports no error also wipes the one from the reload before.
            self->lastError_.reset();
            if (lastError) {
                self->lastError_ = QString::fromStdString(*lastError);
            }
            // The flag falls before the signals go out, so a handler of reloaded can start the
            // next reload directly.
            self->isRefreshing_ = false;
            emit self->changed();
            emit self->reloaded();
        }(self, std::move(lastError));
    });
}

void CreditsUsageModel::openBillingPage() {
    const QUrl page(QString::fromUtf8(BillingService::usagePage));
    // Calling an empty std::function throws, so an opener set to nothing makes this a no-op.
    if (page.isValid() && openUrl_) {
        openUrl_(page);
    }
}

} // namespace kestrune
