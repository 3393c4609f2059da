#pragma once

#include "Engine/Commands/SlashCommand.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The slash commands that match the draft, in table order: one row per command, one of them
// highlighted for the keys (the first, until Up or Down moves it). The rows change only when the
// matching commands do, so a keystroke that keeps them costs no rebuild (and keeps the highlight).
class SlashPaletteModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The draft as typed; one leading "/" is dropped before matching.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The highlighted row; -1 without matches.
    Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)

  public:
    enum Role { NameRole = Qt::UserRole + 1, SummaryRole, ArgumentHintRole };

    explicit SlashPaletteModel(QObject* parent = nullptr);

    QString query() const { return query_; }
    void setQuery(const QString& query);
    int count() const { return static_cast<int>(commands_.size()); }
    const std::vector<SlashCommand>& commands() const { return commands_; }

    int highlighted() const { return commands_.empty() ? -1 : highlighted_; }
    // Whether Up or Down moved the highlight since the rows last changed.
    bool highlightMoved() const { return highlightMoved_; }
    // Up (-1) and Down (+1): the highlight moves by `step`, stopping at either end.
    void moveHighlight(int step);
    const SlashCommand* highlightedCommand() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void queryChanged();
    void countChanged();
    void highlightedChanged();

  private:
    QString query_;
    std::vector<SlashCommand> commands_;
    int highlighted_ = 0;
    bool highlightMoved_ = false;
};

} // namespace kestrune
