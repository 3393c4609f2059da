#pragma once

#include "Accounts/CreditBalance.hpp"
#include "Model/Vendor/SignInDestinations.hpp"
#include "Support/Clock.hpp"
#include "Support/Http.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Reads the credit balance and the auto top-up rule of an account signed in through the browser
// (an API key has no usage figures), and keeps the latest of each with the last failure's text. A
// sign-in whose token does not go to the configured base shows no usage and asks that base nothing.
// It starts no work by itself: the app model calls refresh and decides when to poll.
class BillingService {
  public:
    // The account's usage and billing page on the service's site ("Open billing…").
    static constexpr std::string_view usagePage = "https://vez.ai/account/usage";

    // The configured API base, read afresh for every refresh.
    using ApiBaseProvider = std::function<std::string()>;

    BillingService(std::shared_ptr<const DestinationCredentials> credentials, ApiBaseProvider apiBase,
                   std::shared_ptr<HttpClient> http, std::shared_ptr<Clock> clock);

    std::optional<CreditBalance> latestBalance() const;
    std::optional<AutoTopupInfo> latestAutoTopup() const;
    // For the status line.
    std::optional<std::string> lastError() const;
    // The last fetch produced a balance, so polling again is worthwhile.
    bool pollWanted() const;
    // The credentials in force are a browser session, whose usage can be shown.
    bool usageVisible() const;

    // Fetches the figures; the balance as the caller should show it (absent when there is none).
    // `silent` keeps the two "not signed in through the browser" texts out of lastError. Never
    // throws: every failure is recorded in the fields.
    std::optional<CreditBalance> refresh(bool silent);

  private:
    std::optional<AutoTopupInfo> fetchAutoTopup(const std::string& base, const std::string& token,
                                                const std::string& userId);
    // Records that the configured base forms no URL; nothing is asked.
    std::nullopt_t reportInvalidBase();
    void recordFailure(const std::string& text);

    std::shared_ptr<const DestinationCredentials> credentials_;
    ApiBaseProvider apiBase_;
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<Clock> clock_;

    mutable std::mutex mutex_;
    std::optional<CreditBalance> balance_;
    std::optional<AutoTopupInfo> autoTopup_;
    std::optional<std::string> lastError_;
    bool pollWanted_ = false;
    bool usageVisible_ = false;
};

} // namespace kestrune
