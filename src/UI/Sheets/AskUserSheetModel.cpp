/*
 * Keeps the picks and typed texts for one set of questions and turns them into the map that is
 * sent. The first prompt accepted is expanded into display maps, while lookups and answers go back
 * to the prompt itself. Toggling and typing fill two maps keyed by question id, which the submit
 * check and the answer builder both read. Submit and cancel differ only in the map they send and
 * in the check that submit makes first.
 */
#include "AskUserSheetModel.hpp"

#include "Support/ShownText.hpp"
#include "Support/Text.hpp"

#include <QStringList>

#include <algorithm>

namespace kestrune {

void AskUserSheetModel::setPromptItem(const QVariant& prompt) {
    // A value that does not convert is ignored, so a binding that has no prompt yet leaves the
    // sheet as it was.
    if (prompt.canConvert<AskUserPromptValue>()) {
        setPrompt(prompt.value<AskUserPromptValue>());
    }
}

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The option that takes a typed answer, in any letter case.
bool isOther(const std::string& label) {
    return lowercased(label) == "other";
}

// The line above the question: its header, unless that is what the question line shows.
std::string headerLine(const AskUserQuestion& question) {
    // With the header "Scope" over a question line "Scope" the sheet would show the word twice, so
    // the header is left out.
    if (!question.header || question.header->empty() || *question.header == question.displayText()) {
        return {};
    }
    return *question.header;
}

// The model's words as the sheet draws them: what acts in them shown, never applied.
QString shown(const std::string& words) {
    return text(shownForDecision(words, ShownAs::words).text);
}

// An option's label is its answer, sent as given; the sheet draws `shownLabel`.
QVariantMap questionMap(const AskUserQuestion& question) {
    QVariantList options;
    for (const AskUserOption& option : question.options) {
        // The raw label has to travel along, because toggle compares what comes back with the
        // prompt's own labels and would turn away a text altered for display.
        options.append(QVariantMap{{"id", text(option.id)},
                                   {"label", text(option.label)},
                                   {"shownLabel", shown(option.label)},
                                   {"description", shown(option.description)},
                                   {"isOther", isOther(option.label)}});
    }
    const std::string line = question.displayText();
    return {{"id", text(question.id)},
            {"header", shown(headerLine(question))},
            {"text", line.empty() ? QStringLiteral("Question") : shown(line)},
            {"multiSelect", question.multiSelect},
            {"options", options}};
}

} // namespace

void AskUserSheetModel::setPrompt(const AskUserPromptValue& prompt) {
    // A prompt already held is not replaced, even by one with the same id, so picks made so far
    // stay matched to the questions they were made for.
    if (!keyTo(prompt.id()) || prompt_.present()) {
        return;
    }
    prompt_ = prompt;
    questions_.clear();
    for (const AskUserQuestion& question : prompt_.prompt()->questions) {
        questions_.append(questionMap(question));
    }
    emit promptChanged();
}

QVariantMap AskUserSheetModel::selections() const {
    QVariantMap map;
    for (const auto& [id, labels] : selections_) {
        QStringList list;
        for (const std::string& label : labels) {
            list.append(text(label));
        }
        // Removing the last label of a multi-select question leaves an empty set under its id, so
        // the list is tested, not the presence of the key.
        if (!list.isEmpty()) {
            map.insert(text(id), list);
        }
    }
    return map;
}

QVariantMap AskUserSheetModel::freeform() const {
    QVariantMap map;
    for (const auto& [id, typed] : freeform_) {
        map.insert(text(id), text(typed));
    }
    return map;
}

const AskUserQuestion* AskUserSheetModel::question(const std::string& id) const {
    if (!prompt_.prompt()) {
        return nullptr;
    }
    // Should two questions share an id, the first one is found, and both read the same picks and
    // typed text.
    for (const AskUserQuestion& question : prompt_.prompt()->questions) {
        if (question.id == id) {
            return &question;
        }
    }
    return nullptr;
}

bool AskUserSheetModel::canSubmit() const {
    if (!prompt_.prompt() || prompt_.prompt()->questions.empty()) {
        return false;
    }
    for (const AskUserQuestion& question : prompt_.prompt()->questions) {
        const auto chosen = selections_.find(question.id);
        // An empty set, left by unpicking, counts as no choice.
        if (chosen == selections_.end() || chosen->second.empty()) {
            return false;
        }
        // Only "Other" spelled so needs its text; another spelling is sent as "Other" when blank.
        if (chosen->second.contains("Other")) {
            const auto typed = freeform_.find(question.id);
            // Text made of blanks alone does not count as an answer.
            if (typed == freeform_.end() || trimmed(typed->second).empty()) {
                return false;
            }
        }
    }
    return true;
}

void AskUserSheetModel::toggle(const QString& questionId, const QString& label) {
    const AskUserQuestion* asked = question(questionId.toStdString());
    const std::string picked = label.toStdString();
    // Labels that the question does not offer are turned away here, so the stored picks can all be
    // found again when the answers are built from the options.
    if (!asked || !isOpen() || std::ranges::none_of(asked->options, [&](const AskUserOption& option) {
            return option.label == picked;
        })) {
        return;
    }
    // For a multi-select question with A and B picked, toggling B erases it and leaves A; toggling
    // B again erases nothing, so it is inserted. A single-select question simply gets a new set of
    // one.
    std::set<std::string>& chosen = selections_[asked->id];
    if (!asked->multiSelect) {
        chosen = {picked};
    } else if (!chosen.erase(picked)) {
        chosen.insert(picked);
    }
    emit choicesChanged();
}

void AskUserSheetModel::setFreeform(const QString& questionId, const QString& typed) {
    const AskUserQuestion* asked = question(questionId.toStdString());
    // The lookup creates an empty entry for a question without typed text, so setting an empty
    // text there counts as no change and sends no signal.
    if (!asked || !isOpen() || freeform_[asked->id] == typed.toStdString()) {
        return;
    }
    freeform_[asked->id] = typed.toStdString();
    emit choicesChanged();
}

QVariantMap AskUserSheetModel::answers() const {
    QVariantMap answers;
    if (!prompt_.prompt()) {
        return answers;
    }
    for (const AskUserQuestion& question : prompt_.prompt()->questions) {
        const auto chosen = selections_.find(question.id);
        if (chosen == selections_.end()) {
            continue;
        }
        const auto typed = freeform_.find(question.id);
        const std::string other = typed == freeform_.end() ? std::string() : trimmed(typed->second);
        QStringList labels;
        std::set<std::string> listed;
        // Walking the options, not the set of picks, gives the prompt's order instead of the
        // alphabetical one. The second set drops repeated labels: options B, A, B with both labels
        // picked give B, A.
        for (const AskUserOption& option : question.options) {
            if (!chosen->second.contains(option.label) || !listed.insert(option.label).second) {
                continue;
            }
            // With "Red" and "other" picked and " teal " typed, the list is "Red", "teal"; with
            // nothing typed it is "Red", "Other".
            labels.append(text(isOther(option.label) ? (other.empty() ? "Other" : other) : option.label));
        }
        if (!labels.isEmpty()) {
            answers.insert(text(question.id), labels);
        }
    }
    return answers;
}

void AskUserSheetModel::submit() {
    if (!canSubmit()) {
        return;
    }
    // The map is built here and captured by value, so the answer holds the picks as they stand at
    // this moment.
    answerOnce([map = answers()](AppModel& app, const QString& id) { app.answerAskUser(id, map); });
}

void AskUserSheetModel::cancel() {
    answerOnce([](AppModel& app, const QString& id) { app.answerAskUser(id, {}); });
}

QString AskUserSheetModel::shownId(const AppModel& app) const {
    return app.pendingAskUser().id();
}

QMetaObject::Connection AskUserSheetModel::watch(AppModel& app) {
    return connect(&app, &AppModel::pendingAskUserChanged, this, &AskUserSheetModel::follow);
}

} // namespace kestrune
