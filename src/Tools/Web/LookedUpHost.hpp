#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// A URL's host as a request looks it up: mapped to ASCII by IDNA's UTS #46 rules, as libcurl's name
// support maps it before resolving, so full-width digits and dots ("１２７．０．０．１"), the other full
// stops and letter case read as the name or address they stand for. A host that holds no other
// character than ASCII, or that the mapping refuses, is returned as given.
std::string lookedUpHost(std::string_view host);

} // namespace kestrune
