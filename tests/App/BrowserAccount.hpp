#pragma once

// A Zori account signed in with the browser against a fake server that stands in for both the sign-in
// service and the billing API, and that server's answers for a paying account's full month.
#include "Engine/CoreServices.hpp"
#include "Support/Base64.hpp"
#include "Support/Json.hpp"

#include <fstream>
#include <string>

namespace kestrune::testkit {

// Before the app model exists: the sign-in goes to `issuer`, whose session auth.json then holds.
inline void signInWithBrowser(CoreServices& core, const std::string& issuer) {
    core.signInDestinations().answer(issuer, true);
    core.config().reload(); // the API base, as start-up reads it
    const std::string token = base64UrlEncode(R"({"alg":"none"})") + "." +
                              base64UrlEncode(R"({"sub":"user-1","exp":4102444800})") + ".c2ln";
    const Json entry = {{"key", token}, {"auth_mode", "oidc"}, {"email", "ada@example.com"}};
    std::ofstream(core.paths().authFile())
        << Json{{issuer + "::" + std::string(OAuthBrowserLogin::clientId), entry}}.dump();
    core.auth()->load();
}

// A month of a paying account at its limit: every row of the credits sheet's usage card and details,
// and its warning.
constexpr const char* fullMonthBilling = R"({"subscriptionTier": "Pro", "config": {"creditUsagePercent": 100,
    "prepaidBalance": 500, "onDemandCap": 20000, "onDemandUsed": 12050, "isUnifiedBillingUser": true,
    "currentPeriod": {"type": "monthly", "end": "2027-01-01T00:00:00Z"}}})";
constexpr const char* fullMonthTopUpRule =
    R"({"rule": {"enabled": true, "topupAmount": 2500, "maxAmountPerMonth": 10000}})";

} // namespace kestrune::testkit
