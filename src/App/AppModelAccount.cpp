// The account: its refresh, saving an API key, the browser sign-in (on a thread of its own, for up to
// ten minutes) and signing out.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Support/Task.hpp"

#include <QPointer>

namespace kestrune {

namespace {

// The text of what `work` threw, empty when it returned.
template <class Work> std::string failureOf(Work&& work) {
    try {
        work();
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

void AppModel::setIsRefreshingToken(bool value) {
    assign(isRefreshingToken_, value, &AppModel::isRefreshingTokenChanged);
}

void AppModel::refreshAccount() {
    refreshAccountThen({});
}

AppFlow AppModel::refreshAccountThen(std::function<void()> then) {
    auto read = offMain([auth = services_.core.auth()] {
        return std::pair(auth->accountSnapshot(), auth->isRefreshingToken());
    });
    const auto [account, refreshing] = co_await read;
    setAccount(AccountValue::from(account));
    setIsRefreshingToken(refreshing);
    if (then) {
        then();
    }
}

void AppModel::saveAPIKey(const QString& key) {
    runSaveAPIKey(key.toStdString());
}

AppFlow AppModel::runSaveAPIKey(std::string key) {
    auto save = offMain([auth = services_.core.auth(), key = std::move(key)] {
        return failureOf([&] { auth->saveAPIKey(key); });
    });
    const std::string failure = co_await save;
    if (!failure.empty()) {
        setStatusMessage(QString::fromStdString(failure));
        co_return;
    }
    refreshAccountThen([this] {
        setShowAuthSheet(false);
        setStatusMessage(QStringLiteral("API key saved"));
        refreshBillingThen([this](std::optional<std::string>) {
            // The new key may see other models: the next refresh fetches at once.
            lastModelCatalogRefresh_.reset();
            refreshAvailableModels(true);
        });
    });
}

void AppModel::signInWithBrowser() {
    stopSignIn();
    const std::uint64_t attempt = ++signInAttempt_;
    signIn_ = std::make_shared<Task>();
    signIn_->start([auth = services_.core.auth(), main = services_.executors.main,
                    model = QPointer<AppModel>(this), attempt](std::stop_token stop) {
        std::string failure = failureOf([&] { auth->signInWithBrowser(stop); });
        main->post([model, attempt, failure = std::move(failure)] {
            if (model) {
                model->finishSignIn(attempt, failure);
            }
        });
    });
}

void AppModel::cancelSignIn() {
    ++signInAttempt_;
    stopSignIn();
}

// The attempt's thread is told to stop (its stop closes the loopback listener) and joined on a
// worker: the GUI thread never waits for it.
void AppModel::stopSignIn() {
    if (!signIn_) {
        return;
    }
    signIn_->cancel();
    services_.executors.workers->post([task = std::move(signIn_)] {});
    signIn_.reset();
}

void AppModel::finishSignIn(std::uint64_t attempt, const std::string& error) {
    if (attempt != signInAttempt_) {
        return;
    }
    stopSignIn();
    if (!error.empty()) {
        emit signInFinished(QString::fromStdString(error));
        return;
    }
    refreshAccountThen([this, attempt] {
        if (attempt != signInAttempt_) {
            return;
        }
        setShowAuthSheet(false);
        setStatusMessage(account_.email.isEmpty() ? QStringLiteral("Signed in")
                                                  : QStringLiteral("Signed in as ") + account_.email);
        refreshBillingThen([this, attempt](std::optional<std::string>) {
            if (attempt == signInAttempt_) {
                emit signInFinished({});
            }
        });
    });
}

void AppModel::signOut(bool openSignInSheet) {
    runSignOut(openSignInSheet);
}

// A running poll is left to end by itself: its next refresh finds no browser session.
AppFlow AppModel::runSignOut(bool openSignInSheet) {
    auto signOutJob = offMain([auth = services_.core.auth()] { return failureOf([&] { auth->signOut(); }); });
    const std::string failure = co_await signOutJob;
    if (!failure.empty()) {
        setStatusMessage(QStringLiteral("Sign out failed: ") + QString::fromStdString(failure));
    }
    refreshAccountThen([this, openSignInSheet, failed = !failure.empty()] {
        setCreditBalance(CreditBalanceValue());
        setAutoTopupInfo(AutoTopupValue());
        setUsageVisible(false);
        if (openSignInSheet) {
            setShowAuthSheet(true);
        }
        if (!failed) {
            setStatusMessage(QStringLiteral("Signed out"));
        }
    });
}

} // namespace kestrune
