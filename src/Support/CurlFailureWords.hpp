#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// What a failed transfer means, in words for someone who has not read libcurl: "The server closed the
// connection before the answer ended." and the like, naming the server (host and port) where that
// helps. Empty for a failure that has no such words; the caller keeps libcurl's own then.
std::string curlFailureInPlainWords(int curlCode, std::string_view url);

} // namespace kestrune
