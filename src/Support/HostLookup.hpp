#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The numeric addresses a connection to `host` at `port` would try: the fixed answers given for that
// host and port ("host:port:address[,address…]", libcurl's CURLOPT_RESOLVE form, IPv6 in brackets) when
// there are any, else the system resolver's. A numeric host answers itself; an unknown name, nothing.
std::vector<std::string> lookUpHostAddresses(std::string_view host, int port,
                                             const std::vector<std::string>& fixedAnswers);

} // namespace kestrune
