#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// What a failed transfer means, in words for someone who has not read libcurl: "The server closed the
// connection before the answer ended." and the like, naming the server (host and port) where that
// helps, or the proxy the environment sets when the connection to it failed. Empty for a failure that has no
// such words; the caller keeps libcurl's own then.
std::string curlFailureInPlainWords(int curlCode, std::string_view url);

// The proxy the environment puts between this computer and `url`, named as "host:port"; empty for none.
std::string proxyNamedFor(std::string_view url);

// A proxy's refusal for want of credentials (HTTP 407) on the way to `url`, naming the proxy the
// environment sets for it.
std::string proxyAsksForCredentialsInPlainWords(std::string_view url);

} // namespace kestrune
