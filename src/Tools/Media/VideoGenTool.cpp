/*
 * Checks the prompt, then hands the generation call and its texts to the shared media runner,
 * which decides whether the call is made and how its outcome reads. The session id and working
 * folder come from the tool context, the client and credentials from the services held by the
 * tool.
 */
#include "Tools/Media/VideoGenTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

VideoGenTool::VideoGenTool(MediaToolServices services)
    : BuiltInTool(makeDefinition()), services_(std::move(services)) {}

ToolDefinition VideoGenTool::makeDefinition() {
    return {"video_gen", "Generate a short video from a text description (Vodidiz video API).",
            objectSchema({{"prompt", "string"}}, std::vector<std::string>{"prompt"}), ToolKind::videoGen,
            false};
}

ToolResult VideoGenTool::run(const std::string& argumentsJSON, const ToolContext& context,
                             std::stop_token stop) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    const std::string prompt = JSONArgs::string(arguments, "prompt").value_or("");
    // A missing prompt and an empty one end alike. This is thrown outside the runner, so it leaves
    // as an exception, not as a failed result.
    if (prompt.empty())
        throw ToolError::invalidArguments("prompt required");
    return runMediaRequest(
        services_,
        "Video generation requires the **Zori (vEZ)** provider. Switch provider in Settings \u2192 "
        "Intelligence.",
        [&](const std::string& apiBase) {
            // Capturing by reference works because the runner calls this before it returns, while
            // the prompt and context still exist.
            return services_.client->generateVideo(prompt, context.sessionId, context.cwd,
                                                   *services_.credentials, apiBase, stop);
        },
        [](const std::string& path) { return "Video generated: " + path; },
        "Video generation may require DiruzOdaz. Upgrade: ");
}

} // namespace kestrune
