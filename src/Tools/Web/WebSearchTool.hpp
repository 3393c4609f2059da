#pragma once

#include "Model/Vendor/SignInDestinations.hpp"
#include "Support/Http.hpp"
#include "Tools/BuiltInTool.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

// web_search: one non-streamed chat-completions request to the vendor's research model, answered with
// the model's text.
class WebSearchTool : public BuiltInTool {
  public:
    static constexpr std::string_view model = "zori-4.20-multi-agent";
    static constexpr std::string_view instruction =
        "You are a web research assistant. Summarize the top findings for the query with sources.";

    // `baseURL` gives the API base in force at each call.
    WebSearchTool(std::shared_ptr<HttpClient> http, std::shared_ptr<const DestinationCredentials> credentials,
                  std::function<std::string()> baseURL);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<const DestinationCredentials> credentials_;
    std::function<std::string()> baseURL_;
};

} // namespace kestrune
