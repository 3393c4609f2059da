#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testkit {

// Runs `work` in a forked child inside a network namespace of its own (entered through a user namespace,
// so no privilege is needed), where `lo` is up and also carries `loopbackAddresses` (IPv4 as
// "10.77.0.1/24"). Returns what `work` returned (its failures, empty when all held), a note when the
// child crashed, or nullopt when this system does not let a process make such namespaces. Call it from a
// test with no threads of its own running: only the calling thread lives on in the child.
std::optional<std::string> runInOwnNetwork(const std::vector<std::string>& loopbackAddresses,
                                           const std::function<std::string()>& work);

// The same, with `localRoutes` ("10.99.0.0/16", "fd99::/64") also routed to this machine through `lo`
// without being on any interface, as `ip route add local PREFIX dev lo table local` does.
std::optional<std::string> runInOwnNetwork(const std::vector<std::string>& loopbackAddresses,
                                           const std::vector<std::string>& localRoutes,
                                           const std::function<std::string()>& work);

} // namespace kestrune::testkit
