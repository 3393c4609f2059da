/*
 * Presents the engine's shared cards to Qt views as a flat list. `apply` and `replace` change the
 * rows and tell the views, which then read back through `data`; that checks the index and leaves
 * the conversion to the static `entryData`. As `entryData` and `entryRoleNames` need no model
 * instance, other lists can show cards identically.
 */
#include "App/ScrollbackModel.hpp"

#include "App/QtText.hpp"
#include "ScrollbackDisplay/CardBodyStart.hpp"
#include "Support/ShownText.hpp"

#include <QDateTime>

namespace kestrune {

namespace {

// No value becomes an empty string, so QML gets a string either way; `presentText` is for fields
// where the two must stay apart.
QVariant optionalText(const std::optional<std::string>& value) {
    return value ? QVariant(qtText(*value)) : QVariant(QString());
}

// A tool's name and status tell none from the empty text: none is no value at all (undefined in QML).
QVariant presentText(const std::optional<std::string>& value) {
    return value ? QVariant(qtText(*value)) : QVariant();
}

} // namespace

int ScrollbackModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

QVariant ScrollbackModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes that are invalid, out of range, nested or from another model, so the cast
    // and the subscript below stay within `cards_`.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    return entryData(*cards_[static_cast<std::size_t>(index.row())], role);
}

QVariant ScrollbackModel::entryData(const ScrollbackEntry& card, int role) {
    switch (role) {
    case IdRole:
        return qtText(card.id);
    case KindRole:
        return qtText(rawValue(card.kind));
    case TitleRole:
        return qtText(card.title);
    case Qt::DisplayRole:
    case BodyRole:
        return qtText(bodyStart(card.body).text);
    case BodyCutRole:
        // Counts UTF-8 bytes, not characters: a body of exactly `shownBodyBytes` gives false, one
        // byte more gives true.
        return card.body.size() > shownBodyBytes;
    case WholeBodyRole:
        return QByteArray::fromStdString(card.body);
    case IsCollapsedRole:
        return card.isCollapsed;
    case IsStreamingRole:
        return card.isStreaming;
    case ToolNameRole:
        return presentText(card.toolName);
    case ToolCallIdRole:
        return optionalText(card.toolCallId);
    case StatusRole:
        return presentText(card.status);
    case CreatedAtRole:
        return QDateTime::fromMSecsSinceEpoch(card.createdAt.time_since_epoch().count(), Qt::UTC);
    case SubagentTypeRole:
        return optionalText(card.subagentType);
    case ActivityLineRole:
        // A subagent's line names the tools the model calls, in its own words.
        return card.activityLine ? QVariant(qtText(shownOnOneLine(*card.activityLine, ShownAs::words)))
                                 : QVariant(QString());
    case IsBackgroundRole:
        return card.isBackground;
    case ElapsedMsRole:
        // -1 means no elapsed time is known, since 0 can be a real measurement.
        return card.elapsedMs ? QVariant::fromValue<qint64>(*card.elapsedMs)
                              : QVariant::fromValue<qint64>(-1);
    default:
        return {};
    }
}

QHash<int, QByteArray> ScrollbackModel::roleNames() const {
    return entryRoleNames();
}

QHash<int, QByteArray> ScrollbackModel::entryRoleNames() {
    return {{IdRole, "id"},
            {KindRole, "kind"},
            {TitleRole, "title"},
            {BodyRole, "body"},
            {IsCollapsedRole, "isCollapsed"},
            {IsStreamingRole, "isStreaming"},
            {ToolNameRole, "toolName"},
            {ToolCallIdRole, "toolCallId"},
            {StatusRole, "status"},
            {CreatedAtRole, "createdAt"},
            {SubagentTypeRole, "subagentType"},
            {ActivityLineRole, "activityLine"},
            {IsBackgroundRole, "isBackground"},
            {BodyCutRole, "bodyCut"},
            {WholeBodyRole, "wholeBody"},
            {ElapsedMsRole, "elapsedMs"}};
}

void ScrollbackModel::apply(const std::vector<Scrollback::Card>& cards) {
    applyKeyed(cards_, cards, [](const Scrollback::Card& card) { return card->id; });
}

bool ScrollbackModel::replace(std::size_t row, Scrollback::Card card) {
    // The bounds test must come first, as it guards the subscript. The id test catches a row
    // number that went stale because rows shifted after the caller looked it up. `card` must not
    // be null.
    if (row >= cards_.size() || cards_[row]->id != card->id) {
        return false;
    }
    cards_[row] = std::move(card);
    const QModelIndex at = index(static_cast<int>(row));
    // No roles are named, which tells views that any of the row's values may have changed.
    emit dataChanged(at, at);
    return true;
}

} // namespace kestrune
