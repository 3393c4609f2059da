/*
 * Tests the store that keeps each session as a folder with a summary.json and a chat history,
 * grouped by working folder. Sessions are created, listed, found, repaired, moved to the trash,
 * restored and deleted, and results are checked both through the store and on the files
 * themselves. Several tests write the files directly, since the store must also cope with
 * summaries that other programs changed, damaged or copied in. A listing reports its extent
 * besides its summaries: whole, cut at the maximum, or partial when something could not be read or
 * a stop was asked.
 */
#include "Storage/SessionStore.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionDeleteTrash.hpp"
#include "Storage/SessionManagerError.hpp"
#include "Support/Dates.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <stop_token>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Every test gets an empty temporary home, constructed before the store. The callback supplies the
// model for a summary that names none, and its distinctive text shows in a result when that
// fallback was used.
class SessionStoreTest : public ::testing::Test {
  protected:
    testkit::TempHome home;
    SessionStore store{[] { return std::string("catalogue-default"); }};

    // Creates a session and then overwrites its dates with a minute counted from the epoch, so
    // that tests can order sessions without waiting. With withLastActive false the last activity
    // is left out, and updatedAt has to serve in its place.
    SessionSummary makeSession(const std::string& cwd, std::int64_t activeMinute,
                               bool withLastActive = true) {
        auto summary = store.createSession(cwd, "model-a");
        summary.updatedAt = Date{std::chrono::minutes{activeMinute}};
        summary.lastActiveAt = withLastActive ? std::optional(summary.updatedAt) : std::nullopt;
        store.saveSummary(summary);
        return summary;
    }
};

TEST_F(SessionStoreTest, CreateWritesSummaryAndEmptyFilesWithNewSessionDefaults) {
    auto summary = store.createSession("/work/app", "model-a");
    EXPECT_TRUE(isUuid(summary.info.id));
    EXPECT_EQ(lowercased(summary.info.id), summary.info.id);
    fs::path folder = ZoriPaths::fromEnvironment().sessionDirectory("/work/app", summary.info.id);
    EXPECT_EQ(readFileIfExists(folder / "chat_history.jsonl"), "");
    EXPECT_EQ(readFileIfExists(folder / "updates.jsonl"), "");
    EXPECT_EQ(summary.currentModelId, "model-a");
    EXPECT_EQ(summary.agentName, "zori-build-plan");
    EXPECT_EQ(summary.sandboxProfile, "off");
    EXPECT_EQ(summary.reasoningEffort, "high");
    EXPECT_EQ(summary.lastActiveAt, summary.updatedAt);
    // What createSession returns must equal what is read back, so no field may change on its way
    // through the file, dates included.
    EXPECT_EQ(store.loadSummary(summary.info.id, "/work/app"), summary);

    // An existing valid summary is returned as it stands, whatever model is passed.
    auto again = store.createSession("/work/app", "model-b", "  " + uppercased(summary.info.id) + "\n");
    // The id went in uppercase with white space around it, so it is trimmed and lowercased before
    // the lookup. The summary still names model-a although model-b was passed.
    EXPECT_EQ(again, summary);
    // Only white space counts as no id.
    EXPECT_NE(store.createSession("/work/app", "model-a", " \t").info.id, summary.info.id);
}

TEST_F(SessionStoreTest, IdsThatCannotNameAFolderNeverBecomePathComponents) {
    // The last two hold no path separator and are refused as well: the whole form of an id is
    // checked, not just its slashes and dots.
    for (std::string id : {"../../escape", "..", ".", "a/b", "not_a_uuid", "demo.guide"}) {
        EXPECT_THROW(store.createSession("/work/app", "m", id), InvalidSessionIdError) << id;
        EXPECT_THROW(store.appendHistoryLine("{}", id, "/work/app"), InvalidSessionIdError) << id;
        EXPECT_THROW(store.deleteSessionFolder(id, "/work/app"), InvalidSessionIdError) << id;
        // Lookups answer a bad id with nothing, while the calls above, which would change the
        // disk, throw.
        EXPECT_FALSE(store.findSummary(id)) << id;
        EXPECT_TRUE(store.loadHistory(id, "/work/app").empty()) << id;
    }
    EXPECT_FALSE(fs::exists(home.root() / "escape"));
}

TEST_F(SessionStoreTest, DemoSessionIdsCanBeCreatedAndFound) {
    // These are no UUIDs but are accepted for their demo form. Capitals are folded, so
    // "Demo-Show-Plan" is stored and found as demo-show-plan.
    for (std::string id : {"demo-guide", "demo-show-format", "Demo-Show-Plan"}) {
        auto created = store.createSession("/work/demo", "m", id);
        EXPECT_EQ(created.info.id, lowercased(id));
        auto found = store.findSummary(lowercased(id));
        ASSERT_TRUE(found) << id;
        EXPECT_EQ(found->info.cwd, "/work/demo");
        store.appendHistoryLine(R"({"type":"user","content":"hi"})", lowercased(id), "/work/demo");
        EXPECT_EQ(store.loadHistory(lowercased(id), "/work/demo").size(), 1u) << id;
    }
}

// A summary.json cut off mid-write beside an intact chat history: the session is listed again from its
// history, marked repaired, with a fresh summary and the damaged one kept beside it.
TEST_F(SessionStoreTest, ADamagedSummaryIsMadeAgainFromTheChatHistory) {
    const std::string id = "6f1c2a9e-4b7d-4e21-9a3c-2d5e8f0b1c47";
    const fs::path folder = ZoriPaths::fromEnvironment().sessionDirectory("/work/app", id);
    fs::create_directories(folder);
    for (const char* name : {"summary.json", "chat_history.jsonl"})
        fs::copy_file(testkit::fixturePath(std::string("storage/damaged-summary/") + name), folder / name);
    // Both files are read before the first listing, because the listing itself makes the repair
    // and writes to this folder.
    const std::optional<std::string> damaged = readFileIfExists(folder / "summary.json");
    const std::optional<std::string> history = readFileIfExists(folder / "chat_history.jsonl");

    const auto listing = store.listSummaries(10);
    EXPECT_EQ(listing.storedCount, 1u);
    ASSERT_EQ(listing.summaries.size(), 1u) << "the session vanished from the list";
    const SessionSummary& repaired = listing.summaries[0];
    EXPECT_EQ(repaired.info, (SessionInfo{id, "/work/app"}));
    EXPECT_EQ(repaired.displayTitle(), "Fix the parser crash on empty input (repaired)");
    EXPECT_EQ(formatIsoDate(repaired.createdAt), "2026-03-01T10:00:00.000Z");
    EXPECT_EQ(formatIsoDate(repaired.updatedAt), "2026-03-01T10:02:30.000Z");
    EXPECT_EQ(repaired.numChatMessages, 2);
    // This is the callback's answer: the repair found no model to take from the history.
    EXPECT_EQ(repaired.currentModelId, "catalogue-default");

    // Whole again on disk, nothing the user had lost.
    EXPECT_EQ(readFileIfExists(folder / "summary.json.damaged"), damaged);
    EXPECT_EQ(store.loadSummary(id, "/work/app"), repaired);
    EXPECT_EQ(store.findSummary(id), repaired);
    EXPECT_EQ(readFileIfExists(folder / "chat_history.jsonl"), history);
    // Listing again changes nothing; the title does not collect a second "(repaired)".
    EXPECT_EQ(store.listSummaries(10).summaries, listing.summaries);
}

// A session made again from its history keeps the model it was working with, not today's default.
TEST_F(SessionStoreTest, ARepairedSessionKeepsTheModelItsHistoryUsed) {
    const std::string system =
        R"({"type":"system","content":"You are Zori 3 Mini running inside Kestrune."})";
    const std::string prompt = R"({"type":"user","content":"Tidy the build"})";
    // Builds one assistant line and leaves the model key out when the name is empty. For zori-4.5
    // it ends in "content":"Done.","model":"zori-4.5"}.
    const auto answer = [](const std::string& model) {
        return R"({"type":"assistant","content":"Done.")" +
               (model.empty() ? std::string() : R"(,"model":")" + model + "\"") + "}";
    };
    // The cases run down the order of preference: the latest answer that names a model, then the
    // name in the system message ("Zori 3 Mini" becomes zori-3-mini), then the store's default.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        const char* model;
    } cases[] = {
        {"the last answer's model",
         {system, prompt, answer("zori-4.5"), prompt, answer("my-local-7b")},
         "my-local-7b"},
        {"answers that name none after one that does",
         {system, prompt, answer("zori-4.5"), prompt, answer("")},
         "zori-4.5"},
        {"an older history: the model its system message introduces",
         {system, prompt, answer("")},
         "zori-3-mini"},
        {"nothing names one", {prompt, answer("")}, "catalogue-default"},
    };
    for (const auto& c : cases) {
        // Created with model-a, which no case expects: that value in the result would mean the old
        // summary had been used.
        const SessionSummary made = store.createSession("/work/app", "model-a");
        const fs::path folder = ZoriPaths::fromEnvironment().sessionDirectory("/work/app", made.info.id);
        writeFileAtomically(folder / "chat_history.jsonl", joined(c.lines, "\n") + "\n");
        writeFileAtomically(folder / "summary.json", "{ cut off");
        // Looking up a single session repairs it too, not just a full listing.
        const std::optional<SessionSummary> repaired = store.findSummary(made.info.id);
        ASSERT_TRUE(repaired) << c.what;
        EXPECT_EQ(repaired->currentModelId, c.model) << c.what;
    }
}

// Without a prompt in its history there is nothing to list the session by: it stays out of the list,
// its damaged summary untouched, and recreating it keeps the history.
TEST_F(SessionStoreTest, ADamagedSummaryWithoutAPromptIsLeftAsItIs) {
    auto summary = store.createSession("/work/app", "model-a");
    fs::path folder = ZoriPaths::fromEnvironment().sessionDirectory("/work/app", summary.info.id);
    // An assistant message alone gives the session content worth keeping but no prompt to take a
    // title from.
    store.appendHistoryLine(R"({"type":"assistant","content":"keep me"})", summary.info.id, "/work/app");
    writeFileAtomically(folder / "summary.json", "{ not json");

    EXPECT_TRUE(store.listAllSummaries(10).empty());
    EXPECT_FALSE(store.findSummary(summary.info.id));
    EXPECT_EQ(readFileIfExists(folder / "summary.json"), "{ not json");
    EXPECT_FALSE(fs::exists(folder / "summary.json.damaged"));
    // With no valid summary to return, createSession writes a new one and takes the model passed
    // in, unlike for an intact session. The history beside it must not be emptied on the way.
    auto recreated = store.createSession("/work/app", "model-b", summary.info.id);
    EXPECT_EQ(recreated.currentModelId, "model-b");
    ASSERT_EQ(store.loadHistory(summary.info.id, "/work/app").size(), 1u);
}

TEST_F(SessionStoreTest, ListingSortsByLastActivityElseUpdateAndHonoursTheMaximum) {
    auto old = makeSession("/work/a", 1);
    auto newest = makeSession("/work/b", 30, false);
    auto middle = makeSession("/work/a", 20);
    // A plain file among the session folders is passed over, and the listing still counts as
    // whole.
    writeFileAtomically(ZoriPaths::fromEnvironment().projectSessionsDirectory("/work/a") / "stray-file", "x");

    auto listing = store.listSummaries(10);
    ASSERT_EQ(listing.summaries.size(), 3u);
    EXPECT_EQ(listing.extent, ListingExtent::whole);
    // The session from minute 30 has no last activity and comes first by its updatedAt, ahead of
    // minutes 20 and 1.
    EXPECT_EQ(listing.summaries[0].info.id, newest.info.id);
    EXPECT_EQ(listing.summaries[1].info.id, middle.info.id);
    EXPECT_EQ(listing.summaries[2].info.id, old.info.id);

    auto cut = store.listSummaries(2);
    EXPECT_EQ(cut.summaries.size(), 2u);
    EXPECT_EQ(cut.extent, ListingExtent::cut);
    EXPECT_TRUE(store.listAllSummaries(0).empty());
}

// The newest of many are found by reading the most recently written summaries first; a home whose
// summaries are dated after their files were written (copied in with older file dates) is read whole.
TEST_F(SessionStoreTest, TheNewestOfManyAreFoundWhateverTheDatesOfTheirFiles) {
    // activeMinute is the date inside the summary, which decides the order of the listing;
    // writtenMinute is the modification time of the file, which can disagree with it.
    struct Session {
        std::int64_t activeMinute;
        std::int64_t writtenMinute;
    };
    // The third case is the hardest on a reader that goes by file dates. By those the sessions run
    // 10, 50, 30, 20, 60, so the newest session sits in the oldest file, and a maximum of 1 must
    // still give 60.
    struct Case {
        const char* name;
        std::vector<Session> sessions;
        std::size_t maximum;
        std::vector<std::int64_t> listedMinutes;
    } cases[] = {
        {"each written when last active", {{1, 1}, {5, 5}, {3, 3}, {4, 4}, {2, 2}}, 2, {5, 4}},
        {"written long after", {{1, 90}, {5, 60}, {3, 95}, {4, 10}, {2, 99}}, 3, {5, 4, 3}},
        {"dated after their files", {{10, 100}, {50, 40}, {30, 30}, {60, 5}, {20, 20}}, 1, {60}},
        {"none kept", {{1, 1}, {2, 2}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the sessions of the case before, which would otherwise mix into this listing.
        fs::remove_all(ZoriPaths::fromEnvironment().sessionsDirectory());
        for (const Session& session : c.sessions) {
            const SessionSummary summary = makeSession("/work/app", session.activeMinute);
            const fs::path file =
                ZoriPaths::fromEnvironment().sessionDirectory("/work/app", summary.info.id) / "summary.json";
            // Set after makeSession, because saving the summary gives the file the current time.
            // The conversion is needed as the file clock may count from another epoch than the
            // system clock.
            fs::last_write_time(file, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{
                                          std::chrono::minutes{session.writtenMinute}}));
        }
        // Runs once with a store that has read nothing yet and once with the one that saved the
        // sessions; both must give the same answer.
        for (bool fresh : {true, false}) {
            SessionStore reader{[] { return std::string("catalogue-default"); }};
            SessionStore& lister = fresh ? reader : store;
            const auto listing = lister.listSummaries(c.maximum);
            std::vector<std::int64_t> minutes;
            for (const SessionSummary& summary : listing.summaries)
                minutes.push_back(
                    std::chrono::duration_cast<std::chrono::minutes>(summary.lastActiveAt->time_since_epoch())
                        .count());
            EXPECT_EQ(minutes, c.listedMinutes);
            // Holds for each case, since each stores more sessions than its maximum allows, the
            // one with a maximum of 0 included.
            EXPECT_EQ(listing.extent, ListingExtent::cut);
        }
    }
}

// A listing asked to stop reads no further summary: a quit does not wait for 100,000 of them. Each
// summary here names no model, so the store asks its default once per summary it decodes.
TEST_F(SessionStoreTest, AListingAskedToStopReadsNoFurtherSummary) {
    constexpr int stored = 40;
    for (int i = 0; i < stored; ++i) {
        // The files are written by hand because createSession would record a model, and the
        // default would then never be asked for.
        const std::string id = makeLowercaseUuid();
        const fs::path folder = ZoriPaths::fromEnvironment().sessionDirectory("/work/app", id);
        fs::create_directories(folder);
        std::ofstream(folder / "summary.json")
            << R"({"info":{"id":")" << id
            << R"(","cwd":"/work/app"},"updated_at":"2026-01-02T03:04:05.000Z"})";
    }
    struct Case {
        const char* name;
        std::size_t maximum;
        // The decoding during which the stop is asked; 0: before the listing begins.
        int stopAt;
    } cases[] = {
        {"every summary, stopped on the way", std::numeric_limits<std::size_t>::max(), 3},
        {"the newest few, stopped on the way", 5, 3},
        {"stopped before it began", std::numeric_limits<std::size_t>::max(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        int decoded = 0;
        // The callback doubles as a counter and as the trigger: at decoding number stopAt it asks
        // for the stop from inside the listing, which makes the moment exact without threads or
        // timing.
        const SessionStore reader{[&] {
            if (++decoded == c.stopAt)
                stop.request_stop();
            return std::string("catalogue-default");
        }};
        if (c.stopAt == 0)
            stop.request_stop();
        const SessionStore::SummaryListing listing = reader.listSummaries(c.maximum, stop.get_token());
        // The decoding under way when the stop comes is finished and no other begins: 3 of the 40
        // when stopped at the third, none when the stop came first.
        EXPECT_EQ(decoded, c.stopAt);
        EXPECT_EQ(listing.extent, ListingExtent::partial);
        // An upper bound, as the test leaves open how many of the decoded summaries a stopped
        // listing returns.
        EXPECT_LE(listing.summaries.size(), static_cast<std::size_t>(c.stopAt));
    }
}

TEST_F(SessionStoreTest, ListingsFollowSummariesChangedOrRemovedByAnyWriter) {
    SessionSummary kept = makeSession("/work/app", 2);
    SessionSummary other = makeSession("/work/app", 1);
    const fs::path file =
        ZoriPaths::fromEnvironment().sessionDirectory("/work/app", kept.info.id) / "summary.json";
    // This first listing reads both summaries, so the later ones have to notice changes and may
    // not repeat what was read here.
    ASSERT_EQ(store.listAllSummaries(10).size(), 2u);

    // Rewritten in place by another program: read anew.
    kept.generatedTitle = "Edited elsewhere";
    {
        // Truncating and rewriting keeps the same file in place, so the change cannot be told from
        // a new file having taken its name.
        std::ofstream out(file, std::ios::trunc);
        out << encodeJsonPretty(toJson(kept));
    }
    // front() is this session, active at minute 2; the other, at minute 1, is the one found by
    // back() further down.
    EXPECT_EQ(store.listAllSummaries(10).front().generatedTitle, "Edited elsewhere");
    // Broken, then mended.
    writeFileAtomically(file, "{not json");
    // The session has no prompt in its history to be repaired from, so it leaves the list until
    // its summary is valid again.
    EXPECT_EQ(store.listAllSummaries(10).size(), 1u);
    writeFileAtomically(file, encodeJsonPretty(toJson(kept)));
    EXPECT_EQ(store.listAllSummaries(10).size(), 2u);
    // Saved through the store, and gone.
    other.generatedTitle = "Saved";
    store.saveSummary(other);
    EXPECT_EQ(store.listAllSummaries(10).back().generatedTitle, "Saved");
    store.deleteSessionFolder(other.info.id, "/work/app");
    EXPECT_EQ(store.listAllSummaries(10).size(), 1u);
}

TEST_F(SessionStoreTest, MissingSessionsFolderIsACompleteEmptyListingButAnUnreadableOneIsNot) {
    auto empty = store.listSummaries(10);
    EXPECT_TRUE(empty.summaries.empty());
    // With no sessions folder there is nothing to miss, so an empty result can be taken as the
    // full answer.
    EXPECT_EQ(empty.extent, ListingExtent::whole);
    EXPECT_FALSE(store.findSummary(makeLowercaseUuid()));

    // A file where the sessions folder belongs cannot be listed: sessions may exist that cannot be seen.
    writeFileAtomically(ZoriPaths::fromEnvironment().sessionsDirectory(), "not a folder");
    auto unreadable = store.listSummaries(10);
    EXPECT_TRUE(unreadable.summaries.empty());
    // The result is empty as before, and the extent alone tells a caller not to conclude that
    // there are no sessions.
    EXPECT_EQ(unreadable.extent, ListingExtent::partial);
}

TEST_F(SessionStoreTest, AnIdInTwoProjectsIsListedTwiceAndFoundOnce) {
    auto summary = makeSession("/work/a", 5);
    auto copy = summary;
    copy.info.cwd = "/work/b";
    // The summary's cwd decides the folder it is saved in, so this adds a second session folder
    // under /work/b and leaves the first alone.
    store.saveSummary(copy);
    EXPECT_EQ(store.listAllSummaries(10).size(), 2u);
    // An uppercase id is accepted here too. Which of the two projects the match comes from is not
    // fixed by this test.
    auto found = store.findSummary(uppercased(summary.info.id));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->info.id, summary.info.id);
    EXPECT_FALSE(store.findSummary(makeLowercaseUuid()));
}

TEST_F(SessionStoreTest, MoveRestoreRoundTripThroughTheTrash) {
    auto summary = makeSession("/work/app", 5);
    const auto& id = summary.info.id;
    store.appendHistoryLine(R"({"type":"user","content":"hello"})", id, "/work/app");
    fs::path project = ZoriPaths::fromEnvironment().projectSessionsDirectory("/work/app");
    // With this file the project folder is not strictly empty once the session has left, so
    // removing it takes more than a plain test for emptiness.
    writeFileAtomically(project / ".DS_Store", "hidden");

    std::string group = SessionDeleteTrash::makeGroupFolder(ZoriPaths::fromEnvironment());
    fs::path parked = SessionDeleteTrash::itemURL(ZoriPaths::fromEnvironment(), group, id);
    store.moveSessionFolder(id, "/work/app", parked);
    EXPECT_TRUE(fs::exists(parked / "summary.json"));
    EXPECT_FALSE(fs::exists(project)) << "a project folder with only hidden entries goes";
    EXPECT_FALSE(store.findSummary(id));
    // The source is gone and the parked copy sits at the destination. The call has to leave that
    // copy alone, or the restore below would have nothing to bring back.
    EXPECT_NO_THROW(store.moveSessionFolder(id, "/work/app", parked))
        << "moving a missing session does nothing";

    store.restoreSessionFolder(id, "/work/app", parked);
    // The whole summary must match, dates included: moving and restoring do not count as activity.
    // The project folder, removed above, has to be made again for this.
    EXPECT_EQ(store.findSummary(id), summary);
    ASSERT_EQ(store.loadHistory(id, "/work/app").size(), 1u);

    // Removing the group deletes the parked session with it, so the next restore finds no source.
    SessionDeleteTrash::removeGroup(ZoriPaths::fromEnvironment(), group);
    try {
        store.restoreSessionFolder(id, "/work/app", parked);
        FAIL() << "restoring a purged session must fail";
    } catch (const SessionManagerError& error) {
        // The exact text is part of the check, not just the type of the exception.
        EXPECT_STREQ(error.what(), "Session not found");
    }
}

TEST_F(SessionStoreTest, DeleteRemovesTheFolderAndAnEmptiedProject) {
    auto first = makeSession("/work/app", 1);
    auto second = makeSession("/work/app", 2);
    store.deleteSessionFolder(first.info.id, "/work/app");
    // The second session still lives in this project, so its folder stays until that one is
    // deleted too.
    EXPECT_TRUE(fs::exists(ZoriPaths::fromEnvironment().projectSessionsDirectory("/work/app")));
    store.deleteSessionFolder(second.info.id, "/work/app");
    EXPECT_FALSE(fs::exists(ZoriPaths::fromEnvironment().projectSessionsDirectory("/work/app")));
    // Deleting a session that is already gone is quiet, even with its project folder missing.
    EXPECT_NO_THROW(store.deleteSessionFolder(second.info.id, "/work/app"));
}

} // namespace
} // namespace kestrune
