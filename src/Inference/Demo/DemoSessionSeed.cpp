/*
 * Builds the guide session's texts from constants: a system prompt that ends with the given
 * workspace path, and a welcome that runs on into the screenshot tour.
 */
#include "Inference/Demo/DemoSessionSeed.hpp"

#include "Inference/Demo/DemoReplies.hpp"

namespace kestrune::DemoSessionSeed {

namespace {

constexpr std::string_view welcome =
    "# Welcome to Kestrune **Demo Mode**\n\n"
    "This desk is fully interactive, with dummy model replies. File tools and the whole interface work as "
    "usual, and nothing is billed to vEZ.\n\n"
    "## Try next\n\n"
    "1. Type *what can I do here?* in the composer.\n"
    "2. Press \u21e7Tab to cycle the session modes.\n"
    "3. Open `/` for slash commands.\n"
    "4. Browse the sessions list in the sidebar.\n\n"
    "Leave demo anytime via the orange **DEMO** banner.\n\n";

} // namespace

std::string systemPrompt(std::string_view workspacePath) {
    return "You are the Kestrune demo guide. Replies are always scripted demo text. Workspace for this "
           "demo: " +
           std::string(workspacePath);
}

std::string welcomeMarkdown() {
    // The welcome ends with a blank line, so the tour's heading starts a markdown block of its own
    // when the two are joined.
    return std::string(welcome) + std::string(DemoReplies::screenshotTour());
}

} // namespace kestrune::DemoSessionSeed
