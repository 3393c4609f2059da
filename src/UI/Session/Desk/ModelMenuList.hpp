#pragma once

#include "Model/Catalog/ModelChoice.hpp"
#include "UI/Session/Desk/ModelMenuRules.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

// The model menu's rows (`ModelMenuRules`): the list of the server in use, the current model checked.
// Rows exist only while the menu is open: closed, a new session, a new current model or a new list
// costs nothing per model, and an open menu makes delegates only for the rows in view.
class ModelMenuList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The session toolbar owns the model menu's rows")

    // Set by the view while the menu shows.
    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)
    // The words the rows must hold; cleared when the menu closes.
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
    // A long list: the current and recent models lead it, and a field narrows it.
    Q_PROPERTY(bool longList READ isLongList NOTIFY longListChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    // The current model's row; -1 when it is not shown.
    Q_PROPERTY(int currentRow READ currentRow NOTIFY rowsChanged)

  public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, CurrentRole, ChoosableRole };
    Q_ENUM(Role)

    explicit ModelMenuList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list offered; `note`, when not empty, is a row that only says why nothing is listed.
    void setChoices(std::vector<ModelChoice> choices, std::string note);
    // The model in use; with `offerUnlisted` a row of its own when the list lacks it.
    void setCurrent(const std::string& id, bool offerUnlisted);
    // The latest sessions' models, asked for when the menu opens.
    void setRecentIds(std::function<std::vector<std::string>()> recentIds) {
        recentIds_ = std::move(recentIds);
    }

    const std::vector<ModelChoice>& choices() const { return choices_; }
    const std::string& note() const { return note_; }
    // The listed choice of `id`; null when the list lacks it.
    const ModelChoice* find(const std::string& id) const;

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    QString filterText() const { return filterText_; }
    void setFilterText(const QString& text);
    bool isLongList() const { return choices_.size() >= ModelMenuRules::longListFrom; }
    int count() const { return rowCount(); }
    int currentRow() const;
    // The model id of `row`; empty for the note's row or past the rows.
    Q_INVOKABLE QString idAt(int row) const;

  signals:
    void openChanged();
    void filterTextChanged();
    void longListChanged();
    void rowsChanged();

  private:
    // The unlisted current model's row, when it has one.
    std::optional<ModelChoice> unlistedCurrent() const;
    const ModelChoice& choiceOf(std::size_t position) const;
    void rebuild();

    std::vector<ModelChoice> choices_;
    std::string note_;
    std::vector<std::string> matchTexts_;
    std::unordered_map<std::string, std::size_t> positions_;
    std::string currentId_;
    bool offerUnlisted_ = false;
    std::function<std::vector<std::string>()> recentIds_;
    bool open_ = false;
    QString filterText_;
    // While open: the rows shown, and the unlisted current model's choice (past the list's end).
    std::vector<ModelMenuRules::Row> rows_;
    std::optional<ModelChoice> extra_;
    std::string extraText_;
    // While open: the note's row after them.
    bool noteRow_ = false;
};

} // namespace kestrune
