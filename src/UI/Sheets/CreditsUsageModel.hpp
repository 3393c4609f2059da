#pragma once

#include "Accounts/CreditBalance.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace kestrune {

class AppModel;

// The credits sheet: the figures follow the app model's balance, top-up rule and usage visibility at
// all times; the account's e-mail, its source and the billing service's last error change only
// through `reload`. Odd figures never stop it: a percentage that is not a number shows "—" and no
// bar, one beyond the 64-bit range reads as its end, and every amount is shown by its magnitude.
class CreditsUsageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    // "usage", "loading" or "empty".
    Q_PROPERTY(QString block READ block NOTIFY changed)
    Q_PROPERTY(QString limitLabel READ limitLabel NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    // "secondary", "orange" or "red".
    Q_PROPERTY(QString usageTone READ usageTone NOTIFY changed)
    Q_PROPERTY(bool showBar READ showBar NOTIFY changed)
    Q_PROPERTY(double barFraction READ barFraction NOTIFY changed)
    Q_PROPERTY(QString periodEnd READ periodEnd NOTIFY changed)
    // Each {kind: "heading" | "row" | "separator", label, value}, top to bottom.
    Q_PROPERTY(QVariantList detailRows READ detailRows NOTIFY changed)
    Q_PROPERTY(bool hasWarning READ hasWarning NOTIFY changed)
    Q_PROPERTY(QString warningText READ warningText NOTIFY changed)
    Q_PROPERTY(bool warningCritical READ warningCritical NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString signedInAs READ signedInAs NOTIFY changed)
    Q_PROPERTY(QString authText READ authText NOTIFY changed)
    Q_PROPERTY(bool showNote READ showNote NOTIFY changed)
    Q_PROPERTY(QString accountError READ accountError NOTIFY changed)

  public:
    explicit CreditsUsageModel(QObject* parent = nullptr);

    QObject* app() const;
    void setApp(QObject* app);
    // Where "Manage billing…" sends its page; the desktop's browser unless a test says otherwise.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { openUrl_ = std::move(opener); }

    bool isRefreshing() const { return isRefreshing_; }
    QString block() const;
    QString limitLabel() const;
    QString percentText() const;
    QString usageTone() const;
    bool showBar() const;
    double barFraction() const;
    QString periodEnd() const;
    QVariantList detailRows() const;
    bool hasWarning() const { return warning().has_value(); }
    QString warningText() const;
    bool warningCritical() const;
    QString emptyText() const;
    QString signedInAs() const;
    QString authText() const { return accountSource_.value_or(QString()); }
    bool showNote() const;
    QString accountError() const;

    // The sheet's reload: the billing refresh, then the credential and the last error are read.
    // One at a time: a call while one runs does nothing.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openBillingPage();

    // The percentage truncated toward zero, "%" after it; "—" when it is not a number; beyond the
    // 64-bit range, that range's end.
    static QString integerPercent(double percent);
    // The bar's share of the track, 0 to 1; none for a percentage that is not a number.
    static std::optional<double> usageFraction(double percent);
    // The amount's magnitude in dollars ("$10", "$10.50").
    static QString centsText(std::int64_t cents);
    // The usage colour of a balance: "secondary", "orange" or "red".
    static QString usageToneOf(const CreditBalance& balance);
    // The details card's rows for a balance under a top-up rule.
    static QVariantList detailRowsOf(const CreditBalance& balance,
                                     const std::optional<AutoTopupInfo>& autoTopup);

  signals:
    void changed();
    // A reload finished (tests and the benchmark wait for it).
    void reloaded();

  private:
    std::optional<CreditBalance> balance() const;
    std::optional<CreditWarning> warning() const;

    QPointer<AppModel> model_;
    std::function<void(const QUrl&)> openUrl_;
    bool isRefreshing_ = false;
    std::optional<QString> accountEmail_;
    std::optional<QString> accountSource_;
    std::optional<QString> lastError_;
};

} // namespace kestrune
