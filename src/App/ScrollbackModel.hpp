#pragma once

#include "App/KeyedListModel.hpp"
#include "Engine/Scrollback/Scrollback.hpp"

#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The shown session's cards, oldest first; roles named after the card's fields. The rows are the
// engine's shared cards: a full change diffs by card id (a changed pointer is a changed row), a
// stream patch is one changed row. Never reset.
class ScrollbackModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shown session owns its scrollback")

  public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        TitleRole,
        BodyRole,
        IsCollapsedRole,
        IsStreamingRole,
        ToolNameRole,
        ToolCallIdRole,
        StatusRole,
        CreatedAtRole,
        SubagentTypeRole,
        ActivityLineRole,
        IsBackgroundRole,
        // The body role gives the start of a longer text (`bodyStart`): whether it did.
        BodyCutRole,
        // The whole body as UTF-8 bytes, for a card that offers the rest of its text; read only then.
        WholeBodyRole,
        // Stays last: the folded scrollback's roles follow it.
        ElapsedMsRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Scrollback::Card>& cards() const { return cards_; }

    // A card's value under one of the roles above, and the roles' names: every list of cards
    // (the folded scrollback's rows and group members too) shows a card the same way.
    static QVariant entryData(const ScrollbackEntry& card, int role);
    static QHash<int, QByteArray> entryRoleNames();

    void apply(const std::vector<Scrollback::Card>& cards);
    // Puts `card` in row `row`, which must hold a card with its id: one changed row. False, and
    // nothing changed, when the row is not there or holds another card.
    bool replace(std::size_t row, Scrollback::Card card);

  private:
    std::vector<Scrollback::Card> cards_;
};

} // namespace kestrune
