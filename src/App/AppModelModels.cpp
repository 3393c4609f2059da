// The inference provider and the model menus: the provider change, the two fixed lists and the
// catalogue refresh with its eight-second throttle on fetches.
#include "App/AppModel.hpp"

#include "App/StartedJob.hpp"

#include "Accounts/TypedKeyCredentials.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Inference/Http/SamplerClient.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Support/Text.hpp"

#include <QPointer>

namespace kestrune {

namespace {

constexpr std::chrono::seconds catalogueThrottle{8};

struct FetchedModels {
    std::vector<ModelChoice> choices;
    // The ids the server listed, in its order, when it answered with a list.
    std::optional<std::vector<std::string>> listed;
    // Why no list came, when none did, and whether it was refused for want of credentials.
    std::string failure;
    bool asksForCredentials = false;
    // A key went with the ask: a list that came then does not show the server needs no sign-in.
    bool keySent = false;
};

bool sameBase(std::string_view one, std::string_view other) {
    return trimmingSlashes(trimmed(one)) == trimmingSlashes(trimmed(other));
}

InferenceProviderKind toKind(Enums::InferenceProvider provider) {
    return provider == Enums::InferenceProvider::AppleIntelligence ? InferenceProviderKind::appleIntelligence
                                                                   : InferenceProviderKind::zori;
}

} // namespace

std::vector<ModelChoice> AppModel::appleIntelligenceModelChoices() {
    return {{"apple-intelligence", "Apple Intelligence", "PCC · screenshots & images (macOS 27+)", true,
             std::nullopt, std::nullopt}};
}

std::vector<ModelChoice> AppModel::demoModelChoices() {
    return {{"demo-guide", "Demo Guide", "Scripted replies · not a live model", true, std::nullopt,
             std::nullopt}};
}

void AppModel::later(std::function<void()> change) {
    services_.executors.main->post([model = QPointer<AppModel>(this), change = std::move(change)] {
        if (model) {
            change();
        }
    });
}

void AppModel::refreshAvailableModels(bool fetch) {
    runModelRefresh(fetch, {});
}

void AppModel::refetchAvailableModels(std::function<void()> then, std::string typedKey) {
    lastModelCatalogRefresh_.reset();
    runModelRefresh(true, std::move(then), std::move(typedKey));
}

// The fetch is decided when the refresh starts, against the list shown then: a second refresh within
// the throttle fetches only while the first has not put a list up yet.
AppFlow AppModel::runModelRefresh(bool fetch, std::function<void()> then, std::string typedKey) {
    if (demoModeOn()) {
        availableModels_.apply(demoModelChoices());
    } else if (inferenceProvider_ == Enums::InferenceProvider::AppleIntelligence) {
        availableModels_.apply(appleIntelligenceModelChoices());
    } else {
        const auto now = services_.core.clock()->monotonicNow();
        const std::string configured = services_.core.config().config().baseURL;
        const bool throttled = lastModelCatalogRefresh_ &&
                               now - *lastModelCatalogRefresh_ < catalogueThrottle &&
                               availableModels_.count() > 0;
        // One's own server that gave no list is asked again only on request (a refetch clears the last
        // fetch's time): a refresh of its own (a window activated, a session shown) would put "Asking…"
        // over the failure being read, and a silent server would hold a worker as long again.
        const bool ownServerFailed = isOwnModelServer(configured) &&
                                     sameBase(modelServerListing_.base, configured) &&
                                     modelServerListing_.state == ModelServerListing::State::failed;
        const bool fetches = fetch && !throttled && !(ownServerFailed && lastModelCatalogRefresh_);
        followModelServerBase(configured, fetches);
        // The fetch starts at once, beside the cache read, so the list shows the cache meanwhile.
        std::optional<StartedJob<FetchedModels>> fetching;
        const std::uint64_t ask = fetches ? modelListAsks_->next() : 0;
        const std::uint64_t fetchedShownBefore = fetchedListsShown_;
        if (fetches) {
            lastModelCatalogRefresh_ = now;
            // The base chat requests found answering (a base typed without /v1), else the one set.
            auto fetchList = [&core = services_.core, asks = modelListAsks_, ask, configured,
                              stop = stopFlows_.get_token(), typedKey = std::move(typedKey)] {
                const std::string base = core.sampler()->answeringBase(configured).value_or(configured);
                CredentialsForDestination inForce = core.vendorCredentials()->toward(base);
                TypedKeyCredentials typed(typedKey);
                VendorCredentials& credentials = typed.orInForce(inForce);
                FetchedModels fetched;
                fetched.keySent = credentials.isAuthenticated();
                ModelCatalog::FetchHooks hooks{
                    .answered = [&](const std::vector<std::string>& ids) { fetched.listed = ids; },
                    .failed =
                        [&](const std::string& why, bool asksForCredentials) {
                            fetched.failure = why;
                            fetched.asksForCredentials = asksForCredentials;
                        },
                    .stillWanted =
                        [&] {
                            return asks->isCurrent(ask) &&
                                   sameBase(core.config().config().baseURL, configured);
                        }};
                fetched.choices = core.catalog().fetchChoices(credentials, *core.http(), base, stop, hooks);
                core.config().followCatalogDefault();
                return fetched;
            };
            fetching.emplace(services_.executors, this, std::move(fetchList));
        }
        // The configuration's default follows the catalogue's only while config.toml names none: a
        // default written there is the user's and stays.
        auto cachedJob = offMain([&core = services_.core, configured] {
            core.config().followCatalogDefault();
            return core.catalog().cachedChoicesFor(configured);
        });
        // Demo mode or another provider may have taken the list over while this one was read, or another
        // base (typed in Settings meanwhile) whose list is not this one.
        const auto stillServed = [this, provider = inferenceProvider_, configured] {
            return !demoModeOn() && inferenceProvider_ == provider &&
                   sameBase(services_.core.config().config().baseURL, configured);
        };
        std::vector<ModelChoice> cached = co_await cachedJob;
        // A list fetched since this read began is newer than what was read.
        if (stillServed() && fetchedListsShown_ == fetchedShownBefore) {
            availableModels_.apply(cached);
        }
        if (fetching) {
            FetchedModels fetched = co_await *fetching;
            if (modelListAsks_->isCurrent(ask)) {
                // One's own server that listed nothing shows that; the service's list stays until one
                // comes.
                const bool shown =
                    !fetched.choices.empty() || (fetched.listed && isOwnModelServer(configured));
                if (shown && stillServed()) {
                    availableModels_.apply(fetched.choices);
                    ++fetchedListsShown_;
                }
                noteModelServerListing(configured, fetched.listed, fetched.failure,
                                       fetched.asksForCredentials);
            }
            if (fetched.listed && !fetched.keySent &&
                sameBase(services_.core.config().config().baseURL, configured)) {
                noteModelServerAnswered(configured);
            }
            // Whichever refresh asked the server last, its answer ends start-up's ask.
            if (modelListAsks_->isCurrent(ask)) {
                endFirstModelServerAsk();
            }
        }
    }
    if (then) {
        then();
    }
}

void AppModel::setAppleIntelligenceSupport(const AppleIntelligenceSupportValue& value) {
    assign(appleIntelligenceSupport_, value, &AppModel::appleIntelligenceSupportChanged);
}

void AppModel::changeInferenceProvider(Enums::InferenceProvider value) {
    if (value == inferenceProvider_) {
        return;
    }
    setInferenceProvider(value);
    services_.core.providerStore().save(toKind(value));
    later([this] { applyInferenceProviderChange(); });
}

// Reads the provider when it runs: of two quick changes, each applies the one current by then.
AppFlow AppModel::applyInferenceProviderChange() {
    if (std::shared_ptr<SessionActor> session = boundSession_) {
        auto republish = onStrand(session, [session, kind = toKind(inferenceProvider_)] {
            session->setInferenceProvider(kind);
            return session->snapshot();
        });
        std::shared_ptr<const SessionSnapshot> snapshot = co_await republish;
        if (snapshot && boundSession_ == session) {
            setActiveSessionSnapshot(*snapshot);
        }
    }
    if (inferenceProvider_ == Enums::InferenceProvider::AppleIntelligence) {
        availableModels_.apply(appleIntelligenceModelChoices());
        setUsageVisible(false);
        setCreditBalance(CreditBalanceValue());
        co_return;
    }
    runModelRefresh(true, [this] {
        if (account_.isSignedIn) {
            refreshBilling();
        }
    });
}

void AppModel::selectInferenceProvider(Enums::InferenceProvider kind) {
    const RouterSystem& system = services_.core.routerSystem();
    if (kind == Enums::InferenceProvider::AppleIntelligence && !system.supportsOnDeviceModel()) {
        changeInferenceProvider(Enums::InferenceProvider::Zori);
        return;
    }
    if (kind == Enums::InferenceProvider::AppleIntelligence) {
        setAppleIntelligenceSupport(AppleIntelligenceSupportValue(system.appleIntelligenceSupport()));
    }
    changeInferenceProvider(kind);
}

void AppModel::chooseAppleIntelligence() {
    const RouterSystem& system = services_.core.routerSystem();
    if (!system.supportsOnDeviceModel()) {
        return;
    }
    if (isDemoMode_) {
        exitDemoMode();
    }
    setAppleIntelligenceSupport(AppleIntelligenceSupportValue(system.appleIntelligenceSupport()));
    // The store also records that the on-device provider was chosen.
    services_.core.providerStore().save(InferenceProviderKind::appleIntelligence);
    if (inferenceProvider_ == Enums::InferenceProvider::AppleIntelligence) {
        applyInferenceProviderChange();
    } else {
        changeInferenceProvider(Enums::InferenceProvider::AppleIntelligence);
    }
    setShowAuthSheet(false);
    availableModels_.apply(appleIntelligenceModelChoices());
    setStatusMessage(appleIntelligenceSupport_.isAvailable()
                         ? QStringLiteral("Apple Intelligence · Private Cloud Compute")
                         : QStringLiteral("Unavailable"));
}

void AppModel::useZoriAndSignIn() {
    if (isDemoMode_) {
        exitDemoMode();
    }
    changeInferenceProvider(Enums::InferenceProvider::Zori);
    services_.core.providerStore().save(InferenceProviderKind::zori);
    setShowAuthSheet(true);
}

} // namespace kestrune
