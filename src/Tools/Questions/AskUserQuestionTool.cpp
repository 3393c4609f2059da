/*
 * Turns the model's JSON into questions, has the bridge put them to the user, and renders the
 * answers as one sentence for the model. Reading is lenient inside a question, where missing
 * fields get defaults, but strict about the list itself, which must be a non-empty array of
 * objects. The ids made while reading are what describeAnswers() later uses to match answers to
 * questions, so the same question objects must serve both steps.
 */
#include "Tools/Questions/AskUserQuestionTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "Tools/JSONArgs.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// A null pointer, as for a missing key, gives false. An empty array gives true, which is why run()
// tests for an empty question list separately.
bool isObjectArray(const Json* value) {
    return value && value->is_array() &&
           std::ranges::all_of(*value, [](const Json& item) { return item.is_object(); });
}

std::optional<AskUserOption> readOption(const Json& object) {
    std::optional<std::string> label;
    // The first key that holds a string decides, and later ones are not looked at.
    for (const char* key : {"label", "text", "title"}) {
        if ((label = JSONArgs::string(object, key)))
            break;
    }
    // Trims the label in place while testing it. An option with no label, or a blank one, is
    // dropped without failing the whole question.
    if (!label || (label = trimmed(*label))->empty())
        return std::nullopt;
    auto description = JSONArgs::string(object, "description");
    if (!description)
        description = JSONArgs::string(object, "desc");
    return AskUserOption{makeUuid(), std::move(*label), description.value_or(""),
                         JSONArgs::string(object, "preview")};
}

AskUserQuestion readQuestion(const Json& object) {
    AskUserQuestion question;
    question.id = makeUuid();
    if (auto header = JSONArgs::string(object, "header"))
        question.header = trimmed(*header);
    question.question = trimmed(JSONArgs::string(object, "question").value_or(""));
    // A question with only a header is asked by its header, so {"header": "Colour"} yields the
    // question text "Colour".
    if (question.question.empty() && question.header && !question.header->empty())
        question.question = *question.header;
    // When both spellings are present, multi_select wins. With neither, the question takes a
    // single choice.
    question.multiSelect = JSONArgs::boolean(object, "multi_select")
                               .value_or(JSONArgs::boolean(object, "multiSelect").value_or(false));
    // Options that are missing, or an array with any non-object in it, are ignored as a whole, and
    // the question then offers only "Other".
    if (const Json* options = jsonFind(object, "options"); isObjectArray(options)) {
        for (const auto& option : *options) {
            if (auto read = readOption(option))
                question.options.push_back(std::move(*read));
        }
    }
    // Compared in lower case on trimmed labels, so a model that already sent " OTHER " does not
    // get a second such choice.
    const bool hasOther = std::ranges::any_of(
        question.options, [](const AskUserOption& option) { return lowercased(option.label) == "other"; });
    if (!hasOther)
        question.options.push_back({makeUuid(), "Other", "Type your own answer", std::nullopt});
    return question;
}

AnyCodable::Object typed(const char* type) {
    return {{"type", type}};
}

} // namespace

AskUserQuestionTool::AskUserQuestionTool(std::shared_ptr<AskUserBridge> bridge)
    : BuiltInTool(makeDefinition()), bridge_(std::move(bridge)) {}

ToolDefinition AskUserQuestionTool::makeDefinition() {
    const AnyCodable::Object option{{"type", "object"},
                                    {"properties", AnyCodable::Object{{"label", typed("string")},
                                                                      {"description", typed("string")},
                                                                      {"preview", typed("string")}}}};
    const AnyCodable::Object question{
        {"type", "object"},
        {"properties",
         AnyCodable::Object{{"question", typed("string")},
                            {"header", typed("string")},
                            {"multi_select", typed("boolean")},
                            {"options", AnyCodable::Object{{"type", "array"}, {"items", option}}}}}};
    // Only "questions" is marked as required. The fields of a question are left optional because
    // readQuestion() copes without them.
    const AnyCodable::Object schema{
        {"type", "object"},
        {"properties",
         AnyCodable::Object{{"questions", AnyCodable::Object{{"type", "array"}, {"items", question}}}}},
        {"required", AnyCodable::Array{"questions"}}};
    return {
        std::string(name),
        "Ask the user one or more multiple-choice questions.\n- Every question automatically gets an "
        "\"Other\" "
        "choice where the user can type their own answer.\n- Put your recommended option first and append "
        "\"(Recommended)\" to its label.",
        schema, ToolKind::askUser, true};
}

ToolResult AskUserQuestionTool::run(const std::string& argumentsJSON, const ToolContext& context,
                                    std::stop_token stop) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    const Json* list = jsonFind(arguments, "questions");
    if (!isObjectArray(list))
        throw ToolError::invalidArguments("questions required");
    std::vector<AskUserQuestion> questions;
    for (const auto& object : *list)
        questions.push_back(readQuestion(object));
    if (questions.empty())
        throw ToolError::invalidArguments("at least one question required");
    // The bridge gets its own copy of the questions, since the originals with their ids are needed
    // on the next line.
    const AskUserAnswers answers = bridge_->request(context.sessionId, questions, stop);
    return ToolResult::ok(describeAnswers(questions, answers));
}

std::string AskUserQuestionTool::describeAnswers(const std::vector<AskUserQuestion>& questions,
                                                 const AskUserAnswers& answers) {
    std::vector<std::string> entries;
    for (const auto& question : questions) {
        const std::string displayText = question.displayText();
        auto chosen = answers.find(question.id);
        // Answers may be keyed by question id or by display text. The id is tried first because
        // two questions can share the same text.
        if (chosen == answers.end())
            chosen = answers.find(displayText);
        // An unanswered question is left out of the sentence, so a partial reply still reports the
        // rest.
        if (chosen == answers.end() || chosen->second.empty())
            continue;
        const std::string& label = displayText.empty() ? question.question : displayText;
        // For the question "Colour?" with Red and Blue chosen, the entry reads "Colour?"="Red,
        // Blue".
        entries.push_back("\"" + label + "\"=\"" + joined(chosen->second, ", ") + "\"");
    }
    // Reached when no question has an answer, as with the empty map the bridge returns after a
    // timeout or a cancelled turn. The model then gets the declined text instead of an empty list.
    if (entries.empty())
        return std::string(declined);
    return "User has answered your questions: " + joined(entries, ", ") +
           ". You can now continue with the user's answers in mind.";
}

} // namespace kestrune
