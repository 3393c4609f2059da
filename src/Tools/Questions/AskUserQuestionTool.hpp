#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Questions/AskUserBridge.hpp"

#include <memory>
#include <string_view>

namespace kestrune {

// ask_user_question: multiple-choice questions put to the user in the middle of a turn, each with an
// "Other" choice for a typed answer; the answers come back to the model as one line.
class AskUserQuestionTool : public BuiltInTool {
  public:
    static constexpr std::string_view name = "ask_user_question";
    static constexpr std::string_view declined =
        "User declined to answer the questions. Continue with the task "
        "using your best judgment, or ask different questions.";

    explicit AskUserQuestionTool(std::shared_ptr<AskUserBridge> bridge);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

    // The model's line for these answers: each answered question as "label"="choice, choice", or the
    // declined text when nothing was answered.
    static std::string describeAnswers(const std::vector<AskUserQuestion>& questions,
                                       const AskUserAnswers& answers);

  private:
    std::shared_ptr<AskUserBridge> bridge_;
};

} // namespace kestrune
