#include "Support/Uuid.hpp"
#include "Support/UuidMaker.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace kestrune;

TEST(Uuid, MadeUuidsAreVersionFourInTheRequestedCaseAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto upper = makeUuid();
        const auto lower = makeLowercaseUuid();
        for (const auto& uuid : {upper, lower}) {
            ASSERT_TRUE(isUuid(uuid)) << uuid;
            EXPECT_EQ(uuid[14], '4') << uuid;
            EXPECT_NE(std::string("89abAB").find(uuid[19]), std::string::npos) << uuid;
            EXPECT_TRUE(seen.insert(uuid).second) << uuid;
        }
        EXPECT_EQ(upper.find_first_of("abcdef"), std::string::npos) << upper;
        EXPECT_EQ(lower.find_first_of("ABCDEF"), std::string::npos) << lower;
    }
}

// The maker draws random bytes for 256 ids at a time: its ids stay well formed and distinct past a
// draw's end, and two makers never hand out the same ids.
TEST(Uuid, AMakersIdsAreUpperCaseVersionFourAndDistinctAcrossDraws) {
    std::set<std::string> seen;
    UuidMaker first;
    UuidMaker second;
    for (int i = 0; i < 600; ++i) {
        for (const auto& uuid : {first.next(), second.next()}) {
            ASSERT_TRUE(isUuid(uuid)) << uuid;
            EXPECT_EQ(uuid[14], '4') << uuid;
            EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
            EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << uuid;
            EXPECT_TRUE(seen.insert(uuid).second) << uuid;
        }
    }
}

TEST(Uuid, RecognisesOnlyTheCanonicalForm) {
    const std::pair<const char*, bool> cases[] = {
        {"123e4567-e89b-42d3-a456-426614174000", true},   {"123E4567-E89B-42D3-A456-426614174000", true},
        {"123e4567e89b42d3a456426614174000", false},      {"{123e4567-e89b-42d3-a456-426614174000}", false},
        {"123e4567-e89b-42d3-a456-42661417400g", false},  {"123e4567-e89b-42d3-a456_426614174000", false},
        {"123e4567-e89b-42d3-a456-4266141740000", false}, {"", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(isUuid(text), expected) << text;
    }
}
