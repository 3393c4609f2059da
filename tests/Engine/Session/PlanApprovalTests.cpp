/*
 * Checks how a plan written in plan mode becomes a pending approval and what each decision on it
 * does. Plan files, direct announcements or a model's tool call feed the session actor, which
 * numbers each changed plan as a new revision and shows the approval in its snapshot. A decision
 * carries the approval id and revision the user was shown, and is applied only if both still
 * match. The tests then read the outcome from the snapshot's cards and activity line, the plan
 * mode store and the requests sent to the model. Follow-ups queued by the setup are run before a
 * test acts.
 */
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/TurnTestSupport.hpp"
#include "Support/Files.hpp"
#include "Tools/PlanMode/PlanFile.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

namespace fs = std::filesystem;

// A session in plan mode with its plan files.
struct PlanSession {
    // The order of these fields matters, since members are initialized as declared: the summary
    // comes from home, the actor from both, and the session's plan path from the summary's id.
    SessionHome home;
    SessionSummary summary = home.newSession();
    std::shared_ptr<SessionActor> actor = home.activated(summary);
    fs::path sessionPlan = sessionPlanFile(home.services.paths(), home.workspace, summary.info.id);
    fs::path workspacePlan = fs::path(home.workspace) / "plan.md";

    PlanSession() {
        actor->setPlanMode(true);
        // Runs the follow-ups queued so far, so that none of them is left to run in the middle of
        // a test.
        home.followUps->runPending();
    }

    std::optional<PendingPlanApproval> pending() { return actor->snapshot()->pendingPlanApproval; }
    // The store's answer; the session's copy must agree with it.
    bool inPlanMode() {
        const bool active = home.services.planMode()->isActive(summary.info.id);
        EXPECT_EQ(actor->snapshot()->planModeActive, active);
        return active;
    }
    // The notices and prompts since the first `before` cards: what a decision adds, not the answer
    // or failure of the turn its prompt starts.
    std::vector<std::string> cardsSince(std::size_t before, bool noticesOnly = false) {
        // Assistant and tool cards are left out by naming the wanted kinds, so cards from a turn
        // running at the same time do not disturb the result.
        std::vector<ScrollbackEntryKind> kinds{ScrollbackEntryKind::system};
        if (!noticesOnly)
            kinds.push_back(ScrollbackEntryKind::user);
        return cardTexts(*actor->snapshot(), before, kinds);
    }
    // The prompt and notice cards since the first `before`: what a decision shows itself, without the
    // cards of the turn its prompt starts (which runs on, on a thread of its own).
    std::vector<std::string> decisionCardsSince(std::size_t before) {
        std::vector<std::string> shown;
        // Copies the card list out of one snapshot. The copy outlives the temporary snapshot, and
        // the loop keeps one size and one content even while a turn goes on adding cards.
        const auto cards = actor->snapshot()->scrollback;
        for (std::size_t i = before; i < cards.size(); ++i) {
            if (cards[i]->kind == ScrollbackEntryKind::system || cards[i]->kind == ScrollbackEntryKind::user)
                shown.push_back(cards[i]->title + ": " + cards[i]->body);
        }
        return shown;
    }
};

TEST(PlanApproval, PlanFileRefreshesMakeRevisionsOnlyWhenThePlanChanges) {
    PlanSession session;
    // The steps share one session and build on each other. An empty file field means the file is
    // left as the previous step had it, not that it is deleted; so in the fourth step the
    // workspace's plan still exists and the session's plan has to win over it.
    struct Step {
        std::string name;
        std::optional<std::string> sessionFile;
        std::optional<std::string> workspaceFile;
        // Expected afterwards: none, or (revision, content).
        std::optional<std::pair<std::uint64_t, std::string>> approval;
        // Whether the refresh is expected to replace the stored snapshot.
        bool publishes;
    } steps[] = {
        {"the seed heading alone is no plan", std::nullopt, std::nullopt, std::nullopt, false},
        {"headings and blank lines are no plan", "# Plan\n\n\n  \n", std::nullopt, std::nullopt, false},
        {"the workspace's plan stands in for an empty session plan", std::nullopt,
         "# Plan\nfrom the workspace", std::pair{1u, "# Plan\nfrom the workspace"}, true},
        {"the session's plan comes first", "# Plan\nStep one", std::nullopt,
         std::pair{2u, "# Plan\nStep one"}, true},
        {"an unchanged file changes nothing", std::nullopt, std::nullopt, std::pair{2u, "# Plan\nStep one"},
         false},
        {"a changed file is the next revision", "# Plan\nStep one\nStep two", std::nullopt,
         std::pair{3u, "# Plan\nStep one\nStep two"}, true},
    };
    std::optional<PendingPlanApproval> first;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.sessionFile)
            writeFileAtomically(session.sessionPlan, *step.sessionFile);
        if (step.workspaceFile)
            writeFileAtomically(session.workspacePlan, *step.workspaceFile);
        // Kept to compare pointers, not contents: a refresh that stored a new snapshot with equal
        // contents would still count as publishing.
        const auto published = session.actor->cachedSnapshot();
        session.actor->refreshPlanApproval();
        EXPECT_EQ(session.actor->cachedSnapshot() != published, step.publishes);
        const std::optional<PendingPlanApproval> approval = session.pending();
        // Has to stop the test on a mismatch, because the lines below dereference step.approval
        // after checking only the actual approval.
        ASSERT_EQ(approval.has_value(), step.approval.has_value());
        if (!approval)
            continue;
        EXPECT_EQ(approval->revision, step.approval->first);
        EXPECT_EQ(approval->content, step.approval->second);
        EXPECT_TRUE(approval->hasPlan);
        EXPECT_EQ(session.actor->snapshot()->activityLine, "Waiting on plan approval");
        // Set by the third step, where revision 1 appears. The steps after it, with revisions 2, 2
        // and 3, must still show this id and creation time.
        if (!first)
            first = approval;
        EXPECT_EQ(approval->id, first->id) << "revisions keep the approval's id";
        EXPECT_EQ(approval->createdAt, first->createdAt);
    }

    // With both files gone there is no plan text to read, yet the refresh must neither withdraw
    // the approval nor count a fourth revision.
    fs::remove(session.sessionPlan);
    fs::remove(session.workspacePlan);
    session.actor->refreshPlanApproval();
    EXPECT_EQ(session.pending()->revision, 3u) << "missing files leave the approval as it is";
}

TEST(PlanApproval, RefreshIsIdleOutsidePlanModeWithoutAnApproval) {
    PlanSession session;
    // The fixture starts in plan mode, so it is left first. The file written next holds a real
    // plan, which shows that the mode, and not a lack of text, keeps the refresh idle.
    session.actor->setPlanMode(false);
    writeFileAtomically(session.sessionPlan, "# Plan\nStep one");
    session.actor->refreshPlanApproval();
    EXPECT_FALSE(session.pending());
}

TEST(PlanApproval, AnAnnouncementWithoutAPlanAndTheRevisionKey) {
    PlanSession session;
    // The false flag says that no plan was written. The text is still passed along, but the
    // activity line follows the flag.
    session.actor->setPendingPlanApproval("placeholder", false);
    EXPECT_EQ(session.actor->snapshot()->activityLine, "No plan written — approve or request changes");
    const auto published = session.actor->cachedSnapshot();
    session.actor->setPendingPlanApproval("placeholder", false);
    EXPECT_EQ(session.actor->cachedSnapshot(), published) << "the same announcement publishes nothing";

    // The repeated announcement above did not count, so this one is revision 2. The text has 5
    // characters but 6 bytes in UTF-8, and the key therefore ends in -2-5.
    session.actor->setPendingPlanApproval("Plané", true);
    const PendingPlanApproval approval = *session.pending();
    EXPECT_EQ(approval.revision, 2u);
    EXPECT_EQ(approval.revisionKey(), approval.id + "-2-5") << "characters, not bytes";
    EXPECT_EQ(session.actor->snapshot()->activityLine, "Waiting on plan approval");
}

TEST(PlanApproval, DecisionsActOnlyOnTheRevisionTheUserWasShown) {
    // The enumerators' values index the decide array below, so both must keep the same order.
    enum class Decision { approve, requestChanges, abandon };
    enum class Shown { current, olderRevision, otherApproval, nothing, decidedAlready };
    // One decision on one view of the approval, with the result, mode and cards expected. The
    // cards are written as "title: body", the form decisionCardsSince builds.
    struct Case {
        Decision decision;
        Shown shown;
        PlanDecision result;
        bool planModeAfter;
        std::vector<std::string> cards;
    } cases[] = {
        {Decision::approve,
         Shown::current,
         PlanDecision::applied,
         false,
         {"Plan approved: Left plan mode. Full coding tools are unlocked — implement the approved plan now.",
          "You: " + PlanApprovalTexts::approvalPrompt(
                        PendingPlanApproval{"", "# Plan\nStep one\nStep two", true})}},
        {Decision::requestChanges,
         Shown::current,
         PlanDecision::applied,
         true,
         {"You: " + PlanApprovalTexts::changeRequestPrompt("more tests")}},
        {Decision::abandon,
         Shown::current,
         PlanDecision::applied,
         false,
         {"Plan mode: Plan abandoned. Left plan mode without implementing."}},
    };
    // Gives the three decisions one signature so that the loop can run them from a table. Only the
    // change request takes notes, and its fixed text turns up again in the expected prompt card.
    const std::function<PlanDecision(SessionActor&, const std::optional<PlanApprovalShown>&)> decide[] = {
        [](SessionActor& actor, const auto& shown) { return actor.approvePlan(shown); },
        [](SessionActor& actor, const auto& shown) { return actor.requestPlanChanges(shown, "more tests"); },
        [](SessionActor& actor, const auto& shown) { return actor.abandonPlan(shown); },
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Adds each decision with each of the four outdated views: 3 × 4 = 12 cases on top of the 3
    // applied ones. All expect a stale result, plan mode still on and no card.
    for (Decision decision : {Decision::approve, Decision::requestChanges, Decision::abandon}) {
        for (Shown shown :
             {Shown::olderRevision, Shown::otherApproval, Shown::nothing, Shown::decidedAlready})
            all.push_back({decision, shown, PlanDecision::stale, true, {}});
    }

    for (const Case& test : all) {
        SCOPED_TRACE(testing::Message() << "decision " << static_cast<int>(test.decision) << ", shown "
                                        << static_cast<int>(test.shown));
        // Each case needs a session of its own, since an applied decision uses up the approval and
        // may change the mode.
        PlanSession session;
        session.actor->setPendingPlanApproval("# Plan\nStep one", true);
        const PendingPlanApproval drawn = *session.pending();
        // The second announcement replaces revision 1 with revision 2, so drawn stands for a
        // screen that has fallen behind and current for one that has not.
        session.actor->setPendingPlanApproval("# Plan\nStep one\nStep two", true);
        const PendingPlanApproval current = *session.pending();
        std::optional<PlanApprovalShown> shown;
        switch (test.shown) {
        case Shown::current:
            shown = PlanApprovalShown::of(current);
            break;
        case Shown::olderRevision:
            shown = PlanApprovalShown::of(drawn);
            break;
        case Shown::otherApproval:
            // The revision is the right one and only the id differs, so matching revisions alone
            // must not be enough.
            shown = PlanApprovalShown{"another approval", current.revision};
            break;
        case Shown::nothing:
            // The view stays empty while an approval is pending, which must be refused. With
            // nothing pending, the same empty view is accepted, as the next test shows.
            break;
        case Shown::decidedAlready:
            shown = PlanApprovalShown::of(current);
            // The view is taken before the dismissal, so it names an approval that is no longer
            // there.
            session.actor->dismissPlanApproval();
            break;
        }
        // Empty in the dismissed case. The stale check further down then expects that there is
        // still no approval, rather than one coming back.
        const std::optional<PendingPlanApproval> before = session.pending();
        // Counted after the setup, so that cards added by announcing or dismissing are not charged
        // to the decision.
        const std::size_t cards = session.actor->snapshot()->scrollback.size();
        const std::string lineBefore = session.actor->snapshot()->activityLine;
        if (test.shown != Shown::decidedAlready) {
            ASSERT_EQ(lineBefore, "Waiting on plan approval");
        } else {
            EXPECT_NE(lineBefore, "Waiting on plan approval") << "a dismissed plan waits for nothing";
        }

        EXPECT_EQ(decide[static_cast<int>(test.decision)](*session.actor, shown), test.result);

        EXPECT_EQ(session.inPlanMode(), test.planModeAfter);
        EXPECT_EQ(session.decisionCardsSince(cards), test.cards);
        EXPECT_EQ(session.pending(), test.result == PlanDecision::applied ? std::nullopt : before)
            << "a stale decision leaves the approval on screen";
        if (test.result == PlanDecision::applied) {
            EXPECT_NE(session.actor->snapshot()->activityLine, "Waiting on plan approval")
                << "a decided plan waits for nothing";
        }
    }
}

TEST(PlanApproval, WithNothingPendingApproveStillLeavesPlanModeAndAbandonOutsidePlanModeAddsNoCard) {
    PlanSession session;
    EXPECT_EQ(session.actor->approvePlan(std::nullopt), PlanDecision::applied);
    EXPECT_FALSE(session.inPlanMode());
    // Counted after the first approval has left plan mode, so its notice is not among the cards
    // checked below.
    const std::size_t cards = session.actor->snapshot()->scrollback.size();
    EXPECT_EQ(session.actor->approvePlan(std::nullopt), PlanDecision::applied);
    EXPECT_EQ(session.actor->abandonPlan(std::nullopt), PlanDecision::applied);
    // Looks at notices only, because a prompt card from the repeated approval is not what this
    // test is about.
    EXPECT_TRUE(session.cardsSince(cards, true).empty()) << "nothing to leave, nothing announced";
}

TEST(PlanApproval, APlanWrittenDuringATurnWaitsForApprovalAndApprovingSendsItToTheModel) {
    TurnSession session;
    // Lets the model's edit run without a permission question, which nobody here would answer.
    session.actor->setPermissionMode(PermissionMode::alwaysApprove);
    session.actor->setPlanMode(true);
    session.home.followUps->runPending();
    const fs::path plan =
        sessionPlanFile(session.home.services.paths(), session.home.workspace, session.summary.info.id);
    // Replies are used in the order they are queued. The first makes the model edit the plan file,
    // and the second answers the request that follows the tool's result and ends the turn.
    session.home.model->reply({SampleEvent::toolCallFinish(
        {"write-plan", "search_replace",
         Json{{"file_path", plan.string()}, {"old_string", "# Plan\n"}, {"new_string", "# Plan\nStep one\n"}}
             .dump()})});
    session.home.model->reply({SampleEvent::textDelta("The plan is ready.")});
    session.actor->submit("make a plan", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());

    // This snapshot is held past the approval, because the expected prompt is built from its plan
    // after the session itself has cleared it.
    const auto waiting = session.snapshot();
    ASSERT_TRUE(waiting->pendingPlanApproval);
    EXPECT_EQ(waiting->pendingPlanApproval->revision, 1u);
    // The edit replaces only the heading line, so the blank line that followed it in the seeded
    // file remains; hence the two line breaks at the end.
    EXPECT_EQ(waiting->pendingPlanApproval->content, "# Plan\nStep one\n\n");
    EXPECT_EQ(waiting->activityLine, "Waiting on plan approval");

    // Queued before the decision, since approving starts the turn that asks for it.
    session.home.model->reply({SampleEvent::textDelta("Implementing.")});
    EXPECT_EQ(session.actor->approvePlan(PlanApprovalShown::of(*waiting->pendingPlanApproval)),
              PlanDecision::applied);
    ASSERT_TRUE(session.settles());
    const std::vector<SampleRequest> requests = session.home.model->requests();
    // Two requests from the planning turn, before and after the tool call, and one from the turn
    // that the approval started.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests.back().messages.back().content,
              trimmed(PlanApprovalTexts::approvalPrompt(waiting->pendingPlanApproval)))
        << "sent as a prompt, trimmed";
    EXPECT_FALSE(session.home.services.planMode()->isActive(session.summary.info.id));
    EXPECT_FALSE(session.snapshot()->pendingPlanApproval);
}

TEST(PlanApproval, PromptsCarryThePlanOrTheTrimmedNotes) {
    PendingPlanApproval plan{"id", "# Plan\nStep one", true};
    EXPECT_EQ(
        PlanApprovalTexts::approvalPrompt(plan),
        "The plan was approved and plan mode is OFF. You may edit any source files now (search_replace, "
        "writes, etc.). Implement the plan immediately — do not claim plan mode is blocking edits.\n\n"
        "## Approved plan\n# Plan\nStep one");
    // The content stays in place and only the flag changes: the flag alone decides whether the
    // plan is quoted. A missing approval gives the same wording.
    plan.hasPlan = false;
    const std::string withoutPlan =
        "The plan was approved and plan mode is OFF. Full coding tools are available. Implement based on the "
        "conversation so far — do not claim plan mode is blocking edits.";
    EXPECT_EQ(PlanApprovalTexts::approvalPrompt(plan), withoutPlan);
    EXPECT_EQ(PlanApprovalTexts::approvalPrompt(std::nullopt), withoutPlan);
    const std::string changes =
        "The user requested changes to the plan. Stay in plan mode, revise plan.md, then "
        "call exit_plan_mode again with the updated plan_content.";
    // Notes of nothing but white space count as no notes, so no feedback section is added.
    EXPECT_EQ(PlanApprovalTexts::changeRequestPrompt(" \n\t "), changes);
    EXPECT_EQ(PlanApprovalTexts::changeRequestPrompt("\n  fewer steps \n"),
              changes + "\n\n## Feedback\nfewer steps");
}

} // namespace
