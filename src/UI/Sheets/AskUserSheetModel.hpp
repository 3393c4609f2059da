#pragma once

#include "App/PromptValues.hpp"
#include "PromptSheetModel.hpp"

#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <set>
#include <string>

namespace kestrune {

// The question sheet: the agent's multiple-choice questions, the options picked for each (by label,
// so two options with one label go together) and the text typed for an "Other" option. Submit sends
// each question's labels in the options' order, a typed answer in place of "Other"; Cancel sends an
// empty map, which the question tool reports as declined.
class AskUserSheetModel : public kestrune::PromptSheetModel {
    Q_OBJECT
    QML_ELEMENT
    // The questions to answer: the first prompt given keys the sheet.
    Q_PROPERTY(QVariant prompt READ promptItem WRITE setPromptItem NOTIFY promptChanged)
    // One map per question, in order: `id`, `header` (the separate header line, empty for none),
    // `text` (the question line), `multiSelect` and `options`, a list of maps with `id`, `label`,
    // `description` and `isOther`.
    Q_PROPERTY(QVariantList questions READ questions NOTIFY promptChanged)
    // Question id to the list of its selected labels; a question with none has no entry.
    Q_PROPERTY(QVariantMap selections READ selections NOTIFY choicesChanged)
    // Question id to the text typed for its "Other" option.
    Q_PROPERTY(QVariantMap freeform READ freeform NOTIFY choicesChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY choicesChanged)

  public:
    using PromptSheetModel::PromptSheetModel;

    AskUserPromptValue prompt() const { return prompt_; }
    void setPrompt(const AskUserPromptValue& prompt);
    // As QML gives it: nothing yet, or the value.
    QVariant promptItem() const { return QVariant::fromValue(prompt_); }
    void setPromptItem(const QVariant& prompt);
    QVariantList questions() const { return questions_; }
    QVariantMap selections() const;
    QVariantMap freeform() const;
    // Every question has a choice, and an "Other" spelled so has a typed answer.
    bool canSubmit() const;

    // Multi-select: adds or removes the label; single-select: the label alone (picking it again
    // keeps it).
    Q_INVOKABLE void toggle(const QString& questionId, const QString& label);
    Q_INVOKABLE void setFreeform(const QString& questionId, const QString& text);
    // Question id to the labels sent for it, as Submit sends them.
    Q_INVOKABLE QVariantMap answers() const;
    // Does nothing unless `canSubmit`.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel();

  signals:
    void promptChanged();
    void choicesChanged();

  protected:
    QString shownId(const AppModel& app) const override;
    QMetaObject::Connection watch(AppModel& app) override;

  private:
    const AskUserQuestion* question(const std::string& id) const;

    AskUserPromptValue prompt_;
    QVariantList questions_;
    std::map<std::string, std::set<std::string>> selections_;
    std::map<std::string, std::string> freeform_;
};

} // namespace kestrune
