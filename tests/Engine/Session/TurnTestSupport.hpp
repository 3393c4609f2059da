#pragma once

#include "Engine/Session/SessionTestSupport.hpp"
#include "Tools/Background/BackgroundTestSupport.hpp"

#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/Text.hpp"
#include "Tools/BuiltInTool.hpp"

#include <map>
#include <set>

namespace kestrune::testkit {

// A tool whose calls each wait until the test releases them by their "key" argument (or until the
// turn is stopped); it answers "ran <key>". Read-only unless made otherwise, so no permission is asked.
class HeldTool : public BuiltInTool {
  public:
    static constexpr std::string_view defaultName = "held_probe";

    explicit HeldTool(std::string_view name = defaultName, bool readOnly = true)
        : BuiltInTool(makeDefinition(name, readOnly)) {}

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override {
        const std::string key = jsonString(parseJson(argumentsJSON).value_or(Json::object()), "key");
        std::shared_ptr<OneShot<bool>> gate = gateFor(key);
        {
            std::lock_guard lock(mutex_);
            ++running_;
            started_.insert(key);
            contexts_.push_back(context);
        }
        const bool released = gate->wait(stop).has_value();
        std::lock_guard lock(mutex_);
        --running_;
        if (!released)
            return ToolResult::fail("stopped " + key);
        return ToolResult::ok("ran " + key);
    }

    void release(const std::string& key) const { gateFor(key)->resume(true); }
    bool started(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return started_.contains(key);
    }
    int running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    std::vector<ToolContext> contexts() const {
        std::lock_guard lock(mutex_);
        return contexts_;
    }

  private:
    static ToolDefinition makeDefinition(std::string_view name, bool readOnly) {
        ToolDefinition definition;
        definition.name = std::string(name);
        definition.description = "waits for the test";
        definition.isReadOnly = readOnly;
        return definition;
    }
    std::shared_ptr<OneShot<bool>> gateFor(const std::string& key) const {
        std::lock_guard lock(mutex_);
        std::shared_ptr<OneShot<bool>>& gate = gates_[key];
        if (!gate)
            gate = std::make_shared<OneShot<bool>>();
        return gate;
    }

    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<OneShot<bool>>> gates_;
    mutable std::set<std::string> started_;
    mutable std::vector<ToolContext> contexts_;
    mutable int running_ = 0;
};

inline SampleEvent heldCall(const std::string& callId, const std::string& key,
                            std::string_view tool = HeldTool::defaultName) {
    return SampleEvent::toolCallFinish({callId, std::string(tool), R"({"key":")" + key + R"("})"});
}

// An activated session of a temporary home, with the held tool registered.
struct TurnSession {
    SessionHome home;
    std::shared_ptr<HeldTool> tool = std::make_shared<HeldTool>();
    SessionSummary summary = home.newSession();
    std::shared_ptr<SessionActor> actor = home.activated(summary);

    TurnSession() : TurnSession(std::make_shared<ManualExecutor>()) {}
    // Over a main thread of the test's own.
    explicit TurnSession(std::shared_ptr<ManualExecutor> mainThread)
        : home(std::move(mainThread), std::make_shared<VirtualClock>()) {
        home.services.tools().registry()->registerTool(tool);
    }

    std::shared_ptr<const SessionSnapshot> snapshot() { return actor->snapshot(); }

    // True once no turn holds the session (the test fails on a hang, not on timing).
    bool settles(std::chrono::steady_clock::duration within = realTimeout) {
        return eventually([&] { return !actor->snapshot()->isRunning; }, within);
    }

    // With the session cache started as the manager starts it: `prompt` answered with `answer`,
    // and the cards written to the cache at once, as a clean quit writes them. False on a hang.
    bool answeredAndCached(const std::string& prompt, const std::string& answer) {
        home.services.sessionCache().bootstrap();
        home.model->reply({SampleEvent::textDelta(answer)});
        actor->submit(prompt, {}, SubmitMode::auto_);
        if (!settles())
            return false;
        actor->persistScrollbackCacheNow();
        return true;
    }

    // The chat history file, one object per line, without the "turn" lines that say where each
    // turn stands (`turnStates` reads those).
    std::vector<Json> history() const {
        std::vector<Json> lines;
        for (Json& line : historyWithTurns())
            if (jsonString(line, "type") != "turn")
                lines.push_back(std::move(line));
        return lines;
    }
    std::vector<Json> historyWithTurns() const {
        std::vector<Json> lines;
        const std::string text =
            readFileIfExists(home.sessionFile(summary, "chat_history.jsonl")).value_or("");
        for (const std::string& line : splitLines(text))
            if (!trimmed(line).empty())
                lines.push_back(parseJson(line).value_or(Json()));
        return lines;
    }
    // The "state" of each "turn" line, in order.
    std::vector<std::string> turnStates() const {
        std::vector<std::string> states;
        for (const Json& line : historyWithTurns())
            if (jsonString(line, "type") == "turn")
                states.push_back(jsonString(line, "state"));
        return states;
    }

    // "type" of each line, with the text of user lines: "user:hi"; a kept card's line with its kind:
    // "card:error".
    std::vector<std::string> historyShape() const {
        std::vector<std::string> shape;
        for (const Json& line : history()) {
            std::string type = jsonString(line, "type");
            if (type == "user")
                type += ":" + jsonString(line.at("content").at(0), "text");
            else if (type == "assistant")
                type += ":" + jsonString(line, "content");
            else if (type == "function_call_output")
                type += ":" + jsonString(line, "call_id");
            else if (type == "card")
                type += ":" + jsonString(line, "kind");
            shape.push_back(std::move(type));
        }
        return shape;
    }

    // Destroys the actor on another thread; false when its turn threads do not end (something parked).
    bool releaseActor() {
        auto done = std::make_shared<OneShot<bool>>();
        std::thread([victim = std::move(actor), done]() mutable {
            victim.reset();
            done->resume(true);
        }).detach();
        return done->waitFor(realTimeout).has_value();
    }
};

// The prompts as each view of a session holds them, oldest first: its "You" cards (typed
// interjections included), its conversation in memory, and its chat history file (the user lines the
// engine did not make itself).
inline std::vector<std::string> promptCardTexts(const SessionSnapshot& snapshot) {
    std::vector<std::string> texts;
    for (const Scrollback::Card& card : snapshot.scrollback)
        if (card->kind == ScrollbackEntryKind::user)
            texts.push_back(card->body);
    return texts;
}

inline std::vector<std::string> conversationPrompts(const std::vector<ConversationMessage>& messages) {
    std::vector<std::string> texts;
    for (const ConversationMessage& message : messages)
        if (message.role == MessageRole::user && !message.isSynthetic)
            texts.push_back(message.content);
    return texts;
}

inline std::vector<std::string> historyPrompts(const std::vector<Json>& lines) {
    std::vector<std::string> texts;
    for (const Json& line : lines) {
        if (jsonString(line, "type") != "user" || line.value("synthetic", false) ||
            line.contains("synthetic_reason"))
            continue;
        texts.push_back(jsonString(line.at("content").at(0), "text"));
    }
    return texts;
}

// The permission request shown to the user, once the gate has asked (the test plays the main thread).
inline std::optional<PermissionRequest> askedPermission(SessionHome& home) {
    std::optional<PermissionRequest> shown;
    eventually([&] {
        home.mainThread->runPending();
        shown = home.services.permissionBroker()->pending();
        return shown.has_value();
    });
    return shown;
}

// What breaks "each reply's calls are answered by the very next lines": a result line must follow
// the assistant line with its call, with only other results of that reply between them.
inline std::vector<std::string> historyPairingProblems(const std::vector<Json>& lines) {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Json& line = lines[i];
        if (jsonString(line, "type") == "function_call_output") {
            problems.push_back("result without its reply at line " + std::to_string(i));
            continue;
        }
        if (jsonString(line, "type") != "assistant" || !line.contains("tool_calls"))
            continue;
        std::set<std::string> open;
        for (const Json& call : line.at("tool_calls"))
            open.insert(jsonString(call, "id"));
        std::size_t next = i + 1;
        while (!open.empty() && next < lines.size() &&
               jsonString(lines[next], "type") == "function_call_output") {
            if (open.erase(jsonString(lines[next], "call_id")) == 0)
                problems.push_back("stray result at line " + std::to_string(next));
            ++next;
        }
        if (!open.empty())
            problems.push_back("calls of line " + std::to_string(i) + " not answered next");
        i = next - 1;
    }
    return problems;
}

// The conversation as a readable sequence: "user:<text>", "assistant:<text>", "tool:<call id>".
inline std::vector<std::string> conversationShape(const std::vector<ConversationMessage>& messages) {
    std::vector<std::string> shape;
    for (const ConversationMessage& message : messages) {
        if (message.role == MessageRole::user)
            shape.push_back("user:" + message.content);
        else if (message.role == MessageRole::assistant)
            shape.push_back("assistant:" + message.content);
        else if (message.role == MessageRole::tool)
            shape.push_back("tool:" + message.toolCallId.value_or(""));
    }
    return shape;
}

// The chat history file's lines in the same form.
inline std::vector<std::string> historyConversationShape(const std::vector<Json>& lines) {
    std::vector<std::string> shape;
    for (const Json& line : lines) {
        const std::string type = jsonString(line, "type");
        if (type == "user")
            shape.push_back("user:" + jsonString(line.at("content").at(0), "text"));
        else if (type == "assistant" || type == "cut_reply")
            shape.push_back("assistant:" + jsonString(line, "content"));
        else if (type == "function_call_output")
            shape.push_back("tool:" + jsonString(line, "call_id"));
    }
    return shape;
}

} // namespace kestrune::testkit
