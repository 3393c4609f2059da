/*
 * Fetches the billing figures over HTTP and caches them for the getters. A refresh resolves the
 * base, the account and the token in turn, asks for the balance, and then asks for the top-up rule
 * if the balance calls for it. Results and error text are shared under mutex_, which is taken in
 * short stretches and never held across a request, so a getter does not wait for the network.
 */
#include "Accounts/BillingService.hpp"

#include "Accounts/BillingReplies.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Model/Vendor/VendorRequestHeaders.hpp"
#include "Support/Log.hpp"

namespace kestrune {

namespace {

constexpr std::string_view billingLogTag = "auth";

// The rule request names only the client version; the balance request the whole identity. Billing
// names the account by its user id alone.
HttpRequest billingRequest(const std::string& url, const std::string& token, const std::string& userId,
                           ClientIdentityScope scope) {
    HttpRequest request;
    request.url = url;
    request.connectTimeout = std::chrono::seconds(15);
    request.timeout = std::chrono::seconds(20);
    request.followRedirects = true;
    request.headers = vendorRequestHeaders("application/json", token, BrowserIdentity{userId, ""}, scope);
    return request;
}

} // namespace

BillingService::BillingService(std::shared_ptr<const DestinationCredentials> credentials,
                               ApiBaseProvider apiBase, std::shared_ptr<HttpClient> http,
                               std::shared_ptr<Clock> clock)
    : credentials_(std::move(credentials)), apiBase_(std::move(apiBase)), http_(std::move(http)),
      clock_(std::move(clock)) {}

// Returns a copy made under the lock, so a later refresh cannot change what the caller holds.
std::optional<CreditBalance> BillingService::latestBalance() const {
    std::lock_guard lock(mutex_);
    return balance_;
}

std::optional<AutoTopupInfo> BillingService::latestAutoTopup() const {
    std::lock_guard lock(mutex_);
    return autoTopup_;
}

std::optional<std::string> BillingService::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

bool BillingService::pollWanted() const {
    std::lock_guard lock(mutex_);
    return pollWanted_;
}

bool BillingService::usageVisible() const {
    std::lock_guard lock(mutex_);
    return usageVisible_;
}

std::optional<CreditBalance> BillingService::refresh(bool silent) {
    // Read once per refresh, so the credentials check and both requests concern the same base even
    // if the setting changes meanwhile. The paths appended to it start with a slash, hence the
    // trimming.
    const std::string base = trimmingSlashes(apiBase_());
    const std::string url = base + "/billing?format=credits";
    CredentialsForDestination credentials = credentials_->toward(base);
    auto account = credentials.browserIdentity();
    if (!account) {
        const bool withheld = credentials.withholdsSignIn();
        // What is wrong with a base that names no server is the base, not where the sign-in may go.
        if (withheld && !isWellFormedUrl(url))
            return reportInvalidBase();
        // Asked before the lock is taken, so mutex_ is not held while the credentials are
        // consulted.
        const bool signedIn = credentials.isAuthenticated();
        std::lock_guard lock(mutex_);
        balance_.reset();
        pollWanted_ = false;
        usageVisible_ = false;
        // A silent refresh still clears the balance and the flags, but leaves an earlier error
        // text standing.
        if (!silent) {
            if (withheld)
                lastError_ = SignInWithheld(SignInDestinations::hostOf(base)).what();
            else
                lastError_ = signedIn
                                 ? "Usage is available when signed in with a Zori account (not an API key)."
                                 : "Sign in to view usage";
        }
        return std::nullopt;
    }
    {
        std::lock_guard lock(mutex_);
        // Set before the token and the reply are in, so usage stays visible for a browser account
        // even when the fetch then fails.
        usageVisible_ = true;
    }
    std::string token;
    try {
        // No renewal is forced; the credentials decide whether the token at hand will do.
        token = credentials.bearerToken(false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (token.empty())
        return std::nullopt;

    if (!isWellFormedUrl(url))
        return reportInvalidBase();

    HttpResponse response;
    try {
        response = http_->send(billingRequest(url, token, account->userId, ClientIdentityScope::full));
    } catch (const std::exception& error) {
        // Transport failures, and anything else the client may throw, end the refresh the same way.
        recordFailure(error.what());
        logError(std::string("Billing fetch error: ") + error.what(), billingLogTag);
        // A failed request hands back the previous balance and leaves pollWanted_ as it was, so
        // one outage neither blanks the figures nor ends polling. The HTTP status and JSON
        // failures below do the same.
        return latestBalance();
    }
    if (!isSuccessStatus(response.status)) {
        std::string text =
            "Billing HTTP " + std::to_string(response.status) + ": " + replyExcerpt(response.body);
        recordFailure(text);
        logError("Billing fetch failed: " + text, billingLogTag);
        return latestBalance();
    }
    std::optional<CreditBalance> parsed;
    try {
        parsed = parseCreditBalance(response.body, clock_->now());
    } catch (const JsonReplyError& error) {
        recordFailure(error.what());
        logError(std::string("Billing fetch error: ") + error.what(), billingLogTag);
        return latestBalance();
    }
    {
        // A readable reply without a balance is an answer, not a failure: it replaces the old
        // balance with nothing and turns polling off.
        std::lock_guard lock(mutex_);
        balance_ = parsed;
        pollWanted_ = parsed.has_value();
        if (parsed)
            lastError_.reset();
        else
            lastError_ = "No billing data available.";
    }

    std::optional<AutoTopupInfo> autoTopup;
    // The rule is requested just for an account with a nonzero prepaid balance; for others the
    // empty value stored below clears a rule kept from before.
    if (parsed && parsed->prepaidBalanceCents && centsMagnitude(*parsed->prepaidBalanceCents) != 0)
        autoTopup = fetchAutoTopup(base, token, account->userId);
    // A second locked stretch, because the rule request in between ran unlocked.
    std::lock_guard lock(mutex_);
    autoTopup_ = autoTopup;
    return balance_;
}

// A rule that cannot be fetched does not spoil the balance just stored: each request failure
// answers with the last known rule, which refresh then stores again unchanged.
std::optional<AutoTopupInfo> BillingService::fetchAutoTopup(const std::string& base, const std::string& token,
                                                            const std::string& userId) {
    std::string url = base + "/auto-topup-rule";
    if (!isWellFormedUrl(url))
        return latestAutoTopup();
    HttpResponse response;
    try {
        response = http_->send(billingRequest(url, token, userId, ClientIdentityScope::versionOnly));
    } catch (const std::exception&) {
        return latestAutoTopup();
    }
    if (!isSuccessStatus(response.status))
        return latestAutoTopup();
    // A successful reply that is no JSON object counts as the default rule, not as the last known
    // one.
    return parseAutoTopupRule(response.body).value_or(AutoTopupInfo{});
}

// Returning std::nullopt_t lets refresh record the failure and leave with an empty balance in one
// return statement.
std::nullopt_t BillingService::reportInvalidBase() {
    recordFailure("Invalid billing URL");
    return std::nullopt;
}

// Takes mutex_ itself, and std::mutex is not recursive, so it must not be called with the lock
// held.
void BillingService::recordFailure(const std::string& text) {
    std::lock_guard lock(mutex_);
    lastError_ = text;
}

} // namespace kestrune
