#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The proxy a request to `scheme`://`host` goes through by the environment, or "" for none, read by
// libcurl's rules: no host listed in no_proxy (else NO_PROXY); then <scheme>_proxy (for http only the
// lower-case http_proxy, which a web server cannot set for its programs), else <SCHEME>_PROXY, else
// all_proxy, else ALL_PROXY.
std::string proxyFromEnvironment(std::string_view scheme, std::string_view host);

// Whether a no_proxy list (names and addresses separated by commas or white space) covers `host`: "*"
// alone covers every host; a name covers itself and the names under it (a leading "." ignored), without
// regard to case; an address covers itself, and "address/bits" the addresses of its network.
bool isExcludedFromProxy(std::string_view noProxy, std::string_view host);

} // namespace kestrune
