/*
 * Runs slash commands against a real session actor and checks three things: the returned
 * SubmitResult, the card left in the scrollback, and the state left in the stores and on disk.
 * Most tests share a fixture with one session home and one actor, whose run helper sends the text
 * and picks out the new card by comparing snapshots taken before and after. History records
 * written by the fixture go to storage, so those tests activate the session again to load them.
 * The later tests leave the fixture and drive whole turns, some with extra threads and a clock
 * that can be held, to check that the conversation started by "/new" stays apart from the one it
 * replaces.
 */
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/TurnTestSupport.hpp"

#include "Engine/Commands/MemoryNotes.hpp"
#include "Engine/Commands/SlashCommandRegistry.hpp"
#include "Engine/Context/ModelContextWindow.hpp"
#include "Engine/Context/TokenEstimate.hpp"
#include "Storage/ChatHistory.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using SubmitKind = SubmitResult::Kind;

// The card is held by value, so it can still be inspected after the snapshot it was taken from has
// been released.
struct SlashCommandOutcome {
    SubmitResult result;
    // The card the command added, if any.
    std::optional<ScrollbackEntry> card;
};

// Members are built in the order they are declared and destroyed in reverse: summary needs home to
// exist, and actor must let go before the home it was activated from goes away. Keep that order
// when adding members.
class SlashCommandTest : public ::testing::Test {
  protected:
    SessionHome home;
    SessionSummary summary = home.newSession();
    std::shared_ptr<SessionActor> actor;

    void SetUp() override { actor = home.activated(summary); }

    // Writes chat history lines before the session is activated again.
    void writeHistory(const std::vector<Json>& lines) {
        // The records go through the session store and not through the actor, so the current
        // actor's messages are not what changes here. Callers follow up with reactivate to see the
        // lines.
        for (const Json& line : lines)
            home.services.sessions().appendHistoryRecord(line, summary.info.id, summary.info.cwd);
    }

    void reactivate() {
        // Releasing the old actor first matters: a plain assignment would build the new one while
        // the old one is still alive, and two actors would then share the same session files.
        actor.reset();
        actor = home.activated(summary);
    }

    // Finds the card by id and not by counting. "/new" can leave a shorter scrollback than it
    // found, which a size comparison would take for no new card. If a command adds several cards,
    // just the last is returned, so tests that need an earlier one read the snapshot themselves.
    SlashCommandOutcome run(const std::string& text) {
        const std::shared_ptr<const SessionSnapshot> before = actor->snapshot();
        // An empty scrollback gives an empty id here, so the first card a session ever gets still
        // counts as new.
        const std::string lastBefore = before->scrollback.empty() ? "" : before->scrollback.back()->id;
        SlashCommandOutcome outcome{actor->handleSlashCommand(text), std::nullopt};
        const std::shared_ptr<const SessionSnapshot> after = actor->snapshot();
        if (!after->scrollback.empty() && after->scrollback.back()->id != lastBefore)
            outcome.card = *after->scrollback.back();
        return outcome;
    }

    std::filesystem::path memoryFolder() const { return home.services.paths().memoryDirectory(); }
};

// A command, what it answers, and the card it leaves (none when the title is absent). "{cwd}" in a
// body stands for the session's workspace.
struct SlashCommandCase {
    // When title is absent the test loop stops after checking that no card appeared, so body and
    // kind are not looked at and such rows leave the body empty.
    std::string text;
    SubmitResult result;
    std::optional<std::string> title;
    std::string body;
    ScrollbackEntryKind kind = ScrollbackEntryKind::system;
};

// The rows run in order against one session, so no row may change what a later one expects: the
// model must stay zori-4, and no goal, plan or note may come into being. "/new" and "/clear" stand
// last because they replace the conversation and its cards.
TEST_F(SlashCommandTest, EveryCommandAnswersAndLeavesItsCard) {
    const SubmitResult handled = SubmitResult::handledLocally();
    const std::string modelUsage =
        "Current model: **zori-4**\n\nUsage: `/model <name>`\nUse a model id from the "
        "available models list (session toolbar or Settings).";
    // Begins with the closing backtick because each row supplies the opening one and the command
    // name. "/NoPe Some Args" expects "`/nope" plus this tail: the name is lowered and its
    // arguments are left out.
    const std::string unknownTail =
        "` is not a built-in command.\n\nType `/help` for the full list, or `/` to search.";
    // Rewind numbers are typed from one but returned from zero: "/rewind 3" gives 2 and "/undo 1"
    // gives 0. Values below one are clamped, so 0 and -4 both give 0, while a word such as "two"
    // gets the usage card. Free text is trimmed at its ends and keeps its capitals, as "/fork  Try
    // It In Rust " shows, and an argument of blanks alone counts as no argument.
    const std::vector<SlashCommandCase> cases{
        {"/help", handled, "Slash commands", SlashCommandRegistry::helpMarkdown()},
        {"/?", handled, "Slash commands", SlashCommandRegistry::helpMarkdown()},
        {"/model", handled, "Model", modelUsage},
        {"/M   ", handled, "Model", modelUsage},
        {"/effort max", handled, "Effort", "Usage: `/effort low|medium|high|xhigh`"},
        {"/effort", handled, "Effort", "Usage: `/effort low|medium|high|xhigh`"},
        {"/rewind", SubmitResult::openRewind(std::nullopt), std::nullopt, ""},
        {"/undo 1", SubmitResult::openRewind(0), std::nullopt, ""},
        {"/rewind 0", SubmitResult::openRewind(0), std::nullopt, ""},
        {"/rewind -4", SubmitResult::openRewind(0), std::nullopt, ""},
        {"/rewind 3", SubmitResult::openRewind(2), std::nullopt, ""},
        {"/rewind two", handled, "Rewind",
         "Usage: `/rewind` or `/rewind <prompt#>` \u2014 open the rewind picker."},
        {"/rename", handled, "Rename", "Usage: `/rename <title>`"},
        {"/title   ", handled, "Rename", "Usage: `/rename <title>`"},
        {"/exit-plan", handled, "Plan mode", "Not in plan mode."},
        {"/unplan", handled, "Plan mode", "Not in plan mode."},
        {"/copy", handled, "Copy", "No assistant reply to copy yet."},
        {"/export", handled, "Export", "Nothing to export."},
        {"/interject", handled, "Interject",
         "Usage: /interject <text> \u2014 steer the agent mid-turn without cancelling."},
        {"/steer  ", handled, "Interject",
         "Usage: /interject <text> \u2014 steer the agent mid-turn without cancelling."},
        {"/home", SubmitResult::of(SubmitKind::requestHome), std::nullopt, ""},
        {"/welcome", SubmitResult::of(SubmitKind::requestHome), std::nullopt, ""},
        {"/login", SubmitResult::of(SubmitKind::showLogin), std::nullopt, ""},
        {"/logout", SubmitResult::of(SubmitKind::performLogout), std::nullopt, ""},
        {"/usage manage", SubmitResult::of(SubmitKind::showUsage), std::nullopt, ""},
        {"/cost", SubmitResult::of(SubmitKind::showUsage), std::nullopt, ""},
        {"/settings", SubmitResult::of(SubmitKind::openSettings), std::nullopt, ""},
        {"/config", SubmitResult::of(SubmitKind::openSettings), std::nullopt, ""},
        {"/preferences", SubmitResult::of(SubmitKind::openSettings), std::nullopt, ""},
        {"/prefs", SubmitResult::of(SubmitKind::openSettings), std::nullopt, ""},
        {"/fork", SubmitResult::requestFork(std::nullopt), std::nullopt, ""},
        {"/fork    ", SubmitResult::requestFork(std::nullopt), std::nullopt, ""},
        {"/fork  Try It In Rust ", SubmitResult::requestFork("Try It In Rust"), std::nullopt, ""},
        {"/delete", SubmitResult::of(SubmitKind::requestDeleteSession), std::nullopt, ""},
        {"/btw", handled, "BTW",
         "Usage: `/btw <question>` \u2014 side answer without interrupting the main turn."},
        {"/btw  Why X? ", SubmitResult::requestBtw("Why X?"), std::nullopt, ""},
        {"/imagine", handled, "Vodidiz", "Usage: `/imagine <description>`"},
        {"/imagine  A red fox ", SubmitResult::requestImagine("A red fox", false), std::nullopt, ""},
        {"/imagine-video", handled, "Vodidiz video", "Usage: `/imagine-video <description>`"},
        {"/video a dog running", SubmitResult::requestImagine("a dog running", true), std::nullopt, ""},
        {"/workflow", SubmitResult::of(SubmitKind::openWorkflows), std::nullopt, ""},
        {"/workflows ship-check", SubmitResult::of(SubmitKind::openWorkflows), std::nullopt, ""},
        {"/deep-research", handled, "Deep research", "Usage: `/deep-research <query>`"},
        {"/research  ", handled, "Deep research", "Usage: `/deep-research <query>`"},
        {"/goal", handled, "Goal", "No active goal. `/goal <objective>` to set one."},
        {"/loop", handled, "Loop", "Usage: `/loop <interval> <prompt>` e.g. `/loop 30m check deploy status`"},
        {"/mcps", SubmitResult::of(SubmitKind::openExtensions), std::nullopt, ""},
        {"/mcp", SubmitResult::of(SubmitKind::openExtensions), std::nullopt, ""},
        {"/skills", SubmitResult::of(SubmitKind::openExtensions), std::nullopt, ""},
        {"/plugins", SubmitResult::of(SubmitKind::openExtensions), std::nullopt, ""},
        {"/hooks", SubmitResult::of(SubmitKind::openExtensions), std::nullopt, ""},
        {"/extensions list", SubmitResult::of(SubmitKind::openExtensions), std::nullopt, ""},
        {"/memory", handled, "Memory", "No notes yet. `/remember <note>` to save one."},
        {"/remember", handled, "Remember", "Usage: `/remember <note>`"},
        {"/remember   ", handled, "Remember", "Usage: `/remember <note>`"},
        {"/view-plan", handled, "Plan", "No plan.md yet. Enter plan mode (`/plan`) to draft one."},
        {"/show-plan", handled, "Plan", "No plan.md yet. Enter plan mode (`/plan`) to draft one."},
        {"/plan-view", handled, "Plan", "No plan.md yet. Enter plan mode (`/plan`) to draft one."},
        {"/nope", handled, "Unknown command", "`/nope" + unknownTail, ScrollbackEntryKind::error},
        {"/NoPe Some Args", handled, "Unknown command", "`/nope" + unknownTail, ScrollbackEntryKind::error},
        {"/", handled, "Unknown command", "`/" + unknownTail, ScrollbackEntryKind::error},
        {"/new", handled, "New conversation", "Started a fresh conversation.\n\nWorkspace: `{cwd}`"},
        {"/clear", handled, "New conversation", "Started a fresh conversation.\n\nWorkspace: `{cwd}`"},
    };
    for (const SlashCommandCase& test : cases) {
        // The same assertions serve all rows, so the trace is what tells which command failed.
        SCOPED_TRACE(test.text);
        const SlashCommandOutcome outcome = run(test.text);
        EXPECT_EQ(outcome.result, test.result);
        if (!test.title) {
            // The streamed title is evaluated just when the check fails, which is when a card
            // exists, so the empty optional is not dereferenced.
            EXPECT_FALSE(outcome.card) << outcome.card->title;
            continue;
        }
        // A missing card ends the whole test, not just this row, because the lines below
        // dereference it.
        ASSERT_TRUE(outcome.card);
        const ScrollbackEntry& card = *outcome.card;
        EXPECT_EQ(card.title, *test.title);
        // The workspace path is known once the session exists, so the placeholder is filled in
        // here. For rows without it the body is compared unchanged.
        EXPECT_EQ(card.body, replacingAll(test.body, "{cwd}", summary.info.cwd));
        EXPECT_EQ(card.kind, test.kind);
        // A command's card arrives finished: it is neither folded, still growing nor tied to a
        // tool call or subagent.
        EXPECT_FALSE(card.isCollapsed || card.isStreaming || card.isBackground);
        EXPECT_FALSE(card.toolName || card.toolCallId || card.status || card.subagentType ||
                     card.activityLine || card.elapsedMs);
        // Exact equality holds because time in the test home does not move on its own between the
        // command and this check.
        EXPECT_EQ(card.createdAt, home.clock->now());
        EXPECT_TRUE(isUuid(card.id)) << card.id;
    }
}

TEST_F(SlashCommandTest, ImageCommandsNeedTheVendorProvider) {
    // With a description, the same command returns requestImagine in the table test. After the
    // provider change it is answered locally with an explaining card instead.
    actor->setInferenceProvider(InferenceProviderKind::appleIntelligence);
    const SlashCommandOutcome image = run("/imagine a cat");
    EXPECT_EQ(image.result, SubmitResult::handledLocally());
    ASSERT_TRUE(image.card);
    EXPECT_EQ(image.card->title, "Vodidiz");
    EXPECT_EQ(image.card->body,
              "Image generation needs **Zori (vEZ)** and coding credits. Switch provider in "
              "Settings \u2192 Intelligence, or sign in with vEZ.");
    const SlashCommandOutcome video = run("/imagine-video a cat");
    ASSERT_TRUE(video.card);
    EXPECT_EQ(video.card->title, "Vodidiz video");
    // Just the start is compared, which is enough to tell the video wording from the image wording
    // above.
    EXPECT_TRUE(startsWith(video.card->body, "Video generation needs **Zori (vEZ)**"));
}

TEST_F(SlashCommandTest, CopyAndExportReadTheConversation) {
    // The five records cover the kinds of step that matter: a prompt, a reply with text, an empty
    // step that carries only a tool call, that call's output, and an empty last step. Each one
    // becomes a section of the export, headed by its role. An empty step still gets its heading,
    // so three line breaks follow "### assistant" before "### tool", and the tool call itself is
    // not printed.
    writeHistory({
        {{"type", "user"}, {"content", "Fix the build"}},
        {{"type", "assistant"}, {"content", "First answer"}},
        {{"type", "assistant"},
         {"content", ""},
         {"tool_calls",
          Json::array({{{"id", "c1"}, {"function", {{"name", "read_file"}, {"arguments", "{}"}}}}})}},
        {{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "file text"}},
        {{"type", "assistant"}, {"content", ""}},
    });
    reactivate();

    // Empty assistant steps are skipped: the newest reply with text is copied.
    EXPECT_EQ(run("/copy").result, SubmitResult::copyToPasteboard("First answer"));
    // The system message of the conversation is synthetic and stays out of the export.
    EXPECT_EQ(run("/export").result,
              SubmitResult::copyToPasteboard("### user\nFix the build\n\n### assistant\nFirst answer\n\n### "
                                             "assistant\n\n\n### tool\nfile text\n\n### assistant\n"));
    // What remains after this is the new synthetic system message, which neither command counts as
    // content, so both fall back to their empty answers.
    EXPECT_EQ(run("/new").result, SubmitResult::handledLocally());
    EXPECT_EQ(run("/export").card->body, "Nothing to export.");
    EXPECT_EQ(run("/copy").card->body, "No assistant reply to copy yet.");
}

TEST_F(SlashCommandTest, NewConversationDoesNotMergeWithTheOldOneOnReload) {
    // The session's first activation wrote the system line of its first conversation.
    writeHistory({
        {{"type", "user"}, {"content", "old prompt"}},
        {{"type", "assistant"}, {"content", "old answer"}},
    });
    reactivate();
    const std::vector<ConversationMessage> old = actor->messages();
    // The system line from the first activation plus the two records just written.
    ASSERT_EQ(old.size(), 3u);

    run("/new");
    const std::vector<ConversationMessage> fresh = actor->messages();
    // The conversation starts over with its system message alone. The command's own card lives in
    // the scrollback and is not a message.
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].role, MessageRole::system);
    EXPECT_TRUE(fresh[0].isSynthetic);
    const std::shared_ptr<const SessionSnapshot> shown = actor->snapshot();
    ASSERT_EQ(shown->scrollback.size(), 1u);
    EXPECT_EQ(shown->scrollback[0]->title, "New conversation");

    // The new conversation goes on, and the session is opened again later.
    writeHistory({{{"type", "user"}, {"content", "new prompt"}}});
    reactivate();
    const std::vector<ConversationMessage> reloaded = actor->messages();
    // One system line and the new prompt. Had the old lines stayed in the same history file, the
    // reload would bring the old prompt and answer back as well.
    ASSERT_EQ(reloaded.size(), 2u);
    EXPECT_EQ(reloaded[0].content, fresh[0].content);
    EXPECT_EQ(reloaded[1].content, "new prompt");

    // The old conversation is kept, not destroyed.
    const std::filesystem::path earlier =
        home.sessionFile(summary, std::string(SessionStore::earlierConversationsFolder));
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(earlier))
        kept.push_back(entry.path());
    // One "/new" sets aside one file, so a second entry here would mean the old history was split
    // or copied twice.
    ASSERT_EQ(kept.size(), 1u);
    // The kept file loads with the ordinary history loader, so the earlier conversation stays
    // readable in the same format. The order and the system line are checked along with the
    // answer.
    const std::vector<ConversationMessage> kept0 = ChatHistory::load(kept[0]);
    ASSERT_EQ(kept0.size(), 3u);
    EXPECT_EQ(kept0[0].content, old[0].content);
    EXPECT_EQ(kept0[2].content, "old answer");
}

TEST_F(SlashCommandTest, NewConversationDropsTheOldPromptsFileSnapshots) {
    // The file needs content on disk before the snapshot is asked for, since that content is what
    // the snapshot would keep.
    const std::filesystem::path file = std::filesystem::path(home.workspace) / "a.txt";
    { std::ofstream(file) << "before old prompt 0"; }
    RewindSnapshotStore& rewind = *home.services.rewindSnapshots();
    // The old prompt has index 0, the same index the first prompt after "/new" will have. That
    // clash is why leftover points matter: they would belong, by number, to the new conversation.
    rewind.beginPrompt(summary.info.id, summary.info.cwd, 0, "old prompt");
    rewind.snapshotBeforeWrite(summary.info.id, summary.info.cwd, file.string());
    // Makes sure there is a point to lose, otherwise the emptiness check after "/new" would pass
    // without proving anything.
    ASSERT_EQ(rewind.listPoints(summary.info.id, summary.info.cwd).size(), 1u);

    run("/new");
    // Prompt 0 of the new conversation takes its own snapshot, never the old prompt's.
    EXPECT_TRUE(rewind.listPoints(summary.info.id, summary.info.cwd).empty());
}

TEST_F(SlashCommandTest, RememberAppendsOneJsonLinePerNoteAndMemoryShowsTheLastTwenty) {
    // Quotes, backslashes, a line break and a tab all have to be escaped in JSON. An unescaped
    // line break would split the note over two lines of the file.
    const std::string note = "say \"hi\" to C:\\temp\nand\tthen";
    // The blanks around the note are dropped, while the line break and tab inside it are kept, as
    // the card body shows.
    const SlashCommandOutcome saved = run("/remember   " + note + "  ");
    ASSERT_TRUE(saved.card);
    EXPECT_EQ(saved.card->title, "Remembered");
    EXPECT_EQ(saved.card->body, note);
    const std::vector<std::string> lines = MemoryNotes::lastLines(memoryFolder());
    // One line although the note itself contains a line break, which shows the break was written
    // in its escaped form.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], MemoryNotes::line(home.clock->now(), note));
    // Reading the line back must give the note unchanged, so escaping loses nothing.
    EXPECT_EQ(parseJson(lines[0])->at("note"), note);

    // Counting starts at 2 because the note above was the first. That makes 25 notes in all, so
    // the last twenty run from "note 6" to "note 25".
    for (int i = 2; i <= 25; ++i)
        run("/remember note " + std::to_string(i));
    const SlashCommandOutcome shown = run("/mem");
    ASSERT_TRUE(shown.card);
    const std::vector<std::string> last = MemoryNotes::lastLines(memoryFolder());
    ASSERT_EQ(last.size(), 20u);
    EXPECT_NE(last.front().find("note 6"), std::string::npos);
    // The stored lines are shown as they are, oldest first, inside a code fence so that their
    // quotes and backslashes are not read as Markdown.
    EXPECT_EQ(shown.card->body, "```\n" + joined(last, "\n") + "\n```");
}

TEST_F(SlashCommandTest, RememberSaysSoWhenTheNoteWasNotSaved) {
    // The notes file's place is taken by a folder: the card must not confirm a lost note.
    std::filesystem::create_directories(memoryFolder() / "notes.jsonl");
    const SlashCommandOutcome saved = run("/remember keep this");
    ASSERT_TRUE(saved.card);
    // The title tells the outcomes apart: "Remembered" confirms a saved note, while "Remember" is
    // used for the usage text and for this failure.
    EXPECT_EQ(saved.card->title, "Remember");
    EXPECT_TRUE(saved.card->body.starts_with("The note was not saved: ")) << saved.card->body;
    // Reading copes with the folder too and answers as if there were no notes.
    EXPECT_EQ(run("/memory").card->body, "No notes yet. `/remember <note>` to save one.");
}

TEST_F(SlashCommandTest, ViewPlanShowsTheSessionsPlanFile) {
    // The stream is a temporary, so it is closed at the end of this statement and the text is on
    // disk before the command reads it.
    std::ofstream(home.sessionFile(summary, "plan.md")) << "# Plan\n1. Do it";
    const SlashCommandOutcome shown = run("/view-plan");
    ASSERT_TRUE(shown.card);
    EXPECT_EQ(shown.card->body, "# Plan\n1. Do it");
}

TEST_F(SlashCommandTest, ContextUpdatesTheEstimateAndShowsTheSessionStats) {
    writeHistory({{{"type", "user"}, {"content", std::string(4000, 'x')}}});
    reactivate();
    // Taken before the command from the messages the actor loaded. The command adds a card and not
    // a message, so the same figure must show up in the card and in the snapshot.
    const std::int64_t estimate = TokenEstimate::total(actor->messages());
    const SlashCommandOutcome info = run("/session-info");
    ASSERT_TRUE(info.card);
    EXPECT_EQ(info.card->title, "Session info");
    // The target comes from the production function and not from a copied number. The 85 passed
    // here is also the percentage printed in the card, so the two must change together.
    const std::int64_t target = ModelContextWindow::autoCompactTarget("zori-4", 8192, 85);
    // The two messages are the system line and the long prompt. The percentage uses integer
    // division and rounds down: against a window of 500000, an estimate under 5000 tokens prints
    // as 0%.
    EXPECT_EQ(
        info.card->body,
        "**Session** `" + summary.info.id +
            "`\n- **Model:** zori-4\n- **Messages:** 2\n- **Est. tokens:** ~" + std::to_string(estimate) +
            " / 500000 (" + std::to_string(estimate * 100 / 500000) +
            "% full)\n- **Auto-compact target:** ~" + std::to_string(target) +
            " tok (85% of usable window)\n- **Permission:** Ask\n- **Workspace:** `" + summary.info.cwd +
            "`\n\nTip: `/compact` forces summarization. Huge tool dumps and base64 images are truncated "
            "automatically.");
    // The command also stores its estimate in the session state, beyond printing it.
    EXPECT_EQ(actor->snapshot()->contextTokensEstimate, estimate);
}

TEST_F(SlashCommandTest, CompactReportsTheEstimatesAroundTheCompaction) {
    writeHistory({
        {{"type", "user"}, {"content", "a prompt"}},
        {{"type", "assistant"}, {"content", "an answer"}},
    });
    reactivate();
    // Must be read before the command runs, because the compaction changes the messages this
    // figure is computed from.
    const std::int64_t before = TokenEstimate::total(actor->messages());
    const SlashCommandOutcome compacted = run("/compact  keep the API notes");
    EXPECT_EQ(compacted.result, SubmitResult::handledLocally());
    ASSERT_TRUE(compacted.card);
    EXPECT_EQ(compacted.card->title, "Compact");
    // The second figure is read from the snapshot after the command, so the card has to agree with
    // the estimate the session now holds. The words typed after "/compact" do not appear in the
    // card.
    EXPECT_EQ(compacted.card->body, "Conversation compacted.\n- **Before:** ~" + std::to_string(before) +
                                        " tok\n- **After:** ~" +
                                        std::to_string(actor->snapshot()->contextTokensEstimate) +
                                        " tok\n- **Model window:** 500000 tok (zori-4)");
}

TEST_F(SlashCommandTest, SkillsRunAsPromptsAndUnsafeNamesAreRefused) {
    // A skill is a folder holding a SKILL.md, and the folder's name is what is typed after the
    // slash.
    const std::filesystem::path skills = home.services.paths().skillsDirectory();
    std::filesystem::create_directories(skills / "review");
    std::ofstream(skills / "review" / "SKILL.md") << "Review the diff.";
    // A skill file one level above the skills folder must never be reachable by name.
    std::filesystem::create_directories(skills.parent_path() / "x");
    std::ofstream(skills.parent_path() / "x" / "SKILL.md") << "escaped";

    // From the skills folder this name leads exactly to the file written above. Because that file
    // exists, the refusal has to come from checking the name and not from a failed lookup. It gets
    // the same answer as any unknown command.
    const SlashCommandOutcome refused = run("/../x");
    EXPECT_EQ(refused.result, SubmitResult::handledLocally());
    ASSERT_TRUE(refused.card);
    EXPECT_EQ(refused.card->kind, ScrollbackEntryKind::error);
    EXPECT_TRUE(startsWith(refused.card->body, "`/../x` is not a built-in command."));

    // The count is also the index of the first card added next, which is how the prompt card is
    // found below.
    const std::size_t before = actor->snapshot()->scrollback.size();
    // Calls the actor directly because run returns just the last card, and a started turn may add
    // more after the prompt. Capitals in the command still find the lower-case folder.
    EXPECT_EQ(actor->handleSlashCommand("/REVIEW"), SubmitResult::startedModelTurn());
    const std::shared_ptr<const SessionSnapshot> shown = actor->snapshot();
    // Guards the index used below: without a new card it would lie one past the end.
    ASSERT_GT(shown->scrollback.size(), before);
    EXPECT_EQ(shown->scrollback[before]->kind, ScrollbackEntryKind::user);
    EXPECT_EQ(shown->scrollback[before]->body,
              "Follow this skill carefully:\n\nReview the diff.\n\nUser: Run this skill.");
}

// The first progress line of the run just started, once its stepping has begun.
std::string firstWorkflowStepOf(SessionHome& home, std::size_t sleepersBefore, const std::string& sessionId) {
    // Waits for one sleeper more than the caller counted, which shows that the run has reached its
    // first pause. Test time stands still, so the run stays at that step while it is read. The
    // caller must count before starting the run: counted afterwards, the run could already be
    // included and the wait would expect one too many.
    EXPECT_TRUE(home.clock->waitForSleepers(sleepersBefore + 1, realTimeout));
    const std::vector<WorkflowRun> runs = home.services.tools().workflows()->runs(sessionId);
    // Newest run first: the front entry is the one just started. An empty list gives an empty
    // text, so the caller's comparison fails with a readable message.
    return runs.empty() ? "" : runs.front().progress;
}

TEST_F(SlashCommandTest, WorkflowCommandStartsTheNamedWorkflowOrAskedForOne) {
    const std::string& sessionId = summary.info.id;
    // Counted afresh before each command in this test, since runs started earlier may still be
    // sleeping on the same clock.
    std::size_t sleepers = home.clock->sleeperCount();
    const SlashCommandOutcome builtIn = run("/workflow  review-changes ");
    EXPECT_EQ(builtIn.result, SubmitResult::of(SubmitKind::openWorkflows));
    EXPECT_EQ(firstWorkflowStepOf(home, sleepers, sessionId), "Step 1/3: List changed files");
    const std::vector<WorkflowRun> runs = home.services.tools().workflows()->runs(sessionId);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "review-changes");
    ASSERT_TRUE(builtIn.card);
    EXPECT_EQ(builtIn.card->title, "Workflow");
    EXPECT_EQ(builtIn.card->body, "Started **review-changes** (`" + runs[0].id + "`).");

    // By id too; but names compare exactly, so other capitals ask the agent to run the named workflow.
    sleepers = home.clock->sleeperCount();
    // "builtin-ship" is the id and "ship-check" the name of the same workflow. The run is listed
    // under the name whichever was typed.
    run("/workflow builtin-ship");
    EXPECT_EQ(firstWorkflowStepOf(home, sleepers, sessionId), "Step 1/3: Run tests if available");
    EXPECT_EQ(home.services.tools().workflows()->runs(sessionId).front().name, "ship-check");
    sleepers = home.clock->sleeperCount();
    const SlashCommandOutcome other = run("/workflow Review-Changes");
    // An unmatched name is no error: it becomes a run with a single step that carries the name as
    // typed.
    EXPECT_EQ(firstWorkflowStepOf(home, sleepers, sessionId), "Step 1/1: Execute workflow Review-Changes");
    EXPECT_TRUE(startsWith(other.card->body, "Started **Review-Changes** (`"));
}

TEST_F(SlashCommandTest, DeepResearchCutsOnlyTheClarifyStep) {
    // Longer than the 80 characters the first step shows, so the cut is visible there: 100 typed,
    // 80 kept. The card further down must still hold all 100.
    const std::string query(100, 'q');
    const std::size_t sleepers = home.clock->sleeperCount();
    const SlashCommandOutcome research = run("/research " + query);
    EXPECT_EQ(research.result, SubmitResult::of(SubmitKind::openWorkflows));
    EXPECT_EQ(firstWorkflowStepOf(home, sleepers, summary.info.id),
              "Step 1/4: Clarify scope: " + std::string(80, 'q'));
    const std::vector<WorkflowRun> runs = home.services.tools().workflows()->runs(summary.info.id);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "deep-research");
    ASSERT_TRUE(research.card);
    EXPECT_EQ(research.card->title, "Deep research");
    EXPECT_EQ(research.card->body,
              "Starting research for: **" + query + "**\nRun: `" + runs[0].id +
                  "`\n\nUse `web_search` / `web_fetch` to gather evidence, then summarize "
                  "with citations.");
}

TEST_F(SlashCommandTest, GoalCommandsManageTheSessionsGoal) {
    // The test also writes to this store directly, to reach the blocked and completed states that
    // the commands used here do not set.
    GoalStore& goals = *home.services.tools().goals();
    // Each step builds on the goal left by the one before, so the order matters. Sub-commands
    // match in any case and ignore blanks around them, while the objective keeps its capitals. The
    // status text ends in a line break because the place after it belongs to the blocked reason,
    // which is still empty.
    const std::vector<std::pair<std::string, std::string>> steps{
        {"/goal Ship The Parser",
         "Goal set: **Ship The Parser**\n\nWork toward this objective; call `update_goal` as you "
         "progress."},
        {"/goal", "**Ship The Parser**\nStatus: active\nGoal set\n"},
        {"/goal PAUSE", "Goal paused."},
        {"/goal  STATUS ", "**Ship The Parser**\nStatus: paused\nGoal set\n"},
        {"/goal resume", "Goal resumed."},
    };
    for (const auto& [text, body] : steps) {
        const SlashCommandOutcome outcome = run(text);
        EXPECT_EQ(outcome.result, SubmitResult::handledLocally()) << text;
        ASSERT_TRUE(outcome.card) << text;
        EXPECT_EQ(outcome.card->title, "Goal");
        EXPECT_EQ(outcome.card->body, body) << text;
    }
    // An update that is not complete but carries a reason turns the status to blocked, although
    // the goal was active just before.
    goals.update(summary.info.id, false, "Waiting on CI", "CI is down");
    EXPECT_EQ(run("/goal status").card->body,
              "**Ship The Parser**\nStatus: blocked\nWaiting on CI\nBlocked: CI is down");
    // Passing no reason leaves the earlier one in place, so a completed goal still shows "Blocked:
    // CI is down".
    goals.update(summary.info.id, true, "Shipped", std::nullopt);
    EXPECT_EQ(run("/goal").card->body,
              "**Ship The Parser**\nStatus: completed\nShipped\nBlocked: CI is down");

    EXPECT_EQ(run("/goal clear").card->body, "Goal cleared.");
    EXPECT_FALSE(goals.goal(summary.info.id));
    // Without a goal the sub-commands still answer.
    EXPECT_EQ(run("/goal pause").card->body, "Goal paused.");
    // Pausing without a goal must not create one, even though the answer reads as if something had
    // been paused.
    EXPECT_FALSE(goals.goal(summary.info.id));
}

TEST_F(SlashCommandTest, LoopCommandSchedulesRecurringPrompts) {
    SchedulerStore& scheduler = *home.services.tools().scheduler();
    // The first field is the job's id, left empty because the scheduler assigns it and the loop
    // does not compare it. A first word that reads as an interval is taken as one; otherwise the
    // whole text is the prompt and the interval is "1h", as with "check the deploy". Just one
    // blank after the interval is removed, so "5m  spaced prompt" keeps a leading blank in its
    // prompt.
    const std::vector<std::pair<std::string, SchedulerStore::Job>> cases{
        {"/loop deploy", {"", "1h", "deploy", true}},
        {"/loop 30m check deploy status", {"", "30m", "check deploy status", true}},
        {"/loop 5m  spaced prompt", {"", "5m", " spaced prompt", true}},
        {"/loop check the deploy", {"", "1h", "check the deploy", true}},
    };
    for (const auto& [text, expected] : cases) {
        const SlashCommandOutcome outcome = run(text);
        EXPECT_EQ(outcome.result, SubmitResult::handledLocally());
        // Jobs are listed in the order they were added, so the last one belongs to the command
        // just run.
        const SchedulerStore::Job job = scheduler.list().back();
        EXPECT_EQ(job.interval, expected.interval) << text;
        EXPECT_EQ(job.prompt, expected.prompt) << text;
        EXPECT_TRUE(job.recurring);
        ASSERT_TRUE(outcome.card);
        EXPECT_EQ(outcome.card->title, "Loop");
        EXPECT_EQ(outcome.card->body,
                  "Scheduled **" + job.id + "** every " + job.interval + ":\n" + job.prompt);
    }
    // One job per command. The refused commands below are measured against this same count.
    EXPECT_EQ(scheduler.list().size(), cases.size());

    // A loop that could never run is refused with an error card and schedules nothing.
    for (const std::string text : {"/loop 0m check deploy", "/loop 30m    ", "/loop 30m"}) {
        // "0m" reads as an interval but would give no time between runs, and "30m" has no prompt
        // after it. Compare "/loop deploy" above, where a lone word that is not an interval is the
        // prompt.
        const SlashCommandOutcome outcome = run(text);
        EXPECT_EQ(outcome.result, SubmitResult::handledLocally()) << text;
        ASSERT_TRUE(outcome.card) << text;
        EXPECT_EQ(outcome.card->title, "Loop");
        EXPECT_EQ(outcome.card->kind, ScrollbackEntryKind::error) << text;
        EXPECT_EQ(scheduler.list().size(), cases.size()) << text;
    }
}

TEST_F(SlashCommandTest, ModelAndEffortCommandsChangeTheSession) {
    const SlashCommandOutcome switched = run("/model  zori-3 ");
    EXPECT_EQ(switched.result, SubmitResult::handledLocally());
    ASSERT_TRUE(switched.card);
    EXPECT_EQ(switched.card->title, "Model");
    EXPECT_EQ(switched.card->body, "Switched to **zori-3**");
    // The card alone is not enough: the session state must have changed as well, and "/m" then
    // reports the new model.
    EXPECT_EQ(actor->snapshot()->model, "zori-3");
    EXPECT_TRUE(startsWith(run("/m").card->body, "Current model: **zori-3**"));

    // The level may be given by its display name, in two words and any case, as well as by the
    // short form in the usage text.
    const SlashCommandOutcome effort = run("/effort Extra High");
    ASSERT_TRUE(effort.card);
    EXPECT_EQ(effort.card->title, "Effort");
    EXPECT_EQ(effort.card->body, "Reasoning effort set to **Extra High Effort**");
    EXPECT_EQ(actor->snapshot()->reasoningEffort, ReasoningEffort::xhigh);
    // An unknown level must leave the setting alone. It was xhigh before, so falling back to some
    // default would show here.
    run("/effort turbo");
    EXPECT_EQ(actor->snapshot()->reasoningEffort, ReasoningEffort::xhigh);
    run("/effort LOW");
    EXPECT_EQ(actor->snapshot()->reasoningEffort, ReasoningEffort::low);
}

TEST_F(SlashCommandTest, ModeCommandsToggleAndLeavePlanMode) {
    struct Step {
        std::string text;
        SessionAgentMode mode;
    };
    // Each step starts from the mode the previous one left. "/yolo" is the same toggle as
    // "/always-approve", so it turns off what the first step turned on. Switching between two
    // modes replaces one with the other without passing through normal.
    const std::vector<Step> steps{
        {"/always-approve", SessionAgentMode::alwaysApprove},
        {"/yolo", SessionAgentMode::normal},
        {"/auto", SessionAgentMode::auto_},
        {"/auto", SessionAgentMode::normal},
        {"/yolo", SessionAgentMode::alwaysApprove},
        {"/auto", SessionAgentMode::auto_},
        {"/default", SessionAgentMode::normal},
        {"/plan", SessionAgentMode::plan},
        // Plan mode counts as neither: the toggle turns the mode on and leaves plan mode.
        {"/always-approve", SessionAgentMode::alwaysApprove},
        {"/plan", SessionAgentMode::plan},
        {"/auto", SessionAgentMode::auto_},
        {"/plan", SessionAgentMode::plan},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(run(step.text).result, SubmitResult::handledLocally()) << step.text;
        EXPECT_EQ(actor->snapshot()->agentMode, step.mode) << step.text;
        // Plan mode is recorded both in the snapshot and in its own service, and the two must
        // agree after each step.
        EXPECT_EQ(home.services.planMode()->isActive(summary.info.id), step.mode == SessionAgentMode::plan);
    }
    const SlashCommandOutcome left = run("/exit-plan");
    EXPECT_FALSE(home.services.planMode()->isActive(summary.info.id));
    // Leaving plan mode restores the mode that was active before it. The last two steps were
    // "/auto" and "/plan", so the session returns to auto and not to normal.
    EXPECT_EQ(actor->snapshot()->agentMode, SessionAgentMode::auto_);
    ASSERT_TRUE(left.card);
    EXPECT_EQ(left.card->title, "Plan mode");
    EXPECT_EQ(run("/unplan").card->body, "Not in plan mode.");
}

TEST_F(SlashCommandTest, RenameKeepsTheTitlesCase) {
    // The command word matches in any case, but the title must not go through the same lowering.
    const SlashCommandOutcome renamed = run("/RENAME  My Mixed Title ");
    ASSERT_TRUE(renamed.card);
    EXPECT_EQ(renamed.card->title, "Renamed");
    EXPECT_EQ(renamed.card->body, "Session titled **My Mixed Title**");
    EXPECT_EQ(actor->snapshot()->summary.generatedTitle, "My Mixed Title");
}

TEST_F(SlashCommandTest, StopCancelsTheRunningTurnAndAlwaysSaysSo) {
    // The reply has to be in place before the turn starts. It stays open until finish is called,
    // which keeps the turn running for "/cancel" to stop.
    std::shared_ptr<StreamContinuation<SampleEvent>> reply = home.model->liveReply();
    const std::shared_ptr<OneShot<PassOutcome>> pass = startPass(*actor, "answer");
    ASSERT_TRUE(actor->snapshot()->isRunning);
    const SlashCommandOutcome stopped = run("/cancel");
    EXPECT_EQ(stopped.result, SubmitResult::handledLocally());
    // The session is already idle when the command returns, without any waiting here.
    EXPECT_FALSE(actor->snapshot()->isRunning);
    ASSERT_TRUE(stopped.card);
    EXPECT_EQ(stopped.card->title, "Stopped");
    EXPECT_EQ(stopped.card->body, "Cancelled the current turn.");
    // Whoever waits for the stopped pass gets an error as its outcome and is not left waiting.
    EXPECT_TRUE(waitFor(pass).error);
    reply->finish();
    // Without a turn the card still shows.
    EXPECT_EQ(run("/stop").card->body, "Cancelled the current turn.");
}

TEST_F(SlashCommandTest, SubmissionHandsSlashCommandsOverInEveryMode) {
    for (const SubmitMode mode : {SubmitMode::auto_, SubmitMode::interject, SubmitMode::sendNow}) {
        const std::size_t before = actor->snapshot()->scrollback.size();
        // The blanks and capitals are dealt with on the way through submit too, so all three modes
        // recognise the command.
        EXPECT_EQ(actor->submit("  /HELP  ", {}, mode), SubmitResult::handledLocally());
        const std::shared_ptr<const SessionSnapshot> shown = actor->snapshot();
        // Exactly one card more: the text must not show up as a user prompt beside the help card.
        ASSERT_EQ(shown->scrollback.size(), before + 1);
        EXPECT_EQ(shown->scrollback.back()->title, "Slash commands");
    }
    // A result that carries data reaches submit's caller unchanged, with its text trimmed.
    EXPECT_EQ(actor->submit("/fork  Go ", {}, SubmitMode::auto_), SubmitResult::requestFork("Go"));
}

TEST_F(SlashCommandTest, InterjectAndSendNowHandTheirTextToTheSession) {
    // Idle, both run their text as a prompt at once.
    EXPECT_EQ(actor->handleSlashCommand("/steer   keep going "), SubmitResult::startedModelTurn());
    EXPECT_EQ(actor->handleSlashCommand("/now do it"), SubmitResult::startedModelTurn());
    // Looks at user cards alone, since a started turn may put other kinds of card between the two
    // prompts.
    std::vector<std::string> prompts;
    const std::shared_ptr<const SessionSnapshot> shown = actor->snapshot();
    for (const Scrollback::Card& card : shown->scrollback)
        if (card->kind == ScrollbackEntryKind::user)
            prompts.push_back(card->body);
    EXPECT_EQ(prompts, (std::vector<std::string>{"keep going", "do it"}));
}

TEST(SlashCommandNewConversation, PromptsAfterNewAreNumberedAndStoredAsTheirOwnConversation) {
    TurnSession session;
    // The model's reply is queued before the prompt is submitted, so the turn finds it waiting.
    session.home.model->reply({SampleEvent::textDelta("first answer")});
    session.actor->submit("old prompt", {}, SubmitMode::auto_);
    // The first turn has to be over before "/new", so that this test covers a finished
    // conversation. A turn that is still running has its own tests below.
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(session.actor->handleSlashCommand("/new"), SubmitResult::handledLocally());

    session.home.model->reply({SampleEvent::textDelta("second answer")});
    session.actor->submit("new prompt", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    // Read from the stored history: the old prompt and answer are gone from it, and a single
    // system line opens it.
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{"system", "user:new prompt", "assistant:second answer"}));
    const std::vector<RewindPoint> points = session.actor->listRewindPoints();
    ASSERT_EQ(points.size(), 1u);
    // Numbering starts again at 0 with the new conversation. Carried on from the old one, this
    // prompt would have index 1 and the list would hold two points.
    EXPECT_EQ(points[0].promptIndex, 0);
    EXPECT_EQ(points[0].userPreview, "new prompt");

    // Opened again, the session holds the new conversation alone.
    session.actor.reset();
    session.actor = session.home.activated(session.summary);
    std::vector<std::string> contents;
    for (const ConversationMessage& message : session.actor->messages())
        if (message.role != MessageRole::system)
            contents.push_back(message.content);
    EXPECT_EQ(contents, (std::vector<std::string>{"new prompt", "second answer"}));
}

// Virtual time whose next reading on one chosen thread waits until the test releases it: a writer
// that reads the clock after a failed line is held there, between two of its lines.
class HoldingClock : public VirtualClock {
  public:
    // Arms the clock for a single reading. The thread's id must be known by then, so the thread
    // has to exist already but not yet have reached the reading that is to be held.
    void holdNextReadingOn(std::thread::id thread) {
        std::lock_guard lock(mutex_);
        held_ = thread;
    }
    Date now() const override {
        bool hold = false;
        {
            // The lock covers just the check and the reset. Waiting while holding it would block
            // the readings of other threads too, and the test needs those to go on.
            std::lock_guard lock(mutex_);
            // An empty held_ equals no thread id, so an unarmed clock passes straight through.
            hold = held_ == std::this_thread::get_id();
            if (hold)
                held_.reset();
        }
        if (hold) {
            // Tells the test that the thread has arrived before it starts to wait. The wait is
            // bounded, so a test that fails to release it does not hang for good.
            inside.resume(true);
            release.waitFor(realTimeout);
        }
        return VirtualClock::now();
    }

    // Mutable because now is const, yet a held reading has to signal and wait on these.
    mutable OneShot<bool> inside;
    mutable OneShot<bool> release;

  private:
    mutable std::mutex mutex_;
    mutable std::optional<std::thread::id> held_;
};

TEST(SlashCommandNewConversation, LinesTheRunningTurnQueuedBeforeNewStayOutOfTheNewHistory) {
    auto clock = std::make_shared<HoldingClock>();
    SessionHome home(std::make_shared<ManualExecutor>(), clock);
    const SessionSummary summary = home.newSession();
    std::shared_ptr<SessionActor> actor = home.activated(summary);
    // Keeps a turn running by waiting on something that is not resumed, until the turn's stop is
    // requested. A running turn is needed because guidance given to an idle session starts a turn
    // at once instead of being queued.
    actor->startTurnTask([](const TurnTicket& ticket) {
        OneShot<bool> never;
        never.wait(ticket.stop);
    });
    // Two lines are needed: the first fails and holds the writer, and the second is the one that
    // could slip into the new history afterwards.
    actor->interject("old guidance one", {});
    actor->interject("old guidance two", {});
    // The first line cannot be written (the history is a folder for now), so its writer reads the
    // clock for the error card, and waits there with the second line still queued.
    const std::filesystem::path history = home.sessionFile(summary, "chat_history.jsonl");
    // With a folder at the file's path, appending a line fails. That failure sends the writer to
    // the clock for its error card.
    std::filesystem::remove(history);
    std::filesystem::create_directory(history);

    // Holds the new thread back until the clock has been armed with its id. Without it the writer
    // could read the clock first and run through unheld.
    OneShot<bool> go;
    std::thread writer([&] {
        go.wait();
        actor->drainInterjections();
    });
    clock->holdNextReadingOn(writer.get_id());
    go.resume(true);
    // From here on the writer is known to stand between its two lines, which is the moment "/new"
    // has to come in.
    ASSERT_TRUE(clock->inside.waitFor(realTimeout));

    // Runs on its own thread because the command may have to wait for the held writer, and this
    // thread must stay free to release it.
    std::thread command([&] { actor->handleSlashCommand("/new"); });
    // The card must appear while the writer is still held. The answer is stored and asserted after
    // the joins, because returning early would destroy joinable threads and end the process.
    const bool announced = eventually([&] {
        const auto shown = actor->snapshot();
        return std::ranges::any_of(shown->scrollback, [](const Scrollback::Card& card) {
            return card->title == "New conversation";
        });
    });
    // Must come before the joins: the writer cannot finish while the clock holds it.
    clock->release.resume(true);
    writer.join();
    command.join();
    ASSERT_TRUE(announced);

    // "/new" has to put a proper file where the folder stood, and the new conversation's lines go
    // there.
    ASSERT_TRUE(std::filesystem::is_regular_file(history));
    std::vector<std::string> types;
    for (const std::string& line : splitLines(readFileIfExists(history).value_or(""))) {
        if (trimmed(line).empty())
            continue;
        // The released writer goes on with what it had queued, so a line that outlived the command
        // would turn up here.
        EXPECT_EQ(line.find("old guidance"), std::string::npos) << line;
        types.push_back(parseJson(line).value_or(Json()).value("type", ""));
    }
    EXPECT_EQ(types, (std::vector<std::string>{"system"}))
        << "the new conversation's history holds its own line";
    actor->cancelTurn();
}

// The one chat history file "/new" kept aside.
std::vector<Json> keptConversation(const TurnSession& session) {
    // Joins the lines of all files in the folder in listing order, which is one conversation as
    // long as the test ran "/new" once. Blank lines are skipped.
    const std::filesystem::path folder = session.home.sessionFile(session.summary, "conversations");
    std::vector<Json> lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        for (const std::string& line : splitLines(readFileIfExists(entry.path()).value_or("")))
            if (!trimmed(line).empty())
                lines.push_back(parseJson(line).value_or(Json()));
    return lines;
}

TEST(SlashCommandNewConversation, NewStopsTheRunningTurnSoNothingOfItReachesTheNewConversation) {
    // The kept field lists the old file's records in order, as a type followed by a detail where
    // there is one. The interrupted stream leaves the shown text as a card and a cut reply. The
    // interrupted tool leaves its call answered by an output with the same id. Both end with the
    // turn marked as stopped.
    const struct {
        const char* name;
        bool toolRunning;
        std::vector<std::string> kept;
    } cases[]{
        {"while the reply streams",
         false,
         {"system", "user:old prompt", "turn:open", "card", "cut_reply", "turn:stopped"}},
        {"while a tool runs",
         true,
         {"system", "user:old prompt", "turn:open", "assistant:calling", "function_call_output:call-1",
          "turn:stopped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each case, so the kept folder holds that case's conversation alone.
        TurnSession session;
        auto reply = session.home.model->liveReply();
        session.actor->submit("old prompt", {}, SubmitMode::auto_);
        // The turn must have reached the model before "/new" is sent, otherwise there would be no
        // open round to stop.
        ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 1; }));
        if (c.toolRunning) {
            reply->yield(SampleEvent::textDelta("calling"));
            reply->yield(SampleEvent::toolCallStart("call-1", std::string(HeldTool::defaultName)));
            reply->yield(heldCall("call-1", "call-1"));
            reply->finish();
            // The tool starts and then stays held until it is released below, so the command
            // arrives in the middle of the call.
            ASSERT_TRUE(eventually([&] { return session.tool->started("call-1"); }));
        } else {
            reply->yield(SampleEvent::textDelta("partial"));
            // Shown before "/new": the old conversation keeps it as a card.
            ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout));
        }
        // Takes the id right after the command. If late work of the old turn replaced the message
        // with an equal one, the content would match but the id checked below would not.
        const std::string systemId = [&] {
            session.actor->handleSlashCommand("/new");
            return session.actor->messages().front().id;
        }();
        // Only now does the old turn get the rest of its input: the tool's result in one case, the
        // end of the reply in the other. Both come after "/new" and must be dropped.
        if (c.toolRunning) {
            session.tool->release("call-1");
        } else {
            reply->yield(SampleEvent::textDelta(" answer"));
            reply->finish();
        }
        // Waits until the old turn's work has really ended. Checked earlier, the new conversation
        // could look untouched just because the late text had not been handled yet.
        ASSERT_TRUE(eventually([&] { return !session.actor->turnBodiesRunning(); }));

        EXPECT_EQ(session.historyShape(), (std::vector<std::string>{"system"}));
        const std::vector<ConversationMessage> messages = session.actor->messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front().id, systemId);
        EXPECT_EQ(
            cardTexts(*session.snapshot(), 0, {ScrollbackEntryKind::assistant, ScrollbackEntryKind::tool}),
            std::vector<std::string>{});
        EXPECT_FALSE(session.snapshot()->isRunning);

        // The old conversation ends as a stop ends it: the open round closed with its result.
        const std::vector<Json> kept = keptConversation(session);
        // Reduces each record to a short text so that the whole order can be compared at once. A
        // user record keeps its text in the first element of a content list, while an assistant
        // record has plain text there.
        std::vector<std::string> shape;
        for (const Json& line : kept) {
            std::string type = jsonString(line, "type");
            if (type == "user")
                type += ":" + jsonString(line.at("content").at(0), "text");
            else if (type == "assistant")
                type += ":" + jsonString(line, "content");
            else if (type == "function_call_output")
                type += ":" + jsonString(line, "call_id");
            else if (type == "turn")
                type += ":" + jsonString(line, "state");
            shape.push_back(type);
        }
        EXPECT_EQ(shape, c.kept);
        // Each tool call in the kept file must have its output and the other way round, so the
        // stopped conversation can still be loaded as a valid one.
        EXPECT_EQ(historyPairingProblems(kept), std::vector<std::string>{});
    }
}

TEST(SlashCommandNewConversation, NewRightAfterOpeningFromCachedCardsIsNotUndoneByTheLoadBehindThem) {
    TurnSession session;
    // Leaves both a stored history and cached cards behind. Releasing the actor afterwards makes
    // the next activation a real opening from that cache.
    ASSERT_TRUE(session.answeredAndCached("old prompt", "old answer"));
    ASSERT_TRUE(session.releaseActor());

    // Shown from the cache: the history load waits behind the cards.
    session.actor = session.home.activated(session.summary);
    // Sent before the pending follow-up work has run, so the history load still lies ahead when
    // the conversation is replaced.
    session.actor->handleSlashCommand("/new");
    // Compares ids because a system message loaded again could have the same content as the fresh
    // one.
    const auto messageIds = [&] {
        std::vector<std::string> ids;
        for (const ConversationMessage& message : session.actor->messages())
            ids.push_back(message.id);
        return ids;
    };
    const std::vector<std::string> fresh = messageIds();
    const std::vector<std::string> cards = cardTexts(*session.snapshot());
    // Runs the history load that was waiting. It finds a conversation that has been replaced since
    // and must leave both messages and cards as they were captured above.
    session.home.followUps->runPending();

    EXPECT_EQ(messageIds(), fresh) << "the conversation is the one the command started";
    EXPECT_EQ(cardTexts(*session.snapshot()), cards);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_TRUE(cards.front().starts_with("New conversation: "));

    // A further turn shows that the session also goes on correctly: the old prompt must not return
    // in the stored history or in the messages the actor holds.
    session.home.model->reply({SampleEvent::textDelta("new answer")});
    session.actor->submit("new prompt", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{"system", "user:new prompt", "assistant:new answer"}));
    EXPECT_EQ(conversationPrompts(session.actor->messages()), std::vector<std::string>{"new prompt"});
}

} // namespace
