#pragma once

#include <string_view>

namespace kestrune {

// Whether a host names this machine itself, so a fetch there would reach local services: the names
// "localhost" and any name under ".localhost" (any letter case, a final dot allowed); any IPv4 address
// in 127.0.0.0/8 or 0.0.0.0/8 in every notation the resolver accepts (dotted, short forms such as
// "127.1", whole numbers, octal and hexadecimal parts); the IPv6 loopback "::1" and unspecified "::",
// and those IPv4 ranges mapped into IPv6 ("::ffff:127.0.0.1"). IPv6 may come in brackets. Used both on
// the host a URL names and on the numeric address a connection actually reached.
bool isLocalHost(std::string_view host);

} // namespace kestrune
