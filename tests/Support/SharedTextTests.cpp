// Copies of a text share one buffer until one of them is changed; the change is that copy's alone.
#include "Support/SharedText.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(SharedText, CopiesShareUntilOneChangesAndTheChangeStaysItsOwn) {
    const SharedText answer = std::string(100'000, 'a');
    SharedText card = answer;
    EXPECT_TRUE(card.sharesBufferWith(answer));
    EXPECT_EQ(card.data(), answer.data());

    card += "b";
    EXPECT_FALSE(card.sharesBufferWith(answer));
    EXPECT_EQ(answer.size(), 100'000u);
    EXPECT_EQ(card.size(), 100'001u);
    EXPECT_EQ(card.str().substr(99'999), "ab");

    SharedText alone = "x";
    const char* before = alone.data();
    alone += "y";
    EXPECT_EQ(alone.data(), before) << "a text no other copy reads changes in place";
    EXPECT_EQ(alone, "xy");
    EXPECT_FALSE(SharedText().sharesBufferWith(SharedText())) << "empty texts share nothing";
}
