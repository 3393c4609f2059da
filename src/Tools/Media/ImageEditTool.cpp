/*
 * Checks the path and instruction the model gave, then lets runMediaRequest drive the client's
 * edit call. The two lambdas supply the parts particular to this tool: the request itself and the
 * wording of its result.
 */
#include "Tools/Media/ImageEditTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"
#include "Tools/WorkspacePaths.hpp"

namespace kestrune {

ImageEditTool::ImageEditTool(MediaToolServices services)
    : BuiltInTool(makeDefinition()), services_(std::move(services)) {}

ToolDefinition ImageEditTool::makeDefinition() {
    return {"image_edit", "Edit an existing image with a text instruction (Vodidiz edit API).",
            objectSchema({{"image_path", "string"}, {"prompt", "string"}},
                         std::vector<std::string>{"image_path", "prompt"}),
            ToolKind::imageGen, false};
}

ToolResult ImageEditTool::run(const std::string& argumentsJSON, const ToolContext& context,
                              std::stop_token stop) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    const std::string imagePath = JSONArgs::string(arguments, "image_path").value_or("");
    const std::string instruction = JSONArgs::string(arguments, "prompt").value_or("");
    // Missing, non-string and empty values have all become "" above, so one test refuses them all.
    if (imagePath.empty() || instruction.empty())
        throw ToolError::invalidArguments("image_path and prompt required");
    // Done before the request starts, so a path holding a NUL character is refused up front.
    requireNoNul(imagePath);
    // The request lambda captures the arguments, context and stop token by reference, so it must
    // run before this method returns. The closing nullopt stands where image_gen passes its
    // upgrade text.
    return runMediaRequest(
        services_, "Image edit requires the **Zori (vEZ)** provider. Switch in Settings \u2192 Intelligence.",
        [&](const std::string& apiBase) {
            return services_.client->editImage(imagePath, instruction, context.sessionId, context.cwd,
                                               *services_.credentials, apiBase, stop);
        },
        [](const std::string& path) { return "Edited image saved: " + path; }, std::nullopt);
}

} // namespace kestrune
