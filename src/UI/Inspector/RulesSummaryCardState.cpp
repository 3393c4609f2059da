/*
 * Derives the card's line, badge, body and button from five input properties, afresh on each read,
 * so nothing here can fall out of step with them. The order of the tests in each method sets which
 * state wins when several hold at once.
 */
#include "RulesSummaryCardState.hpp"

#include "RulesSummaryText.hpp"

namespace kestrune {

namespace {

constexpr std::size_t summaryTeaserLength = 140;

QString teaserOf(const QString& text) {
    return QString::fromStdString(summaryTeaser(text.toStdString(), summaryTeaserLength));
}

} // namespace

RulesSummaryCardState::RulesSummaryCardState(QObject* parent) : QObject(parent) {}

bool RulesSummaryCardState::hasText() const {
    return !fullText_.trimmed().isEmpty();
}

bool RulesSummaryCardState::hasError() const {
    return !errorMessage_.isEmpty();
}

QString RulesSummaryCardState::collapsedLine() const {
    if (isStreaming_) {
        return hasText() ? teaserOf(fullText_) : QStringLiteral("Generating summary…");
    }
    // Text outranks an error: a generation that failed halfway keeps showing its partial text, and
    // the message appears only when there is none.
    if (!hasText()) {
        return hasError() ? errorMessage_ : teaser_;
    }
    return teaserOf(fullText_);
}

RulesSummaryCardState::Badge RulesSummaryCardState::badge() const {
    if (isStreaming_) {
        return Badge::Spinner;
    }
    // Tested before the text, so a summary made from older files reads as outdated and not as
    // current.
    if (isStale_) {
        return Badge::Outdated;
    }
    return hasText() ? Badge::Ai : Badge::NoBadge;
}

RulesSummaryCardState::Body RulesSummaryCardState::body() const {
    // This test precedes streaming, so an error left set would hide the writing notice;
    // RulesSummaryController clears its error when a generation starts.
    if (hasError() && !hasText()) {
        return Body::Error;
    }
    if (hasText()) {
        return Body::Markdown;
    }
    return isStreaming_ ? Body::Writing : Body::Hint;
}

QString RulesSummaryCardState::bodyText() const {
    switch (body()) {
    case Body::Error:
        return errorMessage_;
    case Body::Markdown:
        return fullText_;
    case Body::Writing:
        return QStringLiteral("Writing plain-English summary…");
    case Body::Hint:
        break;
    }
    return QStringLiteral("Tap Refresh to generate a plain-English summary.");
}

QString RulesSummaryCardState::buttonTitle() const {
    if (isStreaming_) {
        return QStringLiteral("Generating…");
    }
    if (isStale_) {
        return QStringLiteral("Generate");
    }
    return hasText() ? QStringLiteral("Refresh") : QStringLiteral("Generate");
}

QString RulesSummaryCardState::buttonTooltip() const {
    return isStale_ ? QStringLiteral("Rules changed — regenerate summary")
                    : QStringLiteral("Regenerate AI summary");
}

} // namespace kestrune
