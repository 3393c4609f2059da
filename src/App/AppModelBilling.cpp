// The credits: the billing refresh, the 30-second poll on the injected clock while the billing
// service wants it, the refresh after each turn of a session and the usage card's text.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Session/SessionActor.hpp"

#include <QPointer>

namespace kestrune {

namespace {

constexpr std::chrono::seconds billingPollInterval{30};

// The billing service's fields after a refresh, read on the worker that ran it.
struct BillingFigures {
    std::optional<CreditBalance> balance;
    std::optional<AutoTopupInfo> autoTopup;
    bool usageVisible = false;
    bool pollWanted = false;
    std::optional<std::string> lastError;
};

BillingFigures refreshedFigures(BillingService& billing) {
    billing.refresh(true);
    return {billing.latestBalance(), billing.latestAutoTopup(), billing.usageVisible(), billing.pollWanted(),
            billing.lastError()};
}

} // namespace

void AppModel::setCreditBalance(const CreditBalanceValue& value) {
    assign(creditBalance_, value, &AppModel::creditBalanceChanged);
}
void AppModel::setAutoTopupInfo(const AutoTopupValue& value) {
    assign(autoTopupInfo_, value, &AppModel::autoTopupInfoChanged);
}
void AppModel::setUsageVisible(bool value) {
    assign(usageVisible_, value, &AppModel::usageVisibleChanged);
}

void AppModel::refreshBilling() {
    refreshBillingThen({});
}

AppFlow AppModel::refreshBillingThen(std::function<void(std::optional<std::string>)> then) {
    auto refresh = offMain([&billing = services_.core.billing()] { return refreshedFigures(billing); });
    BillingFigures figures = co_await refresh;
    setCreditBalance(CreditBalanceValue(figures.balance));
    setAutoTopupInfo(AutoTopupValue(figures.autoTopup));
    setUsageVisible(figures.usageVisible);
    restartBillingPoll(figures.pollWanted && figures.usageVisible);
    if (then) {
        then(std::move(figures.lastError));
    }
}

// Every refresh replaces the poll, so there is one refresh 30 seconds after the last of any origin
// for as long as the service wants polling and shows usage.
void AppModel::restartBillingPoll(bool wanted) {
    billingPoll_.cancel();
    if (!wanted) {
        return;
    }
    billingPoll_.replace(services_.core.clock()->schedule(
        billingPollInterval, [main = services_.executors.main, model = QPointer<AppModel>(this)] {
            main->post([model] {
                if (model) {
                    model->refreshBilling();
                }
            });
        }));
}

// Turn numbers count per session: each session's first turn refreshes, a number seen already for
// that session does not.
void AppModel::refreshBillingAfterTurn(const std::string& sessionId, std::int64_t turnEpoch) {
    if (turnEpoch <= 0 || inferenceProvider_ != Enums::InferenceProvider::Zori || demoModeOn() ||
        !account_.isSignedIn) {
        return;
    }
    const auto [seen, isNew] = billingTurnEpochs_.try_emplace(sessionId, turnEpoch);
    if (!isNew && seen->second == turnEpoch) {
        return;
    }
    seen->second = turnEpoch;
    refreshBilling();
}

void AppModel::forgetSession(const std::string& sessionId) {
    billingTurnEpochs_.erase(sessionId);
    dashboardNotifySeq_.erase(sessionId);
}

void AppModel::addUsageCard(std::shared_ptr<SessionActor> session) {
    refreshBillingThen([this, session](std::optional<std::string> lastError) {
        std::string text;
        if (!usageVisible_) {
            text = "Usage is shown when signed in with a Zori account (browser session).\n"
                   "API keys do not expose the personal coding-credit pool.";
        } else if (const auto& balance = creditBalance_.balance()) {
            text = balance->summaryText(autoTopupInfo_.rule());
        } else {
            text = lastError.value_or("");
            if (text.empty()) {
                text = "No billing data available.";
            }
        }
        text += "\n\nManage billing: " + std::string(BillingService::usagePage);
        runUsageCard(session, std::move(text));
    });
}

AppFlow AppModel::runUsageCard(std::shared_ptr<SessionActor> session, std::string text) {
    auto append = onStrand(session, [session, text = std::move(text)] {
        session->appendNoteCard("Usage", text);
        return session->snapshot();
    });
    std::shared_ptr<const SessionSnapshot> snapshot = co_await append;
    if (snapshot && boundSession_ == session) {
        setActiveSessionSnapshot(*snapshot);
    }
    setStatusMessage({});
}

} // namespace kestrune
