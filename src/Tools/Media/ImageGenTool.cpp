/*
 * Picks a prompt from the arguments, refuses a blank one, and has runMediaRequest drive the
 * client's generation call. The success text gives the model the saved path together with a
 * shortened echo of the prompt.
 */
#include "Tools/Media/ImageGenTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

namespace {

// Limits only the echo in the result; the client receives the full prompt.
constexpr std::size_t echoedPromptCharacters = 200;

} // namespace

ImageGenTool::ImageGenTool(MediaToolServices services)
    : BuiltInTool(makeDefinition()), services_(std::move(services)) {}

ToolDefinition ImageGenTool::makeDefinition() {
    return {
        "image_gen",
        "Generate an image from a text description via vEZ Vodidiz. Saves under the session images/ folder "
        "and returns the absolute path.",
        objectSchema({{"prompt", "string"}, {"description", "string"}}, std::vector<std::string>{"prompt"}),
        ToolKind::imageGen, false};
}

ToolResult ImageGenTool::run(const std::string& argumentsJSON, const ToolContext& context,
                             std::stop_token stop) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    // "description" stands in only for a missing prompt, not an empty one.
    const std::string prompt = JSONArgs::string(arguments, "prompt")
                                   .value_or(JSONArgs::string(arguments, "description").value_or(""));
    // Trimming serves this test alone, and the prompt is sent as written. With {"prompt": "",
    // "description": "a cat"} the empty prompt is kept, so the call is refused here.
    if (trimmed(prompt).empty())
        throw ToolError::invalidArguments("prompt required");
    return runMediaRequest(
        services_,
        "Image generation requires the **Zori (vEZ)** provider (Vodidiz API). Switch provider in Settings "
        "\u2192 Intelligence, or sign in with vEZ.",
        [&](const std::string& apiBase) {
            return services_.client->generateImage(prompt, context.sessionId, context.cwd,
                                                   *services_.credentials, apiBase, stop);
        },
        [&](const std::string& path) {
            // `path` is the client's whole answer, so for a placeholder image it carries the note
            // after the path as well, and the "Prompt" line follows that note.
            return "Image generated.\nPath: " + path +
                   "\nPrompt: " + graphemePrefix(prompt, echoedPromptCharacters) +
                   "\nUse this path in the project or show it to the user.";
        },
        "Image generation may require DiruzOdaz. Upgrade: ");
}

} // namespace kestrune
