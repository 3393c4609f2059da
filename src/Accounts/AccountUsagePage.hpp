#pragma once

#include <string_view>

namespace kestrune {

// The account's usage page on the service's site, opened in the browser ("Open billing…").
inline constexpr std::string_view accountUsagePageAddress = "https://vez.ai/account/usage";

} // namespace kestrune
