#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrune {

namespace detail {
// Positions in `sequence` that form a longest strictly increasing run.
std::vector<bool> longestIncreasingRun(const std::vector<int>& sequence);

// One key per record: its id and which occurrence of that id it is, so a list that names an id twice
// still has one key per row (the n-th record of an id is matched with the n-th of the new list).
template <class Record, class IdOf>
std::vector<std::string> occurrenceKeys(const std::vector<Record>& records, IdOf idOf) {
    std::unordered_map<std::string, int> seen;
    std::vector<std::string> keys;
    keys.reserve(records.size());
    for (const Record& record : records) {
        std::string id = idOf(record);
        const int occurrence = seen[id]++;
        keys.push_back(std::to_string(occurrence) + ':' + id);
    }
    return keys;
}
} // namespace detail

// A list model over records keyed by id. A new list is applied by id as removals, moves, insertions
// (adjacent new records as one range) and changed rows, never as a reset, so a shown list keeps its
// delegates and scroll position. Rows whose relative order holds stay put, so one re-sorted row is one
// move. A list that names an id more than once is applied the same way, keyed by each id's occurrence,
// so the rows always end as the list.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount({}); }

  signals:
    void countChanged();

  protected:
    // `idOf(record)` gives a std::string id; `countChanged` follows when the number of rows changed.
    template <class Record, class IdOf>
    void applyKeyed(std::vector<Record>& rows, const std::vector<Record>& wanted, IdOf idOf);
    // Moves one row so that it ends at `to`.
    template <class Record> void moveRow(std::vector<Record>& rows, int from, int to);

  private:
    // Removes the rows whose key `wanted` lacks, with their keys.
    template <class Record>
    void removeMissing(std::vector<Record>& rows, std::vector<std::string>& keys,
                       const std::vector<std::string>& wanted);
};

template <class Record>
void KeyedListModel::removeMissing(std::vector<Record>& rows, std::vector<std::string>& keys,
                                   const std::vector<std::string>& wanted) {
    const std::unordered_set<std::string> keep(wanted.begin(), wanted.end());
    // From the end, one contiguous run at a time.
    for (int last = static_cast<int>(rows.size()) - 1; last >= 0;) {
        if (keep.contains(keys[last])) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !keep.contains(keys[first - 1])) {
            --first;
        }
        beginRemoveRows({}, first, last);
        rows.erase(rows.begin() + first, rows.begin() + last + 1);
        keys.erase(keys.begin() + first, keys.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

template <class Record> void KeyedListModel::moveRow(std::vector<Record>& rows, int from, int to) {
    if (from == to) {
        return;
    }
    // Qt names the destination as a position in the list before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    Record record = std::move(rows[from]);
    rows.erase(rows.begin() + from);
    rows.insert(rows.begin() + to, std::move(record));
    endMoveRows();
}

template <class Record, class IdOf>
void KeyedListModel::applyKeyed(std::vector<Record>& rows, const std::vector<Record>& wanted, IdOf idOf) {
    const std::size_t oldCount = rows.size();
    // The keys of the rows, kept in step with them.
    std::vector<std::string> keys = detail::occurrenceKeys(rows, idOf);
    const std::vector<std::string> wantedKeys = detail::occurrenceKeys(wanted, idOf);
    removeMissing(rows, keys, wantedKeys);

    std::unordered_map<std::string, int> position;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        position.emplace(keys[i], i);
    }
    // The rows present before, in the wanted order, by their present position: the longest
    // increasing run of those positions stays where it is.
    std::vector<int> keptPositions;
    std::vector<int> keptWanted;
    for (int i = 0; i < static_cast<int>(wanted.size()); ++i) {
        if (auto found = position.find(wantedKeys[i]); found != position.end()) {
            keptPositions.push_back(found->second);
            keptWanted.push_back(i);
        }
    }
    const std::vector<bool> inRun = detail::longestIncreasingRun(keptPositions);
    std::unordered_set<std::string> stays;
    for (std::size_t k = 0; k < keptPositions.size(); ++k) {
        if (inRun[k]) {
            stays.insert(wantedKeys[keptWanted[k]]);
        }
    }

    // Every other row goes directly after its predecessor in the wanted order, left to right: the
    // rows placed so far then stand in the wanted order, ahead of every later row that stays.
    const auto positionOf = [&](const std::string& key) {
        const auto at = std::find(keys.begin(), keys.end(), key);
        return at == keys.end() ? -1 : static_cast<int>(at - keys.begin());
    };
    // New records that follow each other go in as one range: a first list of 200 rows is one
    // insertion, not 200 that each wake every view of the list.
    const auto isNew = [&](int i) { return !position.contains(wantedKeys[i]); };
    for (int i = 0; i < static_cast<int>(wanted.size());) {
        if (stays.contains(wantedKeys[i])) {
            ++i;
            continue;
        }
        const int predecessor = i == 0 ? -1 : positionOf(wantedKeys[i - 1]);
        if (isNew(i)) {
            int end = i + 1;
            while (end < static_cast<int>(wanted.size()) && isNew(end)) {
                ++end;
            }
            beginInsertRows({}, predecessor + 1, predecessor + end - i);
            rows.insert(rows.begin() + (predecessor + 1), wanted.begin() + i, wanted.begin() + end);
            keys.insert(keys.begin() + (predecessor + 1), wantedKeys.begin() + i, wantedKeys.begin() + end);
            endInsertRows();
            i = end;
        } else {
            const int current = positionOf(wantedKeys[i]);
            const int to = current > predecessor ? predecessor + 1 : predecessor;
            moveRow(rows, current, to);
            if (current != to) {
                std::string key = std::move(keys[current]);
                keys.erase(keys.begin() + current);
                keys.insert(keys.begin() + to, std::move(key));
            }
            ++i;
        }
    }

    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (!(rows[i] == wanted[i])) {
            rows[i] = wanted[i];
            emit dataChanged(index(i), index(i));
        }
    }
    if (rows.size() != oldCount) {
        emit countChanged();
    }
}

} // namespace kestrune
