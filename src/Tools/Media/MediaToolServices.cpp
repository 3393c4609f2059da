/*
 * Runs a media tool's request and turns its outcome into a tool result, with the provider check
 * first and the error mapping last.
 */
#include "Tools/Media/MediaToolServices.hpp"

#include "Tools/Media/MediaGenError.hpp"

namespace kestrune {

ToolResult runMediaRequest(const MediaToolServices& services, std::string_view providerRefusal,
                           const std::function<std::string(const std::string& apiBase)>& request,
                           const std::function<std::string(const std::string& path)>& describe,
                           std::optional<std::string_view> tierHint) {
    // Returning here leaves both the API base lookup and the request uncalled; the refusal counts
    // as a successful result.
    if (services.providers->load() == InferenceProviderKind::appleIntelligence)
        return ToolResult::ok(std::string(providerRefusal));
    try {
        return ToolResult::ok(describe(request(services.apiBase())));
    } catch (const MediaGenError& error) {
        // Without a hint, a tier refusal falls through to the failed result below.
        if (tierHint && error.kind() == MediaGenError::Kind::tierRestricted)
            return ToolResult::ok(std::string(*tierHint) + services.upgradePage);
        return ToolResult::fail(error.what());
    } catch (const std::exception& error) {
        return ToolResult::fail(error.what());
    }
}

} // namespace kestrune
