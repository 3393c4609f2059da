/*
 * Checks which tool calls are refused, and whether the user is asked a question before that
 * happens. RefusalSession runs a call on a second thread while the test thread does the main
 * thread's work and answers the permission broker, so a test sees both the result and whether
 * anything was asked. The first tests cover plan mode and unknown tools, where a refusal must come
 * without a question and leave no file behind. The later ones cover a mode that changes while a
 * question is open, and results that hold a secret, where the question follows the run.
 */
#include "Engine/Session/TurnTestSupport.hpp"
#include "Tools/PlanMode/PlanFile.hpp"
#include "support/ShownPrompts.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

namespace fs = std::filesystem;

// A session in the default permission mode whose calls run as a tool round runs them; every question
// the gate puts to the user is answered `answer`.
struct RefusalSession : TurnSession {
    // With no question, asked stays false and request stays empty. The result keeps its default
    // value if the call did not end in time.
    struct Answered {
        bool asked = false;
        ToolResult result;
        // The last question put to the user.
        std::optional<PermissionRequest> request;
    };

    // Plays both main thread and user for one call. The default answer allows, so a call that
    // should have been refused would really do its work and be caught by the checks on the files.
    Answered call(const std::string& tool, const Json& arguments,
                  PermissionDecision answer = PermissionDecision::allowOnce) {
        auto outcome = std::make_shared<OneShot<ToolOutcome>>();
        // The tool name and arguments are copied, but the session is reached through this. The
        // jthread joins when call returns, so the thread is finished with the session by then.
        std::jthread thread([this, tool, arguments, outcome] {
            outcome->resume(actor->executeToolCall({"c", tool, arguments.dump()}, TurnTicket{}));
        });
        Answered answered;
        std::optional<ToolOutcome> done;
        // The call may block on a question, so this loop has to keep going until the outcome
        // arrives: run the main thread's queue, answer what is shown, look for the result.
        EXPECT_TRUE(eventually([&] {
            home.mainThread->runPending();
            if (auto shown = home.services.permissionBroker()->pending()) {
                answered.asked = true;
                answered.request = shown;
                testkit::answerShown(*home.services.permissionBroker(), answer);
            }
            // The one-millisecond wait is also the pause between two passes of the loop.
            done = outcome->waitFor(std::chrono::milliseconds(1));
            return done.has_value();
        })) << tool
            << " " << arguments.dump();
        // After a timeout there is no outcome to read; the expectation above has already recorded
        // the failure.
        if (done)
            answered.result = done->second;
        return answered;
    }

    // Makes the plan file's folder but not the file. The tests count on that: one row checks that
    // the file is still missing, and a link is later created at its path.
    void enterPlanMode() {
        home.services.planMode()->enter(actor->id());
        fs::create_directories(planFile.parent_path());
    }

    fs::path workspace = home.workspace;
    // Only a path. A test that needs the folder creates it.
    fs::path outside = home.dir / "outside";
    fs::path userHome = home.services.userHome();
    // Depends on the actor's id, so it can only be worked out once the base class has built the
    // session.
    fs::path planFile = sessionPlanFile(home.services.paths(), home.workspace, actor->id());
};

// Names search_replace, so it fits refusals of that tool only.
const std::string planModeBlocked =
    "Plan mode: Cannot run search_replace while plan mode is active (only plan.md edits allowed)";

// Each row: a write that plan mode must refuse before the user is asked, and the file it must not make.
TEST(ToolCallRefusal, PlanModeWritesNothingButTheSessionsPlanFileAndAsksNothingFirst) {
    RefusalSession session;
    session.enterPlanMode();
    const fs::path& w = session.workspace;
    fs::create_directories(session.outside);
    fs::create_directories(w / "notes");
    // The links point at files that do not exist. A write that followed one would create its
    // target in the outside folder, where the checks look for it.
    fs::create_symlink(session.outside / "from-workspace-plan", w / "plan.md");
    fs::create_symlink(session.outside / "from-notes-plan", w / "notes/plan.md");
    // Through this link, session/plan.md reaches the real plan file, yet the edit must still be
    // refused.
    fs::create_symlink(session.planFile.parent_path(), w / "session");
    struct Row {
        std::string path;
        fs::path mustNotExist;
    };
    // The paths put plan.md at the start, middle or end of a name, behind a link, or after dot-dot
    // steps. In the last row, a plan file /a/b/plan.md gives /a/b/plan.md/../../plan.md, which
    // reduces to /a/plan.md and not to the plan file.
    const Row rows[] = {
        {"plan.md", session.outside / "from-workspace-plan"},
        {(w / "plan.md").string(), session.outside / "from-workspace-plan"},
        {"notes/plan.md", session.outside / "from-notes-plan"},
        {"src/plan.md.cpp", w / "src/plan.md.cpp"},
        {"~/.config/autostart/plan.md.desktop", session.userHome / ".config/autostart/plan.md.desktop"},
        {(session.outside / "site-packages/plan.md.pth").string(), session.outside / "site-packages"},
        {"myplan.md", w / "myplan.md"},
        {"plan.md.bak", w / "plan.md.bak"},
        {"session/plan.md", session.planFile},
        {session.planFile.string() + "/../../plan.md",
         session.planFile.parent_path().parent_path() / "plan.md"},
    };
    for (const Row& row : rows) {
        auto answered = session.call("search_replace", {{"file_path", row.path}, {"new_string", "hacked"}});
        EXPECT_FALSE(answered.asked) << row.path;
        EXPECT_EQ(answered.result, ToolResult::fail(planModeBlocked)) << row.path;
        EXPECT_FALSE(fs::exists(row.mustNotExist)) << row.path;
    }
    // Looks at the whole folder, so a file made under a name that no row lists is noticed too.
    EXPECT_TRUE(fs::is_empty(session.outside));

    // The plan file itself, once the user allows the edit: a link there is not written through.
    fs::create_symlink(session.outside / "from-session-plan", session.planFile);
    // The path is the plan file's own, so plan mode lets the call get as far as the question. The
    // edit then fails at the link, even though the user allowed it.
    auto throughLink = session.call("search_replace", {{"file_path", session.planFile}, {"new_string", "x"}});
    EXPECT_TRUE(throughLink.asked);
    EXPECT_TRUE(throughLink.result.isError);
    EXPECT_TRUE(fs::is_empty(session.outside));

    // Removes the link itself, not its target, so the next edit creates an ordinary file.
    fs::remove(session.planFile);
    auto written =
        session.call("search_replace", {{"file_path", session.planFile}, {"new_string", "# Plan\n- step"}});
    EXPECT_TRUE(written.asked);
    EXPECT_FALSE(written.result.isError) << written.result.output;
    EXPECT_EQ(readFileIfExists(session.planFile), "# Plan\n- step");
    EXPECT_TRUE(fs::is_empty(session.outside));
}

TEST(ToolCallRefusal, CallsTheRegistryRefusesAreNeverPutToTheUser) {
    RefusalSession session;
    // The file named made is what both the commands and the edit would create, so one check at the
    // end serves for the whole table.
    const struct {
        std::string tool;
        Json arguments;
        bool planMode;
        std::string output;
    } cases[]{
        {"no_such_tool", Json::object(), false, "Unknown tool: no_such_tool"},
        {"run_terminal_cmd", {{"command", "touch made"}}, false, "Unknown tool: run_terminal_cmd"},
        {"run_terminal_command",
         {{"command", "touch made"}},
         true,
         "Plan mode: Cannot run run_terminal_command while plan mode is active (only plan.md edits allowed)"},
        {"search_replace", {{"file_path", "made"}, {"new_string", "x"}}, true, planModeBlocked},
    };
    for (const auto& c : cases) {
        // The cases share one session, so the mode is set both ways and does not carry over from
        // the case before.
        if (c.planMode)
            session.enterPlanMode();
        else
            session.home.services.planMode()->exit(session.actor->id());
        auto answered = session.call(c.tool, c.arguments, PermissionDecision::allowOnce);
        EXPECT_FALSE(answered.asked) << c.tool;
        EXPECT_EQ(answered.result, ToolResult::fail(c.output)) << c.tool;
        EXPECT_FALSE(fs::exists(session.workspace / "made")) << c.tool;
    }
}

TEST(ToolCallRefusal, PlanModeBegunWhileTheUserIsAskedStillRefusesTheCall) {
    RefusalSession session;
    auto outcome = std::make_shared<OneShot<ToolOutcome>>();
    std::jthread thread([&] {
        outcome->resume(session.actor->executeToolCall(
            {"c", "search_replace", Json{{"file_path", "made"}, {"new_string", "x"}}.dump()}, TurnTicket{}));
    });
    // The question must be open before plan mode begins; otherwise the call would be refused at
    // the start and nothing would be asked.
    ASSERT_TRUE(askedPermission(session.home));
    session.enterPlanMode();
    testkit::answerShown(*session.home.services.permissionBroker(), PermissionDecision::allowOnce);
    std::optional<ToolOutcome> done = outcome->waitFor(realTimeout);
    ASSERT_TRUE(done);
    // The user said yes, so this refusal can only come from looking at the mode again after the
    // answer.
    EXPECT_EQ(done->second, ToolResult::fail(planModeBlocked));
    EXPECT_FALSE(fs::exists(session.workspace / "made"));
}

// A result holding a secret goes to the model only when the user shares it, whatever tool read it and in
// every mode: a file's read, a search and a command's output, of files whose names say nothing. The
// question names the file or command and the kind of secret; a no gives the model exactly the refusal's
// words. A result holding none asks nothing.
TEST(ToolCallRefusal, AResultHoldingASecretIsSharedOnlyWhenTheUserAllowsIt) {
    RefusalSession session;
    session.home.gate->bind(session.actor->id(), session.workspace);
    session.home.services.shellTools()->setEnabled(true);
    const std::string token = std::string("gho_") + "16C7e42F292c6912E7710c838347Ae178B4a";
    // Holds the two halves with the comma between them, just as the file's row does, so a shared
    // output must show the row unbroken.
    const std::string awsKey =
        std::string("AKIA") + "Q3EGUDKKTZ4WZV7A," + "wJalrXUtnFEMI/K7MDENG/bPxRfiCYzEXAMPLEKY";
    writeFileAtomically(session.workspace / "config/hosts.yml",
                        "github.com:\n    oauth_token: " + token + "\n");
    writeFileAtomically(session.workspace / "notes/old.csv",
                        "Access key ID,Secret access key\n" + awsKey + "\n");
    writeFileAtomically(session.workspace / "README.md", "hello\n");
    struct Row {
        std::string tool;
        Json arguments;
        std::string shown;
        std::string kind;
    };
    const Row rows[] = {
        {"read_file",
         {{"target_file", "config/hosts.yml"}},
         "Share what config/hosts.yml holds with the model?",
         "a GitHub token"},
        {"grep",
         {{"pattern", "oauth"}, {"path", "config"}},
         "Share what config holds with the model?",
         "a GitHub token"},
        {"run_terminal_command",
         {{"command", "cat notes/old.csv"}, {"description", "d"}},
         "Share this command's output with the model?",
         "an AWS access key"},
        {"run_terminal_command",
         {{"command", "echo " + token}, {"description", "d"}},
         "Share this command's output with the model?",
         "a GitHub token"},
    };
    // In alwaysApprove the question about sharing must still come, because approving a call does
    // not approve showing its result.
    for (PermissionMode mode : {PermissionMode::ask, PermissionMode::alwaysApprove}) {
        session.actor->setPermissionMode(mode);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(rawValue(mode)) + " " + row.arguments.dump());
            auto refused = session.call(row.tool, row.arguments, PermissionDecision::reject);
            ASSERT_TRUE(refused.request);
            EXPECT_EQ(refused.request->summary, row.shown);
            EXPECT_EQ(refused.request->reason, "The result holds " + row.kind);
            EXPECT_FALSE(refused.request->offersLastingAnswers);
            // These words come only after the tool has run. A question about running it would have
            // been rejected too and would have ended in a different refusal.
            EXPECT_EQ(refused.result,
                      ToolResult::fail("the result held a secret and the user did not share it"));
            // The same call again, now allowed. It must ask anew, so the earlier no was not
            // remembered.
            auto shared = session.call(row.tool, row.arguments, PermissionDecision::allowOnce);
            EXPECT_TRUE(shared.asked);
            // The row's kind picks the secret to look for: the row that prints notes/old.csv has
            // the AWS kind and is searched for awsKey, the others for token.
            EXPECT_NE(shared.result.output.find(row.kind == "a GitHub token" ? token : awsKey),
                      std::string::npos)
                << shared.result.output;
        }
        for (const auto& [tool, arguments] : std::vector<std::pair<std::string, Json>>{
                 {"read_file", {{"target_file", "README.md"}}},
                 {"run_terminal_command", {{"command", "cat README.md"}, {"description", "d"}}}}) {
            // Answered with a rejection, so an unexpected question would also turn the result into
            // an error.
            auto plain = session.call(tool, arguments, PermissionDecision::reject);
            EXPECT_FALSE(plain.asked) << arguments.dump();
            EXPECT_FALSE(plain.result.isError) << plain.result.output;
        }
    }
}

} // namespace
