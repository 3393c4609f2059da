/*
 * Turns the roles of one row into a ScrollbackEntry and answers the card's questions from it. A
 * changed role emits `inputChanged`, which marks the cached entry stale and then emits `changed`;
 * the first reader after that rebuilds the entry and the others share it. Beside the cache stands
 * the fold state the card last acted on, which each new entry is compared with. The body may come
 * from a row object instead of a binding, and that object also supplies the whole text for copying
 * and opening.
 */
#include "UI/Session/ScrollbackCards/CardEntry.hpp"

#include "UI/Session/ScrollbackCards/CardActions.hpp"

#include "App/QtText.hpp"
#include "App/ViewServices.hpp"
#include "RichText/BlockParser.hpp"
#include "ScrollbackDisplay/CardExpansion.hpp"
#include "ScrollbackDisplay/SubagentCardText.hpp"
#include "ScrollbackDisplay/ThinkingCardText.hpp"
#include "ScrollbackDisplay/ToolCardText.hpp"
#include "Storage/SessionCacheModels.hpp"

#include "Support/Files.hpp"
#include "Support/Log.hpp"

#include <QDesktopServices>
#include <QMetaProperty>
#include <QUrl>

namespace kestrune {

namespace {

std::string text(const QString& value) {
    return value.toStdString();
}

// Checked first on the text as it is, so that no streamed answer is copied for it on every delta.
bool isCacheCut(const QString& body) {
    static constexpr QChar cutMark(0x2026);
    return body.size() > qsizetype(SDScrollbackEntry::maximumBodyCharacters) && body.endsWith(cutMark) &&
           SDScrollbackEntry::isCutBody(body.toStdString());
}

// For roles where the row gives none as an empty text; `toolName_` and `status_` are variants and
// take the overload below, where an empty text counts.
std::optional<std::string> optionalText(const QString& value) {
    if (value.isEmpty())
        return std::nullopt;
    return value.toStdString();
}

// Null and undefined stand for none; any text, the empty one too, is a value.
std::optional<std::string> optionalText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString().toStdString();
}

QString qtOptional(const std::optional<std::string>& value) {
    return value ? qtText(*value) : QString();
}

const char* colourName(StatusColour colour) {
    switch (colour) {
    case StatusColour::red:
        return "red";
    case StatusColour::orange:
        return "orange";
    case StatusColour::green:
        return "green";
    case StatusColour::accent:
        return "accent";
    case StatusColour::secondary:
        return "secondary";
    }
    return "secondary";
}

} // namespace

CardEntry::CardEntry(QObject* parent) : QObject(parent) {
    // The member properties have no setters, so this connection is where a change to one of them
    // is noticed.
    connect(this, &CardEntry::inputChanged, this, &CardEntry::onInputChanged);
}

void CardEntry::setRow(QObject* row) {
    if (row == row_) {
        return;
    }
    if (row_) {
        disconnect(row_, nullptr, this, nullptr);
    }
    row_ = row;
    if (row_) {
        // The row object's roles are properties of a meta-object made for the model.
        const QMetaProperty body = row_->metaObject()->property(row_->metaObject()->indexOfProperty("body"));
        // The signal is known only at run time, so it is connected through meta-methods, and
        // `readRowBody` has to stay a slot to be found by name. A row without a `body` property
        // gives an invalid one here and is not followed.
        if (body.hasNotifySignal()) {
            connect(row_, body.notifySignal(), this,
                    metaObject()->method(metaObject()->indexOfSlot("readRowBody()")));
        }
    }
    readRowBody();
    emit rowChanged();
}

void CardEntry::readRowBody() {
    QString body = row_ ? row_->property("body").toString() : QString();
    // `bodyCut` is read on the body's signal and has no connection of its own. Both fields and
    // `restComing_` are set before the single emit, since listeners read them during it.
    const bool cut = row_ && row_->property("bodyCut").toBool();
    if (body != body_ || cut != bodyCut_) {
        body_ = std::move(body);
        bodyCut_ = cut;
        restComing_ = isCacheCut(body_);
        emit inputChanged();
    }
}

void CardEntry::copyWholeBody() const {
    // `wholeBody` holds UTF-8 bytes and is fetched only for a cut body; otherwise `body_` is
    // already the whole text.
    CardActions::copyText(row_ && bodyCut_ ? QString::fromUtf8(row_->property("wholeBody").toByteArray())
                                           : body_);
}

void CardEntry::openWholeBody() {
    const ViewServices* services = ViewServices::of(this);
    if (!row_ || !services)
        return;
    // A name of the entry's own: any character a file name should not hold becomes "_".
    std::string name = text(entryId_);
    // An id such as "msg:7" gives "msg_7.md". The cast matters because `isalnum` is undefined for
    // a negative char.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    const std::filesystem::path file = services->paths().wholeTextsDirectory() / (name + ".md");
    // Shared, not copied, into the worker.
    const QByteArray whole = row_->property("wholeBody").toByteArray();
    // The job captures values and a guarded pointer instead of `this`, because the card may be
    // gone before it runs. `self` is looked at only back on the main thread.
    services->executors().workers->post(
        [file, whole, main = services->executors().main, self = QPointer<CardEntry>(this)] {
            try {
                writeFileAtomically(file, std::string_view(whole.constData(), std::size_t(whole.size())));
            } catch (const std::exception& error) {
                // A failed write ends here with a log line: nothing is opened and no signal is
                // sent.
                logError("whole text not written to " + file.string() + ": " + error.what(), "cards");
                return;
            }
            main->post([file, self] {
                // The file is opened even if the card has gone meanwhile; only the signals need
                // the card.
                const QString path = QString::fromStdString(file.string());
                const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                if (!self)
                    return;
                // Opening the same entry again writes to the same path, so the property does not
                // change a second time.
                if (self->wholeBodyFile_ != path) {
                    self->wholeBodyFile_ = path;
                    emit self->wholeBodyFileChanged();
                }
                if (!opened)
                    emit self->wholeBodyNotOpened(path);
            });
        });
}

// The roles are set one after another while the card is made, so the state they end in is the
// starting point and not a change to react to.
void CardEntry::componentComplete() {
    complete_ = true;
    folded_ = entry();
}

void CardEntry::onInputChanged() {
    // Has to come before `changed`: bindings read the words during that emit and would get the old
    // entry.
    stale_ = true;
    emit changed();
    if (!complete_)
        return;
    const ScrollbackEntry& now = entry();
    // A row handed to another entry starts from that entry's state.
    if (now.id != folded_.id) {
        folded_ = now;
        return;
    }
    // `folded_` keeps its old value here, so that `expandedAfterChange` can still compare against
    // it. Until the card calls that, further input changes emit `foldChanged` again.
    if (now.isStreaming != folded_.isStreaming || now.isCollapsed != folded_.isCollapsed)
        emit foldChanged();
}

const ScrollbackEntry& CardEntry::entry() const {
    // The whole body is converted here, once per change however many words are read. The returned
    // reference is to the cache, whose content the next rebuild replaces.
    if (stale_) {
        entry_.id = text(entryId_);
        // A kind that no enum value matches is treated as a system entry.
        entry_.kind = fromRawValue<ScrollbackEntryKind>(text(kind_)).value_or(ScrollbackEntryKind::system);
        entry_.title = text(title_);
        entry_.body = text(body_);
        entry_.isCollapsed = isCollapsed_;
        entry_.isStreaming = isStreaming_;
        entry_.toolName = optionalText(toolName_);
        entry_.status = optionalText(status_);
        entry_.subagentType = optionalText(subagentType_);
        entry_.activityLine = optionalText(activityLine_);
        entry_.isBackground = isBackground_;
        // Zero is a real duration and only a negative number means none; a fraction is cut off, so
        // 1500.7 becomes 1500.
        entry_.elapsedMs = elapsedMs_ < 0
                               ? std::nullopt
                               : std::optional<std::int64_t>(static_cast<std::int64_t>(elapsedMs_));
        stale_ = false;
    }
    return entry_;
}

bool CardEntry::expandedAfterChange(bool expanded) {
    const ScrollbackEntry& now = entry();
    // The prefix is needed here and in the readers below, as the plain name would find the member.
    // `folded_` is replaced only after the call, which needs the old state beside the new one.
    const bool after = kestrune::expandedAfterChange(folded_, now, expanded);
    folded_ = now;
    return after;
}

QString CardEntry::toolHeadline() const {
    return qtText(kestrune::toolHeadline(entry()));
}

QString CardEntry::toolSummary() const {
    return qtOptional(kestrune::toolSummary(entry()));
}

bool CardEntry::toolFailed() const {
    return kestrune::toolFailed(entry());
}

QString CardEntry::subagentColour() const {
    return QString::fromLatin1(colourName(subagentStatusColour(entry())));
}

QString CardEntry::subagentStatusWord() const {
    return qtText(kestrune::subagentStatusWord(entry()));
}

QString CardEntry::subagentAgentLabel() const {
    return qtText(kestrune::subagentAgentLabel(entry()));
}

QString CardEntry::subagentTaskLine() const {
    return qtText(kestrune::subagentTaskLine(entry()));
}

QString CardEntry::subagentActivitySuffix() const {
    return qtOptional(kestrune::subagentActivitySuffix(entry()));
}

bool CardEntry::hasLiveActivity() const {
    // Asked separately because `qtOptional` turns none into an empty text, which would look the
    // same as an activity that is present but empty.
    return kestrune::subagentLiveActivity(entry()).has_value();
}

QString CardEntry::subagentLiveActivity() const {
    return qtOptional(kestrune::subagentLiveActivity(entry()));
}

QString CardEntry::subagentDetailNote() const {
    return qtOptional(kestrune::subagentDetailNote(entry()));
}

bool CardEntry::subagentReportFailed() const {
    return kestrune::subagentReportFailed(entry());
}

QString CardEntry::thinkingTitle() const {
    return qtText(kestrune::thinkingTitle(entry()));
}

bool CardEntry::bodyLooksLikeMarkdown() const {
    // Not cached: `changed` follows any role, so a binding on this examines the body again even
    // when only the status changed.
    return looksLikeMarkdown(entry().body);
}

} // namespace kestrune
