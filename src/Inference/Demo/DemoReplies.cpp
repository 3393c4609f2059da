/*
 * Turns a conversation into one scripted markdown reply. The newest real user prompt is taken,
 * lowercased and searched for keywords in a fixed order, where the first matching group wins; a
 * prompt that matches nothing is quoted back. The banner goes before whichever text was picked.
 * Nothing is stored or random, so the same prompt gives the same reply.
 */
#include "Inference/Demo/DemoReplies.hpp"

#include "Support/Text.hpp"

namespace kestrune::DemoReplies {

namespace {

constexpr std::string_view askAnythingReply =
    "Ask anything \u2014 I'll answer with a **demo** reply. Try: \u201cwhat can I do here?\u201d";

constexpr std::string_view slashCommandsReply =
    "Slash commands work the same in demo (`/help`, `/plan`, `/compact`, `/btw`, \u2026). Some need a real "
    "provider for full effect (e.g. `/imagine`).\n\nType `/help` for the list.";

constexpr std::string_view leaveDemoReply =
    "To leave demo and use a real model:\n\n"
    "1. Exit demo from the orange **DEMO** banner, or in Settings \u2192 Intelligence.\n"
    "2. Sign in with vEZ for live Zori models.\n\n"
    "After that, a normal prompt goes to the live provider.";

constexpr std::string_view planModeReply =
    "**Plan mode** keeps the agent exploring before it changes anything.\n\n"
    "- Press **Shift+Tab** (or type `/plan`) to switch the session into explore-only mode.\n"
    "- The agent reads and searches, then writes `plan.md` and waits for your approval.\n"
    "- In a live session, plan mode gates every tool that is not read-only until you accept the plan.";

constexpr std::string_view sessionsReply =
    "**Sessions** live in the sidebar.\n\n"
    "- The **+** button starts a new session in a workspace folder.\n"
    "- Right-click a row for **Fork**, **Archive** and **Delete**.\n"
    "- Rows are grouped by status: Working \u00b7 Completed \u00b7 Idle \u00b7 Inactive \u00b7 Archived.\n\n"
    "Demo mode pre-loaded the guided session and a few showcase sessions so every state is visible.";

constexpr std::string_view toolsReply =
    "**Tools** behave as in a live session:\n\n"
    "- File tools stay real in demo for the folders you granted: read, list, search and edit.\n"
    "- The sandboxed terminal tool runs commands after a permission prompt.\n"
    "- Web fetch and web search are available too.\n\n"
    "Only the model's replies are scripted.";

// The session names in the first table repeat titles from DemoShowcase::roster(), so a session
// renamed there must be renamed here too.
constexpr std::string_view screenshotTourSection =
    "### Screenshot tour\n\n"
    "| Session | Highlights |\n"
    "|---|---|\n"
    "| **Markdown & code formatting** | headings, tables, math, code and diff blocks, thinking and tool "
    "cards |\n"
    "| **Plan ready \u00b7 glass panel polish** | plan panel parked for approval |\n"
    "| **Subagents exploring codebase** | three subagents and the processes panel |\n"
    "| **Tool loop \u00b7 search & edit** | grep, read_file and a running search_replace |\n"
    "| **Ship checklist \u00b7 Flathub** | a shot list with an acceptance checklist |\n\n"
    "| UI | Tip |\n"
    "|---|---|\n"
    "| Composer | type a prompt, paste or drop images and files |\n"
    "| \u21e7Tab | cycles the mode Normal \u2192 Plan \u2192 Auto \u2192 Always-Approve |\n"
    "| Inspector | session, workspace, todos, rules files and preferences panes |\n"
    "| `/` | opens the slash-command palette |\n\n"
    "Not real in demo: model quality, Vodidiz and media generation, billing.\n\n"
    "When you are done, leave demo through the orange **DEMO** banner.";

// Searches for substrings, not whole words: "file" also matches "profile". The words must be given
// in lowercase, because body() passes lowercased text.
bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    for (auto word : words) {
        if (text.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string echoReply(const std::string& prompt) {
    // The limit counts graphemes, so a character made of several bytes is not cut apart. A prompt
    // of 160 stays whole; one of 161 becomes its first 160 and an ellipsis.
    auto quoted = graphemeCount(prompt) > 160 ? graphemePrefix(prompt, 160) + "\u2026" : prompt;
    return "You said:\n\n> " + quoted +
           "\n\n**Demo response:** In a live session, a Zori model would reason over your "
           "project and call tools. Here I'm only simulating the chat stream so you can explore the UI.\n\n"
           "Try asking about **features**, **plan mode**, **sessions**, or **tools** \u2014 or open Settings "
           "/ "
           "the sidebar.";
}

std::string body(const std::string& prompt) {
    auto lower = lowercased(prompt);
    // Without this test an empty prompt would match no keyword and end up as an empty quote in
    // echoReply().
    if (lower.empty()) {
        return std::string(askAnythingReply);
    }
    if (containsAny(lower, {"what can", "help", "features", "guide", "how do"})) {
        return std::string(screenshotTourSection);
    }
    if (containsAny(lower, {"plan"})) {
        return std::string(planModeReply);
    }
    if (containsAny(lower, {"session", "sidebar", "fork"})) {
        return std::string(sessionsReply);
    }
    if (containsAny(lower, {"tool", "terminal", "file"})) {
        return std::string(toolsReply);
    }
    // Short fragments reach far here: "sign" also catches "design".
    if (containsAny(lower, {"sign", "login", "zori", "apple", "real"})) {
        return std::string(leaveDemoReply);
    }
    // Reached only by commands without an earlier keyword: "/compact" lands here, while "/help"
    // gets the tour and "/plan" the plan mode text.
    if (lower.starts_with("/")) {
        return std::string(slashCommandsReply);
    }
    // Takes the prompt as typed, not the lowercased copy, so the quote keeps its capitals.
    return echoReply(prompt);
}

} // namespace

std::string prompt(const std::vector<ConversationMessage>& messages) {
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        // The newest real prompt decides even when it is blank: it comes back as an empty string,
        // and older prompts are not tried.
        if (message->role == MessageRole::user && !message->isSynthetic) {
            return trimmed(message->content);
        }
    }
    return {};
}

std::string replyForPrompt(const std::string& prompt) {
    return std::string(banner) + "\n\n" + body(prompt);
}

std::string reply(const std::vector<ConversationMessage>& messages) {
    return replyForPrompt(prompt(messages));
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view screenshotTour() {
    return screenshotTourSection;
}

} // namespace kestrune::DemoReplies
