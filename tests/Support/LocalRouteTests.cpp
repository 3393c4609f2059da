#include "Support/LocalRoute.hpp"

#include "support/NetworkNamespace.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(LocalRoute, LoopbackIsDeliveredHere) {
    EXPECT_EQ(isRoutedLocally(*IpAddress::parse("127.0.0.1")), true);
    EXPECT_EQ(isRoutedLocally(*IpAddress::parse("127.200.0.9")), true);
}

// In a network of the test's own, ranges routed locally without being on an interface are this
// machine's; neighbouring ranges and addresses with no route at all are not.
TEST(LocalRoute, SeesRangesRoutedLocallyWithoutAnInterface) {
    const auto failures = testkit::runInOwnNetwork({}, {"10.99.0.0/16", "fd99::/64"}, [] {
        const struct {
            const char* address;
            std::optional<bool> local;
        } cases[] = {
            {"10.99.0.1", true},   {"10.99.255.254", true}, {"127.0.0.1", true},
            {"fd99::5", true},     {"::1", true},           {"10.98.0.1", false},
            {"10.100.0.1", false}, {"fd98::5", false},      {"8.8.8.8", false},
        };
        std::string failures;
        for (const auto& c : cases) {
            const auto judged = isRoutedLocally(*IpAddress::parse(c.address));
            if (judged != c.local)
                failures += std::string(c.address) + " judged " +
                            (judged ? (*judged ? "local" : "elsewhere") : "unknown") + "\n";
        }
        return failures;
    });
    if (!failures)
        GTEST_SKIP() << "this system does not let a process make its own network namespace";
    EXPECT_EQ(*failures, "");
}

} // namespace
} // namespace kestrune
