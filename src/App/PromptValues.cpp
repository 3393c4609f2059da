/*
 * Converts the prompt records to Qt types each time a property is read; nothing converted is
 * cached. The permission, terminal tools and prompt values wrap an optional record, so their
 * getters test it before touching a field and return an empty value without one.
 * `AskUserQuestionValue` holds its record directly and needs no such test. Nested data leaves as
 * variant lists: options as maps, questions as further values.
 */
#include "App/PromptValues.hpp"

#include <QVariantMap>

namespace kestrune {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

QString PermissionRequestValue::id() const {
    return request_ ? text(request_->id) : QString();
}
QString PermissionRequestValue::sessionId() const {
    return request_ ? text(request_->sessionId) : QString();
}
QString PermissionRequestValue::toolName() const {
    return request_ ? text(request_->toolName) : QString();
}
QString PermissionRequestValue::summary() const {
    return request_ ? text(request_->summary) : QString();
}
QString PermissionRequestValue::detail() const {
    return request_ ? text(request_->detail) : QString();
}
QString PermissionRequestValue::writtenPlace() const {
    return request_ ? text(request_->writtenPlace) : QString();
}
QString PermissionRequestValue::offeredFolder() const {
    return request_ ? text(request_->offeredFolder) : QString();
}
QString PermissionRequestValue::reason() const {
    return request_ ? text(request_->reason) : QString();
}
QDateTime PermissionRequestValue::createdAt() const {
    // Without a request the result is an invalid `QDateTime`, not the epoch.
    if (!request_) {
        return {};
    }
    // The raw tick count is passed on as milliseconds, so `createdAt` must keep a millisecond
    // resolution; a finer clock would shift the date.
    return QDateTime::fromMSecsSinceEpoch(request_->createdAt.time_since_epoch().count(), Qt::UTC);
}

QString EnableTerminalToolsRequestValue::id() const {
    return request_ ? text(request_->id) : QString();
}
QString EnableTerminalToolsRequestValue::commandPreview() const {
    return request_ ? text(request_->commandPreview) : QString();
}
QString EnableTerminalToolsRequestValue::summary() const {
    return request_ ? text(request_->summary) : QString();
}

QString AskUserQuestionValue::id() const {
    return text(question_.id);
}
QString AskUserQuestionValue::question() const {
    return text(question_.question);
}
QString AskUserQuestionValue::header() const {
    // A missing header and an empty one read the same here.
    return text(question_.header.value_or(""));
}
QString AskUserQuestionValue::displayText() const {
    return text(question_.displayText());
}
QVariantList AskUserQuestionValue::options() const {
    QVariantList options;
    for (const AskUserOption& option : question_.options) {
        // Each map carries all four keys, with an empty string for a missing preview, so a reader
        // never meets an undefined entry.
        options.append(QVariantMap{{"id", text(option.id)},
                                   {"label", text(option.label)},
                                   {"description", text(option.description)},
                                   {"preview", text(option.preview.value_or(""))}});
    }
    return options;
}

QString AskUserPromptValue::id() const {
    return prompt_ ? text(prompt_->id) : QString();
}
QString AskUserPromptValue::sessionId() const {
    return prompt_ ? text(prompt_->sessionId) : QString();
}
QVariantList AskUserPromptValue::questions() const {
    QVariantList questions;
    if (prompt_) {
        for (const AskUserQuestion& question : prompt_->questions) {
            // Each question is copied into its own value, so the list stays usable after this
            // prompt value is replaced.
            questions.append(QVariant::fromValue(AskUserQuestionValue(question)));
        }
    }
    return questions;
}

} // namespace kestrune
