#pragma once

#include "Support/Http.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The identity every request to the vendor's services carries.
inline constexpr std::string_view clientName = "zori-shell";
inline constexpr std::string_view clientVersion = "0.2.102";
// Value of "X-VEZ-Token-Auth" on requests made under a browser session.
inline constexpr std::string_view tokenAuthValue = "vez-zori-cli";
// Value of "x-zori-agent-id".
inline constexpr std::string_view agentIdValue = "kestrune";

// The machine's architecture as the kernel names it (uname's machine, e.g. "x86_64").
const std::string& clientArch();
// "zori-shell/0.2.102 (linux; <arch>)".
std::string clientUserAgent(std::string_view arch);

// "User-Agent", "x-zori-client-version" and "x-zori-client-identifier".
std::vector<HttpHeader> clientIdentityHeaders();
// "X-VEZ-Token-Auth", then "x-userid" and "x-email" only when not empty; each identifies the account.
std::vector<HttpHeader> browserSessionHeaders(std::string_view userId, std::string_view email);

} // namespace kestrune
