/*
 * Runs what the user typed as a slash command. The first word is looked up among the built-in
 * commands and, failing that, loaded as a skill whose text starts a normal user turn. A built-in
 * command either does its work here, mostly answering with a card in the scrollback, or returns a
 * SubmitResult that asks the caller to act, such as opening a screen or copying text. Shared
 * session state is read in short Step scopes, and cards are added after those scopes close.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/Commands/MemoryNotes.hpp"
#include "Engine/Commands/SlashCommandRegistry.hpp"
#include "Engine/Commands/SlashCommandText.hpp"
#include "Engine/Context/ModelContextWindow.hpp"
#include "Engine/CoreServices.hpp"
#include "Model/Configuration/SkillDiscovery.hpp"
#include "Model/Configuration/UserFiles.hpp"
#include "Support/Text.hpp"
#include "Tools/PlanMode/PlanFile.hpp"

namespace kestrune {

namespace {

namespace slashNames = SlashCommandNames;

// The titles of the command cards whose words are ours to choose.
constexpr std::string_view newConversationCardTitle = "New conversation";
constexpr std::string_view modelCommandCardTitle = "Model";
constexpr std::string_view renameUsageCardTitle = "Rename";
constexpr std::string_view exportCommandCardTitle = "Export";
constexpr std::string_view interjectUsageCardTitle = "Interject";

std::string commandCardNumber(std::int64_t number) {
    return std::to_string(number);
}

// The newest assistant reply with text (tool-call steps have none).
std::optional<std::string> lastAssistantReplyText(const std::vector<ConversationMessage>& messages) {
    for (auto message = messages.rbegin(); message != messages.rend(); ++message)
        if (message->role == MessageRole::assistant && !message->content.empty())
            return message->content;
    return std::nullopt;
}

// Every message the user or the model wrote, as "### <role>" sections.
std::string conversationExportText(const std::vector<ConversationMessage>& messages) {
    // A conversation holding only synthetic messages gives an empty text, which the export command
    // answers with "Nothing to export."
    std::vector<std::string> sections;
    for (const ConversationMessage& message : messages)
        if (!message.isSynthetic)
            sections.push_back("### " + std::string(rawValue(message.role)) + "\n" + message.content);
    return joined(sections, "\n\n");
}

// With an empty argument the prompt ends in "User: Run this skill."; with "check main.cpp" it ends
// in "User: check main.cpp".
std::string skillCommandPrompt(const std::string& skill, const std::string& argument) {
    return "Follow this skill carefully:\n\n" + skill +
           "\n\nUser: " + (argument.empty() ? "Run this skill." : argument);
}

} // namespace

// Built-in commands win: a skill sharing a built-in command's word cannot be reached this way. The
// registry's own name is passed on, not the typed word, because runBuiltInCommand compares against
// those names.
SubmitResult SessionActor::handleSlashCommand(const std::string& text) {
    const SlashCommandText typed = SlashCommandText::parse(text);
    if (const SlashCommand* command = SlashCommandRegistry::find(typed.word))
        return runBuiltInCommand(command->name, typed.argument);
    return runSkillCommand(typed);
}

// The kind is set after noticeCard has built the card, replacing the one it came with. Callers in
// this file use it only once their own Step scope has ended.
void SessionActor::addCommandCard(std::string title, std::string body, ScrollbackEntryKind kind) {
    ScrollbackEntry card = noticeCard(std::move(title), std::move(body), services_.clock()->now());
    card.kind = kind;
    appendScrollback(std::move(card));
}

// Branches that need something from the caller return their own result; the others fall through to
// handledLocally at the end. The trimmed argument decides whether one was given, while compact,
// interject, send-now and loop receive the text as typed. A new command needs a branch here, or it
// is reported as handled without doing anything.
SubmitResult SessionActor::runBuiltInCommand(std::string_view name, const std::string& argument) {
    using Kind = SubmitResult::Kind;
    const std::string trimmedArgument = trimmed(argument);
    if (name == slashNames::help) {
        addCommandCard("Slash commands", SlashCommandRegistry::helpMarkdown());
    } else if (name == slashNames::newConversation) {
        startFreshConversation();
    } else if (name == slashNames::model) {
        modelCommand(trimmedArgument);
    } else if (name == slashNames::effort) {
        effortCommand(trimmedArgument);
    } else if (name == slashNames::alwaysApprove) {
        toggleAgentMode(SessionAgentMode::alwaysApprove);
    } else if (name == slashNames::autoMode) {
        toggleAgentMode(SessionAgentMode::auto_);
    } else if (name == slashNames::normal) {
        setAgentMode(SessionAgentMode::normal);
    } else if (name == slashNames::compact) {
        compactCommand(argument);
    } else if (name == slashNames::rewind) {
        // Nothing is rewound here: a valid argument only opens the picker, with the requested
        // prompt preselected if there is one. An argument that does not parse gets the usage card.
        if (const std::optional<RewindRequest> request = rewindRequest(trimmedArgument))
            return SubmitResult::openRewind(request->preselectPromptIndex);
        addCommandCard("Rewind", "Usage: `/rewind` or `/rewind <prompt#>` \u2014 open the rewind picker.");
    } else if (name == slashNames::rename) {
        if (trimmedArgument.empty()) {
            addCommandCard(std::string(renameUsageCardTitle), "Usage: `/rename <title>`");
        } else {
            rename(trimmedArgument);
            addCommandCard("Renamed", "Session titled **" + trimmedArgument + "**");
        }
    } else if (name == slashNames::plan) {
        setAgentMode(SessionAgentMode::plan);
    } else if (name == slashNames::exitPlan) {
        // Checked first, so that leaving plan mode when it is not active shows a card and changes
        // nothing.
        if (services_.planMode()->isActive(id_))
            setPlanMode(false);
        else
            addCommandCard("Plan mode", "Not in plan mode.");
    } else if (name == slashNames::context) {
        sessionInfoCommand();
    } else if (name == slashNames::copy) {
        if (std::optional<std::string> reply = lastAssistantReplyText(messages()))
            return SubmitResult::copyToPasteboard(std::move(*reply));
        addCommandCard("Copy", "No assistant reply to copy yet.");
    } else if (name == slashNames::exportConversation) {
        if (std::string text = conversationExportText(messages()); !text.empty())
            return SubmitResult::copyToPasteboard(std::move(text));
        addCommandCard(std::string(exportCommandCardTitle), "Nothing to export.");
    } else if (name == slashNames::stop) {
        cancelTurn();
        addCommandCard("Stopped", "Cancelled the current turn.");
    } else if (name == slashNames::interject) {
        // An argument of spaces alone counts as missing and gets the usage card; otherwise the
        // untrimmed text is sent.
        if (!trimmedArgument.empty())
            return interject(argument, {});
        addCommandCard(std::string(interjectUsageCardTitle),
                       "Usage: /interject <text> \u2014 steer the agent mid-turn without cancelling.");
    } else if (name == slashNames::sendNow) {
        // Spaces alone become an empty string, so sendNow sees the same input as for the bare
        // command.
        return sendNow(trimmedArgument.empty() ? std::string() : argument, {});
    } else if (name == slashNames::home) {
        return SubmitResult::of(Kind::requestHome);
    } else if (name == slashNames::login) {
        return SubmitResult::of(Kind::showLogin);
    } else if (name == slashNames::logout) {
        return SubmitResult::of(Kind::performLogout);
    } else if (name == slashNames::usage) {
        return SubmitResult::of(Kind::showUsage);
    } else if (name == slashNames::settings) {
        return SubmitResult::of(Kind::openSettings);
    } else if (name == slashNames::fork) {
        // No argument becomes nullopt rather than an empty string, so the receiver can tell that
        // none was given.
        return SubmitResult::requestFork(
            trimmedArgument.empty() ? std::nullopt : std::optional<std::string>(trimmedArgument));
    } else if (name == slashNames::deleteSession) {
        return SubmitResult::of(Kind::requestDeleteSession);
    } else if (name == slashNames::btw) {
        if (!trimmedArgument.empty())
            return SubmitResult::requestBtw(trimmedArgument);
        addCommandCard("BTW",
                       "Usage: `/btw <question>` \u2014 side answer without interrupting the main turn.");
    } else if (name == slashNames::imagine || name == slashNames::imagineVideo) {
        return imagineCommand(trimmedArgument, name == slashNames::imagineVideo);
    } else if (name == slashNames::workflow) {
        return workflowCommand(trimmedArgument);
    } else if (name == slashNames::workflows) {
        return SubmitResult::of(Kind::openWorkflows);
    } else if (name == slashNames::deepResearch) {
        return deepResearchCommand(trimmedArgument);
    } else if (name == slashNames::goal) {
        goalCommand(trimmedArgument);
    } else if (name == slashNames::loop) {
        loopCommand(argument);
    } else if (name == slashNames::extensions) {
        return SubmitResult::of(Kind::openExtensions);
    } else if (name == slashNames::remember) {
        rememberCommand(trimmedArgument);
    } else if (name == slashNames::memory) {
        memoryCommand();
    } else if (name == slashNames::viewPlan) {
        viewPlanCommand();
    }
    // Also reached by a name that matches no branch, in which case no card is shown.
    return SubmitResult::handledLocally();
}

// Replaces the conversation, its cards and its history file together. The system message is
// prepared beforehand, the swap happens in one step, and the card and file writes follow it.
void SessionActor::startFreshConversation() {
    std::string model;
    {
        // The model is copied out so that the system message is built without holding the Step.
        Step step(*this);
        model = model_;
    }
    ConversationMessage system = freshSystemMessage(model);
    // Must be built before the step below, which moves the system message into messages_.
    const Json firstLine{{"type", "system"}, {"content", system.content}};
    const Date now = services_.clock()->now();
    bool stopped = false;
    withShownPromptCommittable([&](Step& step) {
        // A running turn stops first, as on stop: its open round and a prompt it had shown close the
        // old conversation, and nothing of it reaches the new one.
        if (turnTask_ || pendingModelUserMessage_) {
            cancelTurn(step, WaitingInterjections::requeue);
            stopped = true;
        }
        // Has to come before the messages and cards are replaced, so that text streamed for the
        // old conversation is not settled into the new one.
        settleStreamedText(step);
        messages_ = {std::move(system)};
        // This counts prompts folded into a compaction summary. The new conversation has none, so
        // a leftover value would shift prompt numbers after its first compaction.
        compactedPromptCount_ = 0;
        scrollback_ = Scrollback();
        window_.showNewest();
        historyCards_.clear();
        // The history load still pending behind cached cards would bring the old conversation back.
        scrollbackFromCache_ = false;
        // The chat history starts over with the conversation, so a reload does not bring the old one
        // back in front of it; the earlier history is kept beside it. It starts over in the writer's
        // order, after the lines the stopped turn left.
        startHistoryLater(step, firstLine, now);
    });
    // Added after the swap, since the scrollback reset would have removed it.
    addCommandCard(std::string(newConversationCardTitle),
                   "Started a fresh conversation.\n\nWorkspace: `" + cwd_ + "`");
    // Carries out the queued writes, including the restart of the history queued in the step
    // above.
    writeHistoryLines();
    if (stopped)
        notifyDashboard();
}

// An empty id only reports the current model. After a switch the card shows model_ as read back,
// not the id that was typed.
void SessionActor::modelCommand(const std::string& modelId) {
    if (!modelId.empty())
        setModel(modelId);
    std::string model;
    {
        Step step(*this);
        model = model_;
    }
    addCommandCard(std::string(modelCommandCardTitle),
                   modelId.empty() ? "Current model: **" + model +
                                         "**\n\nUsage: `/model <name>`\nUse a model id from the available "
                                         "models list (session toolbar or Settings)."
                                   : "Switched to **" + model + "**");
}

// A word that names no effort level gets the usage card and leaves the setting unchanged.
void SessionActor::effortCommand(const std::string& word) {
    const std::optional<ReasoningEffort> effort = reasoningEffortNamed(word);
    if (!effort) {
        addCommandCard("Effort", "Usage: `/effort low|medium|high|xhigh`");
        return;
    }
    setEffort(*effort);
    addCommandCard("Effort", "Reasoning effort set to **" + std::string(title(*effort)) + "**");
}

// Giving the same command twice returns to normal mode. An active plan mode counts as "not on":
// with always-approve set and no plan, the command switches to normal, but during a plan it
// selects always-approve, even if the stored permission already matches.
void SessionActor::toggleAgentMode(SessionAgentMode mode) {
    const bool planActive = services_.planMode()->isActive(id_);
    PermissionMode current;
    {
        Step step(*this);
        current = permissionMode_;
    }
    const bool alreadyOn = !planActive && permissionMode(mode) == current;
    setAgentMode(alreadyOn ? SessionAgentMode::normal : mode);
}

void SessionActor::compactCommand(const std::string& focus) {
    // The call returns the estimate from before the compaction; the one after it is read from the
    // session once the call is done.
    const std::int64_t before = compactConversation(CompactionRequest::userCompact(focus), nullptr);
    std::int64_t after = 0;
    std::string model;
    {
        Step step(*this);
        after = contextTokensEstimate_;
        model = model_;
    }
    addCommandCard("Compact",
                   "Conversation compacted.\n- **Before:** ~" + commandCardNumber(before) +
                       " tok\n- **After:** ~" + commandCardNumber(after) + " tok\n- **Model window:** " +
                       commandCardNumber(ModelContextWindow::tokens(model)) + " tok (" + model + ")");
}

void SessionActor::sessionInfoCommand() {
    // Refreshed first, because the card prints the stored estimate both as a count and as a
    // percentage.
    refreshContextEstimate();
    const ZoriConfig config = services_.config().config();
    std::string body;
    {
        // The whole body is put together in one Step, so its model, message count, estimate and
        // permission belong to the same moment.
        Step step(*this);
        const std::int64_t window = ModelContextWindow::tokens(model_);
        const std::int64_t percent = config.autoCompactThresholdPercent;
        const std::int64_t target =
            ModelContextWindow::autoCompactTarget(model_, config.maxCompletionTokens, percent);
        // Integer division rounds down: 50000 tokens in a window of 200000 give 25, and 1999 give
        // 0. A window below 1 shows 0 instead of dividing by zero.
        const std::int64_t full = window >= 1 ? contextTokensEstimate_ * 100 / window : 0;
        body = "**Session** `" + id_ + "`\n- **Model:** " + model_ + "\n- **Messages:** " +
               commandCardNumber(messages_.size()) + "\n- **Est. tokens:** ~" +
               commandCardNumber(contextTokensEstimate_) + " / " + commandCardNumber(window) + " (" +
               commandCardNumber(full) + "% full)\n- **Auto-compact target:** ~" + commandCardNumber(target) +
               " tok (" + commandCardNumber(percent) + "% of usable window)\n- **Permission:** " +
               std::string(displayTitle(permissionMode_)) + "\n- **Workspace:** `" + cwd_ +
               "`\n\nTip: `/compact` forces summarization. Huge tool dumps and base64 images are truncated "
               "automatically.";
    }
    addCommandCard("Session info", std::move(body));
}

// Generates nothing itself: it checks the description and the provider, then hands the request to
// the caller. The flag selects video or image in the titles, the usage text and the request.
SubmitResult SessionActor::imagineCommand(const std::string& description, bool video) {
    const std::string cardTitle = video ? "Vodidiz video" : "Vodidiz";
    if (description.empty()) {
        addCommandCard(cardTitle,
                       video ? "Usage: `/imagine-video <description>`" : "Usage: `/imagine <description>`");
        return SubmitResult::handledLocally();
    }
    InferenceProviderKind provider;
    {
        Step step(*this);
        provider = inferenceProvider_;
    }
    // Only the Apple Intelligence provider is turned away here; with any other the request goes on
    // to the caller.
    if (provider != InferenceProviderKind::appleIntelligence)
        return SubmitResult::requestImagine(description, video);
    addCommandCard(cardTitle, std::string(video ? "Video" : "Image") +
                                  " generation needs **Zori (vEZ)** and coding credits. Switch provider in "
                                  "Settings \u2192 Intelligence, or sign in with vEZ.");
    return SubmitResult::handledLocally();
}

void SessionActor::rememberCommand(const std::string& note) {
    if (note.empty()) {
        addCommandCard("Remember", "Usage: `/remember <note>`");
        return;
    }
    // A note that was not saved says so: confirming it would lose it silently.
    if (const std::optional<std::string> failure =
            MemoryNotes::append(services_.paths().memoryDirectory(), services_.clock()->now(), note)) {
        addCommandCard("Remember", "The note was not saved: " + *failure);
        return;
    }
    addCommandCard("Remembered", note);
}

void SessionActor::memoryCommand() {
    const std::vector<std::string> lines = MemoryNotes::lastLines(services_.paths().memoryDirectory());
    // The notes go in a code fence, so Markdown characters in them are shown as written.
    addCommandCard("Memory", lines.empty() ? "No notes yet. `/remember <note>` to save one."
                                           : "```\n" + joined(lines, "\n") + "\n```");
}

void SessionActor::viewPlanCommand() {
    // A missing plan file and an empty one lead to the same hint.
    const std::optional<std::string> plan = readUserTextFile(sessionPlanFile(services_.paths(), cwd_, id_));
    addCommandCard(
        "Plan", plan && !plan->empty() ? *plan : "No plan.md yet. Enter plan mode (`/plan`) to draft one.");
}

// Loads the skill named by the command and starts a turn with its text as the prompt. If no such
// skill exists, an error card is shown and no turn begins.
SubmitResult SessionActor::runSkillCommand(const SlashCommandText& typed) {
    // Drops the leading slash, so "/review" looks up "review". The empty check is needed because
    // substr(1) throws on an empty string.
    const std::string name = typed.word.empty() ? std::string() : typed.word.substr(1);
    const std::optional<std::string> skill = SkillDiscovery::loadSkill(services_.paths(), name);
    if (!skill) {
        addCommandCard(
            "Unknown command",
            "`" + typed.word +
                "` is not a built-in command.\n\nType `/help` for the full list, or `/` to search.",
            ScrollbackEntryKind::error);
        return SubmitResult::handledLocally();
    }
    const std::string prompt = skillCommandPrompt(*skill, typed.argument);
    // Built before the Step is taken, so the Step covers only starting the turn.
    BuiltUserMessage built = buildUserMessage(prompt, {}, services_.clock()->now());
    // One Step spans both calls, so nothing else can change the session between recording the
    // prompt and running it.
    Step step(*this);
    startUserTurn(step, std::move(built), prompt, false);
    return runStartedPrompt(step);
}

} // namespace kestrune
