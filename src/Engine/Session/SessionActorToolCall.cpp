#include "Engine/Session/SessionActor.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Engine/Context/TextBudget.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Scrollback/CardStatus.hpp"
#include "Inference/OnDevice/AppleToolProtocol.hpp"
#include "Support/Text.hpp"
#include "Tools/Permissions/PermissionGate.hpp"
#include "Tools/Permissions/SecretContent.hpp"
#include "Tools/Todos/TodoWriteTool.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::string_view needsZoriProvider =
    "** needs the **Zori (vEZ)** provider (Vodidiz API + credits). Switch in Settings → Intelligence, or "
    "sign in with vEZ.";

bool isPlanModeTool(std::string_view name) {
    return name == "enter_plan_mode" || name == "exit_plan_mode";
}

// Cut to the context budget, keeping both ends; the cut is noted in the metadata.
ToolResult withinBudget(ToolResult result) {
    const std::int64_t characters = characterCount(result.output);
    if (characters <= TextBudget::toolOutputCharacters)
        return result;
    result.output = TextBudget::truncate(result.output, TextBudget::toolOutputCharacters);
    result.metadata["truncated"] = "true";
    result.metadata["original_chars"] = std::to_string(characters);
    return result;
}

// What is wrong with arguments that are not JSON, in words the model can act on; none for arguments a
// tool can read. Such a call fails before anyone is asked about it.
std::optional<std::string> brokenArguments(const std::string& arguments) {
    if (trimmed(arguments).empty() || Json::accept(arguments))
        return std::nullopt;
    std::string detail = "not valid JSON";
    try {
        [[maybe_unused]] const Json parsed = Json::parse(arguments);
    } catch (const Json::parse_error& error) {
        const std::string_view what = error.what();
        const std::size_t tagEnd = what.find("] ");
        detail = std::string(tagEnd == std::string_view::npos ? what : what.substr(tagEnd + 2));
    }
    return "The arguments of this call are not valid JSON (" + detail +
           "). Send the call again with its arguments as one JSON object.";
}

} // namespace

ToolContext SessionActor::toolContext() {
    const bool planActive = services_.planMode()->isActive(id_);
    Step step(*this);
    cachedPlanModeActive_ = planActive;
    ToolContext context;
    context.sessionId = id_;
    context.cwd = cwd_;
    context.permissionMode = permissionMode_;
    context.sandbox = SandboxProfile::off;
    context.planModeActive = planActive;
    context.promptIndex = currentUserPromptIndex_;
    return context;
}

void SessionActor::showToolStatus(const std::string& cardId, std::string_view status) {
    if (cardId.empty())
        return;
    Step step(*this);
    scrollback_.update(cardId, [&](ScrollbackEntry& card) {
        if (card.kind == ScrollbackEntryKind::tool)
            card.status = std::string(status);
    });
    publishFull(step);
}

ToolOutcome SessionActor::executeToolCall(const ToolCallSpec& call, const TurnTicket& ticket,
                                          const std::string& cardId) {
    InferenceProviderKind provider;
    {
        Step step(*this);
        provider = inferenceProvider_;
    }
    if (provider == InferenceProviderKind::appleIntelligence &&
        AppleToolProtocol::zoriOnlyTools().contains(call.name))
        return {call, ToolResult::ok("**" + call.name + std::string(needsZoriProvider))};

    if (std::optional<std::string> problem = brokenArguments(call.argumentsJSON))
        return {call, ToolResult::fail(std::move(*problem))};

    const std::shared_ptr<ToolRegistry>& registry = services_.tools().registry();
    ToolResult result;
    try {
        // A call the registry would refuse (an unknown tool, plan mode) is refused before the user is
        // asked.
        const ToolContext judged = toolContext();
        const ToolRegistry::ToolPointer tool = registry->admit(call.name, call.argumentsJSON, judged);
        const ToolDefinition definition = tool->definition();
        // Taken as the call is judged, and judged as taken: a file swapped for a link while the user is
        // asked is not written.
        std::shared_ptr<const JudgedPlace> place = tool->judgeWritePlace(call.argumentsJSON, judged);
        // The turn's stop withdraws a question still waiting for the user, so no thread stays parked.
        // While the question waits, the call's card says so rather than that the call runs.
        bool asked = false;
        const auto awaitingUser = [&] {
            asked = true;
            showToolStatus(cardId, CardStatus::awaitingApproval);
        };
        permissions_->authorize(id_, definition, call.argumentsJSON, call.name, ticket.stop, awaitingUser,
                                place ? std::optional(place->file()) : std::nullopt);
        if (asked)
            showToolStatus(cardId, CardStatus::pending);
        // The context is built again: plan mode may have begun while the user was asked.
        ToolContext context = toolContext();
        context.judgedPlace = std::move(place);
        result = withinBudget(registry->execute(call.name, call.argumentsJSON, context, ticket.stop));
        // Whatever read it, a secret goes to the model only when the user shares it; what the budget cut
        // never goes.
        if (const std::optional<std::string_view> secret = secretIn(result.output)) {
            asked = false;
            if (!permissions_->mayShareResult(id_, definition, call.argumentsJSON, *secret, ticket.stop,
                                              awaitingUser))
                result = ToolResult::fail(std::string(PermissionGate::unsharedSecretResult));
            if (asked)
                showToolStatus(cardId, CardStatus::pending);
        }
    } catch (const std::exception& refusal) {
        return {call, ToolResult::fail(refusal.what())};
    }
    if (call.name == TodoWriteTool::toolName) {
        std::vector<TodoItem> todos = todos_->items();
        Step step(*this);
        cachedTodos_ = std::move(todos);
        publishFull(step);
    }
    if (isPlanModeTool(call.name)) {
        const bool nowActive = services_.planMode()->isActive(id_);
        Step step(*this);
        cachedPlanModeActive_ = nowActive;
        publishFull(step);
    }
    return {call, std::move(result)};
}

} // namespace kestrune
