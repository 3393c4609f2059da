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
    // The exception becomes a plain value here, so a job on another thread can hand its failure
    // back as text. Callers take an empty string as success.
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

// Reads the account off the main thread, then publishes it and runs `then`, which therefore finds
// `account_` already updated. An empty `then` is allowed.
AppFlow AppModel::refreshAccountThen(std::function<void()> then) {
    // Numbered before the read starts, so the order is that of the requests, not of the answers.
    const std::uint64_t issued = ++accountReadsIssued_;
    auto read = offMain([auth = services_.core.auth()] {
        return std::pair(auth->accountSnapshot(), auth->isRefreshingToken());
    });
    const auto [account, refreshing] = co_await read;
    applyAccountRead(issued, account);
    setIsRefreshingToken(refreshing);
    // Runs even when this read was dropped as outdated; `account_` then holds the result of a
    // later request.
    if (then) {
        then();
    }
}

// Drops an answer that a later request has overtaken. If reads 4 and 5 are under way and 5 lands
// first, `accountReadApplied_` becomes 5 and read 4 is ignored when it arrives.
void AppModel::applyAccountRead(std::uint64_t read, const AccountSnapshot& account) {
    if (read < accountReadApplied_) {
        return;
    }
    accountReadApplied_ = read;
    setAccount(AccountValue::from(account));
}

QString AppModel::keyringNotAnsweringStatus() {
    return QStringLiteral("Keyring not answering — sign-in state unknown");
}

void AppModel::applyLateKeyringAnswer() {
    refreshAccountThen([this] {
        // Compared before any message is set below, so a status that something else has put up
        // since is not overwritten.
        const bool toldUnknown = statusMessage_ == keyringNotAnsweringStatus();
        if (!account_.isSignedIn) {
            if (toldUnknown) {
                setStatusMessage(signedOutStatus());
            }
            return;
        }
        // The demo, once chosen, stays; its sheet is already closed.
        if (isDemoMode_) {
            return;
        }
        setShowAuthSheet(false);
        if (toldUnknown || statusMessage_ == signedOutStatus()) {
            setStatusMessage(QStringLiteral("Ready"));
        }
        // Forgets the last catalogue fetch, so the refresh below is not held back by its age.
        lastModelCatalogRefresh_.reset();
        refreshAvailableModels(true);
        if (inferenceProvider_ == Enums::InferenceProvider::Zori) {
            refreshBilling();
        }
    });
}

void AppModel::saveAPIKey(const QString& key) {
    runSaveAPIKey(key.toStdString());
}

AppFlow AppModel::runSaveAPIKey(std::string key) {
    // Two different outcomes: `failure` is the text of an exception and ends the flow, while
    // `keyringRefusal` is returned by a save that otherwise went through.
    struct Saved {
        std::string failure;
        std::optional<std::string> keyringRefusal;
    };
    auto save = offMain([auth = services_.core.auth(), key = std::move(key)] {
        Saved saved;
        saved.failure = failureOf([&] { saved.keyringRefusal = auth->saveAPIKey(key); });
        return saved;
    });
    const Saved saved = co_await save;
    if (!saved.failure.empty()) {
        setStatusMessage(QString::fromStdString(saved.failure));
        co_return;
    }
    // A key the keyring refused is still in force for this run.
    const QString outcome = saved.keyringRefusal
                                ? QStringLiteral("Could not store the key in the keyring: ") +
                                      QString::fromStdString(*saved.keyringRefusal)
                                : QStringLiteral("API key saved");
    // The outcome is shown only after the account has been read again, and the models are fetched
    // only after billing, so each step works with the new key's state.
    refreshAccountThen([this, outcome] {
        setShowAuthSheet(false);
        setStatusMessage(outcome);
        refreshBillingThen([this](std::optional<std::string>) {
            // The new key may see other models: the next refresh fetches at once.
            lastModelCatalogRefresh_.reset();
            refreshAvailableModels(true);
        });
    });
}

void AppModel::signInWithBrowser() {
    // Must be read before `stopSignIn`, which clears `signIn_`.
    const bool takingOver = signIn_ != nullptr;
    stopSignIn();
    // Each attempt has its own number; a result carrying an older one is ignored in
    // `finishSignIn`.
    const std::uint64_t attempt = ++signInAttempt_;
    if (takingOver) {
        emit signInTakenOver();
    }
    signIn_ = std::make_shared<Task>();
    // The thread captures no bare `this`: the model may be gone before the sign-in ends, so the
    // guarded pointer is tested only once the result is back on the main executor.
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
    // Outdates a result that is already posted but not yet handled. With attempt 3 cancelled the
    // counter is 4, so `finishSignIn(3, ...)` returns without emitting `signInFinished`.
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
    // The job's only purpose is to own the task: the reference moves into the capture and is
    // released with the job.
    services_.executors.workers->post([task = std::move(signIn_)] {});
    signIn_.reset();
}

void AppModel::finishSignIn(std::uint64_t attempt, const std::string& error) {
    if (attempt != signInAttempt_) {
        return;
    }
    // Clears `signIn_` as well, so the next sign-in does not count as taking over this one.
    stopSignIn();
    if (!error.empty()) {
        emit signInFinished(QString::fromStdString(error));
        return;
    }
    refreshAccountThen([this, attempt] {
        // Checked again after each wait, since a cancel or a new attempt may have come in
        // meanwhile; the sheet and status then belong to that one.
        if (attempt != signInAttempt_) {
            return;
        }
        setShowAuthSheet(false);
        setStatusMessage(account_.email.isEmpty() ? QStringLiteral("Signed in")
                                                  : QStringLiteral("Signed in as ") + account_.email);
        refreshBillingThen([this, attempt](std::optional<std::string>) {
            if (attempt == signInAttempt_) {
                // An empty text means success, and it is sent only once the account and billing
                // have been refreshed.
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
    // The account is read again even after a failed sign-out, so the model shows what is really in
    // force. The credits are cleared either way, and `failed` keeps the failure message from being
    // replaced by "Signed out".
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
