#pragma once

#include "Accounts/CreditBalance.hpp"
#include "App/BillingValues.hpp"
#include "UI/Shell/SidebarRules/SidebarFooterRules.hpp"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestrune {

// The line under the session list: the one most relevant chip or text, chosen from the app's state.
// The view binds the inputs; the credit balance and the operating system's version come from C++.
class SidebarFooter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool refreshingToken MEMBER refreshingToken_ WRITE setRefreshingToken NOTIFY changed)
    Q_PROPERTY(int selectionCount MEMBER selectionCount_ WRITE setSelectionCount NOTIFY changed)
    Q_PROPERTY(bool zoriProvider MEMBER zoriProvider_ WRITE setZoriProvider NOTIFY changed)
    Q_PROPERTY(bool usageVisible MEMBER usageVisible_ WRITE setUsageVisible NOTIFY changed)
    Q_PROPERTY(QString statusMessage MEMBER statusMessage_ WRITE setStatusMessage NOTIFY changed)
    Q_PROPERTY(bool canUndoDelete MEMBER canUndoDelete_ WRITE setCanUndoDelete NOTIFY changed)
    // The app model's credits, bound by the view.
    Q_PROPERTY(kestrune::CreditBalanceValue creditBalance READ creditBalanceValue WRITE setCreditBalanceValue
                   NOTIFY changed)
    Q_PROPERTY(
        kestrune::AutoTopupValue autoTopupInfo READ autoTopupValue WRITE setAutoTopupValue NOTIFY changed)
    // "nothing", "tokenRefresh", "selectionCount", "creditUsage", "onDeviceModel" or "status".
    Q_PROPERTY(QString item READ item NOTIFY changed)
    Q_PROPERTY(QString creditColour READ creditColour NOTIFY changed)
    Q_PROPERTY(double creditBarWidth READ creditBarWidth NOTIFY changed)
    Q_PROPERTY(QString creditPercent READ creditPercent NOTIFY changed)
    Q_PROPERTY(QString creditTooltip READ creditTooltip NOTIFY changed)
    Q_PROPERTY(QString creditAccessibleName READ creditAccessibleName NOTIFY changed)

  public:
    explicit SidebarFooter(QObject* parent = nullptr);

    void setRefreshingToken(bool value);
    void setSelectionCount(int value);
    void setZoriProvider(bool value);
    void setUsageVisible(bool value);
    void setStatusMessage(const QString& value);
    void setCanUndoDelete(bool value);
    void setCreditBalance(std::optional<CreditBalance> balance, std::optional<AutoTopupInfo> autoTopup);
    CreditBalanceValue creditBalanceValue() const { return CreditBalanceValue(balance_); }
    void setCreditBalanceValue(const CreditBalanceValue& value) {
        setCreditBalance(value.balance(), autoTopup_);
    }
    AutoTopupValue autoTopupValue() const { return AutoTopupValue(autoTopup_); }
    void setAutoTopupValue(const AutoTopupValue& value) { setCreditBalance(balance_, value.rule()); }
    void setOsMajorVersion(std::optional<int> version);
    // Opens a web page; the desktop's browser unless a test hands in its own.
    void setOpener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }

    QString item() const;
    QString creditColour() const;
    double creditBarWidth() const { return chip_.barWidth; }
    QString creditPercent() const { return QString::fromStdString(chip_.percentText); }
    QString creditTooltip() const { return QString::fromStdString(chip_.tooltip); }
    QString creditAccessibleName() const { return QString::fromStdString(chip_.accessibleName); }

    // "Open billing…": the account's usage page in the browser.
    Q_INVOKABLE void openBilling();

  signals:
    void changed();

  private:
    template <class T> void assign(T& field, T value);
    void update();

    bool refreshingToken_ = false;
    int selectionCount_ = 0;
    bool zoriProvider_ = true;
    bool usageVisible_ = false;
    QString statusMessage_;
    bool canUndoDelete_ = false;
    std::optional<CreditBalance> balance_;
    std::optional<AutoTopupInfo> autoTopup_;
    std::optional<int> osMajorVersion_;
    SidebarRules::CreditChip chip_;
    std::function<bool(const QUrl&)> opener_;
};

} // namespace kestrune
