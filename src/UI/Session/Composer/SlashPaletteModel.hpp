#pragma once

#include "Engine/Commands/SlashCommand.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The slash commands that match the draft, in table order: one row per command, no selection. The
// rows change only when the matching commands do, so a keystroke that keeps them costs no rebuild.
class SlashPaletteModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The draft as typed; one leading "/" is dropped before matching.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role { NameRole = Qt::UserRole + 1, SummaryRole, ArgumentHintRole };

    explicit SlashPaletteModel(QObject* parent = nullptr);

    QString query() const { return query_; }
    void setQuery(const QString& query);
    int count() const { return static_cast<int>(commands_.size()); }
    const std::vector<SlashCommand>& commands() const { return commands_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void queryChanged();
    void countChanged();

  private:
    QString query_;
    std::vector<SlashCommand> commands_;
};

} // namespace kestrune
