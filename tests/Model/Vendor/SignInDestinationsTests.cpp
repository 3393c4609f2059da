#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Vendor/SignInDestinations.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

TEST(SignInDestinations, TheHostOfABase) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/v1", "127.0.0.1:8080"},
        {" HTTPS://Models.Example.org/v1/ ", "models.example.org"},
        {"http://user:secret@host.lan:11434", "host.lan:11434"},
        {"http://[::1]:8080/v1?x=1", "[::1]:8080"},
        {"localhost:8080/v1", ""},
    };
    for (const auto& [base, host] : cases) {
        EXPECT_EQ(SignInDestinations::hostOf(base), host) << base;
    }
}

// Asked once per host: an answer holds for every base on that host, and a later answer replaces it.
// The vEZ service always gets the sign-in and is never asked about.
TEST(SignInDestinations, AnAnswerHoldsForItsHostAlone) {
    auto defaults = std::make_shared<MemoryDefaults>();
    SignInDestinations destinations(defaults);
    const std::string own = "http://127.0.0.1:8080/v1";
    EXPECT_FALSE(destinations.isAnswered(own));
    EXPECT_FALSE(destinations.mayReceiveSignIn(own));
    EXPECT_TRUE(destinations.isAnswered(defaultChatProxyBaseURL));
    EXPECT_TRUE(destinations.mayReceiveSignIn(defaultChatProxyBaseURL));

    destinations.answer(own, true);
    EXPECT_TRUE(destinations.mayReceiveSignIn("http://127.0.0.1:8080"));
    EXPECT_FALSE(destinations.isAnswered("http://127.0.0.1:9090/v1"));
    destinations.answer("http://127.0.0.1:8080/other", false);
    EXPECT_TRUE(destinations.isAnswered(own));
    EXPECT_FALSE(destinations.mayReceiveSignIn(own));
    // Kept in the user defaults, for the next start.
    EXPECT_TRUE(SignInDestinations(defaults).isAnswered(own));
    EXPECT_FALSE(SignInDestinations(defaults).mayReceiveSignIn(own));
}

} // namespace
