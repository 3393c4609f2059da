/*
 * Wraps the records of waiting prompts in gadgets that QML can read as value types. They are plain
 * copyable values without signals of their own, so the properties marked constant change only when
 * the owner assigns a whole new value. The defaulted equality lets an owner tell whether such an
 * assignment changes anything. C++ code can get the wrapped record back through `request()` or
 * `prompt()`, while the views go through the getters.
 */
#pragma once

#include "App/ShownPermissionRequest.hpp"
#include "Model/Records/UserPrompts.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrune {

// The prompts the agent side waits on, as the sheets read them: each mirrors its record field for
// field, with `present` false (and every field empty) while nothing waits.

class PermissionRequestValue {
    Q_GADGET
    QML_VALUE_TYPE(permissionRequest)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString sessionId READ sessionId CONSTANT)
    Q_PROPERTY(QString toolName READ toolName CONSTANT)
    Q_PROPERTY(QString summary READ summary CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(bool isReadOnly READ isReadOnly CONSTANT)
    Q_PROPERTY(bool offersLastingAnswers READ offersLastingAnswers CONSTANT)
    Q_PROPERTY(QString writtenPlace READ writtenPlace CONSTANT)
    Q_PROPERTY(QString offeredFolder READ offeredFolder CONSTANT)
    Q_PROPERTY(QString reason READ reason CONSTANT)
    Q_PROPERTY(bool workspaceMissing READ workspaceMissing CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)

  public:
    // Leaves `request_` empty, which is the state read as no prompt waiting; value types also need
    // a default constructor.
    PermissionRequestValue() = default;
    // `shown`: what the sheet shows of it, when worked out already.
    explicit PermissionRequestValue(std::optional<PermissionRequest> request,
                                    std::shared_ptr<const ShownPermissionRequest> shown = nullptr)
        : request_(std::move(request)), shown_(std::move(shown)) {}

    bool present() const { return request_.has_value(); }
    QString id() const;
    QString sessionId() const;
    QString toolName() const;
    QString summary() const;
    QString detail() const;
    // The flags read false without a request, so false alone doesn't tell that one is waiting;
    // `present` does.
    bool isReadOnly() const { return request_ && request_->isReadOnly; }
    bool offersLastingAnswers() const { return request_ && request_->offersLastingAnswers; }
    QString writtenPlace() const;
    QString offeredFolder() const;
    QString reason() const;
    bool workspaceMissing() const { return request_ && request_->workspaceMissing; }
    QDateTime createdAt() const;

    const std::optional<PermissionRequest>& request() const { return request_; }
    // Null when the value was built without it, even if a request is present, so test it before
    // use.
    const std::shared_ptr<const ShownPermissionRequest>& shown() const { return shown_; }
    // Compares the request by its contents but `shown_` by its pointer: two values with equal
    // requests and separately made shown parts are unequal. Each compared record needs its own
    // `operator==`.
    bool operator==(const PermissionRequestValue&) const = default;

  private:
    // The one source of `present`; there is no separate flag that could disagree with it.
    std::optional<PermissionRequest> request_;
    // Shared and const, so copies of this value refer to one object instead of duplicating it, and
    // none can alter it through this pointer.
    std::shared_ptr<const ShownPermissionRequest> shown_;
};

// Asks for terminal tools to be enabled; it follows the same pattern as the permission value, but
// has no shown part, so equality rests on the request's contents alone.
class EnableTerminalToolsRequestValue {
    Q_GADGET
    QML_VALUE_TYPE(enableTerminalToolsRequest)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString commandPreview READ commandPreview CONSTANT)
    Q_PROPERTY(QString summary READ summary CONSTANT)

  public:
    EnableTerminalToolsRequestValue() = default;
    // Passing `std::nullopt` gives the same value as the default constructor.
    explicit EnableTerminalToolsRequestValue(std::optional<EnableTerminalToolsRequest> request)
        : request_(std::move(request)) {}

    bool present() const { return request_.has_value(); }
    QString id() const;
    QString commandPreview() const;
    QString summary() const;

    const std::optional<EnableTerminalToolsRequest>& request() const { return request_; }
    bool operator==(const EnableTerminalToolsRequestValue&) const = default;

  private:
    std::optional<EnableTerminalToolsRequest> request_;
};

// One question of a prompt: `options` is a list of maps with `id`, `label`, `description` and
// `preview`.
class AskUserQuestionValue {
    Q_GADGET
    QML_VALUE_TYPE(askUserQuestion)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString question READ question CONSTANT)
    Q_PROPERTY(QString header READ header CONSTANT)
    Q_PROPERTY(QString displayText READ displayText CONSTANT)
    Q_PROPERTY(bool multiSelect READ multiSelect CONSTANT)
    Q_PROPERTY(QVariantList options READ options CONSTANT)

  public:
    // Holds a default-made record, not an absent one: this class has no `present`, since a
    // question is met only as an entry of a prompt's list.
    AskUserQuestionValue() = default;
    explicit AskUserQuestionValue(AskUserQuestion question) : question_(std::move(question)) {}

    QString id() const;
    QString question() const;
    QString header() const;
    QString displayText() const;
    bool multiSelect() const { return question_.multiSelect; }
    // Builds a new list on every read, so a view that loops over it does better to read it once.
    QVariantList options() const;

    bool operator==(const AskUserQuestionValue&) const = default;

  private:
    // Held by value, so a question taken out of the prompt's list doesn't depend on the prompt
    // staying alive.
    AskUserQuestion question_;
};

// `questions` is a list of askUserQuestion values.
class AskUserPromptValue {
    Q_GADGET
    QML_VALUE_TYPE(askUserPrompt)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString sessionId READ sessionId CONSTANT)
    Q_PROPERTY(QVariantList questions READ questions CONSTANT)

  public:
    AskUserPromptValue() = default;
    explicit AskUserPromptValue(std::optional<AskUserPrompt> prompt) : prompt_(std::move(prompt)) {}

    bool present() const { return prompt_.has_value(); }
    QString id() const;
    QString sessionId() const;
    // Empty both without a prompt and for a prompt without questions; `present` tells the two
    // apart.
    QVariantList questions() const;

    const std::optional<AskUserPrompt>& prompt() const { return prompt_; }
    // Two prompts are equal when both are absent or their records compare equal, so handing over
    // the same prompt again can be recognised as no change.
    bool operator==(const AskUserPromptValue&) const = default;

  private:
    std::optional<AskUserPrompt> prompt_;
};

// The last plan announced for approval. It has no equality: every assignment notifies.
class PlanPromptValue {
    // Unlike the values above, the properties are bound to the public members, so they can be
    // written as well as read.
    Q_GADGET
    QML_VALUE_TYPE(planPrompt)
    Q_PROPERTY(bool present MEMBER present)
    Q_PROPERTY(QString sessionId MEMBER sessionId)
    Q_PROPERTY(QString plan MEMBER plan)

  public:
    // Not derived from the other fields: whoever fills in a plan must set this too, and an empty
    // `plan` doesn't clear it.
    bool present = false;
    QString sessionId;
    QString plan;
};

} // namespace kestrune
