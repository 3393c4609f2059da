#pragma once

#include "Support/IpAddress.hpp"

#include <optional>

namespace kestrune {

// Whether the kernel would deliver a packet for `address` to this machine itself: its route for the
// address, looked up now (RTM_GETROUTE), is of type local. That covers every address of an interface
// and every range routed locally without being on one ("ip route add local 10.99.0.0/16 dev lo").
// An address with no route is not delivered here; nullopt when the kernel could not be asked.
std::optional<bool> isRoutedLocally(const IpAddress& address);

} // namespace kestrune
