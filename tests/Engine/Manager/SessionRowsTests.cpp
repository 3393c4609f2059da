/*
 * Pins down how session data becomes dashboard rows: the order rows are listed in, the values a
 * row takes from live fields or from a stored summary, and the key a typed session id is reduced
 * to. The tests build their input by hand and compare results directly, so no session has to run.
 */
#include "Engine/Manager/ManagerTestSupport.hpp"
#include "Engine/Manager/SessionIds.hpp"
#include "Engine/Manager/SessionRows.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

DashboardRow orderRow(std::string id, bool pinned, AgentRuntimeState state, int minute) {
    DashboardRow row;
    row.id = std::move(id);
    row.pinned = pinned;
    row.state = state;
    row.updatedAt = Date{std::chrono::minutes{minute}};
    return row;
}

TEST(SessionRows, OrderIsPinnedThenStateRankThenNewestAndStable) {
    using enum AgentRuntimeState;
    // The two pinned rows are failed, the rank that comes last among unpinned rows, so leading the
    // list proves that pinning beats state. The unpinned "failed" is the newest at minute 9 yet
    // ends last, so state beats time. The two ties share state and minute 3 and must keep their
    // insertion order.
    std::vector<DashboardRow> rows{
        orderRow("inactive-old", false, inactive, 1),
        orderRow("failed", false, failed, 9),
        orderRow("idle", false, idle, 1),
        orderRow("pinned-failed", true, failed, 1),
        orderRow("blocked", false, blocked, 1),
        orderRow("inactive-new", false, inactive, 5),
        orderRow("completed", false, completed, 1),
        orderRow("needs-input", false, needsInput, 1),
        orderRow("pinned-new", true, failed, 2),
        orderRow("working", false, working, 1),
        orderRow("tie-first", false, inactive, 3),
        orderRow("tie-second", false, inactive, 3),
    };
    SessionRows::sort(rows);
    EXPECT_EQ(rowIdsOf(rows),
              (std::vector<std::string>{"pinned-new", "pinned-failed", "needs-input", "working", "completed",
                                        "blocked", "idle", "inactive-new", "tie-first", "tie-second",
                                        "inactive-old", "failed"}));
}

TEST(SessionRows, LiveRowsShowWorkingWhileRunningAndNeverANegativeEstimate) {
    DashboardFields fields;
    fields.summary = SessionSummary({"abc", "/w"}, "zori-4", Date{1h}, Date{2h});
    fields.summary.lastActiveAt = Date{3h};
    fields.state = AgentRuntimeState::idle;
    fields.activityLine = "Ready";
    fields.model = "zori-5";
    fields.isRunning = true;
    // A negative estimate is shown as 0, not as -40.
    fields.contextTokensEstimate = -40;

    const DashboardRow listed = SessionRows::fromFields("abc", fields);
    EXPECT_EQ(listed.state, AgentRuntimeState::working);
    EXPECT_EQ(listed.contextTokensUsed, 0);
    EXPECT_EQ(listed.modelId, "zori-5");
    EXPECT_EQ(listed.updatedAt, Date{3h});
    // A live session the listing left out is dated by its summary's update.
    EXPECT_EQ(SessionRows::fromFields("abc", fields, false).updatedAt, Date{2h});

    // The same summary without live fields: the state is inactive, the missing title gets a
    // placeholder, and last activity at 3h wins over the update at 2h.
    const DashboardRow stored = SessionRows::fromSummary(fields.summary);
    EXPECT_EQ(stored.state, AgentRuntimeState::inactive);
    EXPECT_EQ(stored.activityLine, "Viewing history");
    EXPECT_EQ(stored.title, "Untitled session");
    EXPECT_EQ(stored.updatedAt, Date{3h});
}

TEST(SessionIds, AreTrimmedLowerCasedAndRefusedWhenTheyCannotNameAFolder) {
    // Outer whitespace is dropped but an inner space refuses the id, and so does a non-ASCII
    // letter.
    const struct {
        std::string given;
        std::optional<std::string> key;
    } cases[]{
        {"ABC-def-1", "abc-def-1"}, {"  abc \n", "abc"}, {"", std::nullopt},    {"../x", std::nullopt},
        {"a/b", std::nullopt},      {".", std::nullopt}, {"a b", std::nullopt}, {"ÄBC", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionIds::normalized(c.given), c.key) << c.given;
}

} // namespace
