/*
 * Checks that starting a new conversation in a session sets the earlier history aside and leaves a
 * history holding just the new first record. Each conversation has its own texts, so the files
 * read back show which one they hold. The current history is read through the store, the earlier
 * ones straight from the session's conversations folder with ChatHistory::load.
 */
#include "Storage/ChatHistory.hpp"
#include "Storage/SessionStore.hpp"

#include "Support/Files.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Equals 2026-01-02T00:00:00.123Z. Being fixed, it makes the names of the kept files predictable;
// they use hyphens in place of the colons.
const Date newHistoryDate{std::chrono::milliseconds{1'767'312'000'123}};

TEST(SessionNewHistory, KeepsTheEarlierHistoryAsideAndReloadsOnlyTheNewOne) {
    testkit::TempHome home;
    SessionStore store{[] { return std::string("model-a"); }};
    const SessionSummary summary = store.createSession("/work/app", "model-a");
    const std::string& id = summary.info.id;
    store.appendHistoryRecord({{"type", "system"}, {"content", "old system"}}, id, "/work/app");
    store.appendHistoryRecord({{"type", "user"}, {"content", "old prompt"}}, id, "/work/app");

    store.startNewHistory({{"type", "system"}, {"content", "new system"}}, id, "/work/app", newHistoryDate);
    store.appendHistoryRecord({{"type", "user"}, {"content", "new prompt"}}, id, "/work/app");
    // A second new conversation in the same millisecond keeps the first one's history too.
    store.startNewHistory({{"type", "system"}, {"content", "newest system"}}, id, "/work/app",
                          newHistoryDate);

    const std::vector<ConversationMessage> loaded = store.loadHistory(id, "/work/app");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].content, "newest system");

    const fs::path earlier = store.paths().sessionDirectory("/work/app", id) / "conversations";
    const std::vector<ConversationMessage> first =
        ChatHistory::load(earlier / "2026-01-02T00-00-00.123Z.jsonl");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].content, "old prompt");
    // The name for this millisecond was taken, so the second history gets the suffix -2 and does
    // not overwrite the first.
    const std::vector<ConversationMessage> second =
        ChatHistory::load(earlier / "2026-01-02T00-00-00.123Z-2.jsonl");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].content, "new prompt");
}

TEST(SessionNewHistory, NeverRecreatesARemovedSessionFolder) {
    testkit::TempHome home;
    SessionStore store{[] { return std::string("model-a"); }};
    const SessionSummary summary = store.createSession("/work/app", "model-a");
    store.deleteSessionFolder(summary.info.id, "/work/app");
    // The folder was deleted just before, so this must fail and not quietly bring the session
    // back.
    EXPECT_THROW(store.startNewHistory({{"type", "system"}}, summary.info.id, "/work/app", newHistoryDate),
                 fs::filesystem_error);
    EXPECT_FALSE(fs::exists(store.paths().sessionDirectory("/work/app", summary.info.id)));
}

} // namespace
} // namespace kestrune
