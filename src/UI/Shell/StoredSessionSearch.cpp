#include "UI/Shell/StoredSessionSearch.hpp"

#include "UI/Shell/SidebarRules/SidebarRowRules.hpp"

#include <atomic>

namespace kestrune {

namespace {

struct IndexedRow {
    DashboardRow row;
    SidebarRules::SearchTexts texts;
};
using Index = std::vector<IndexedRow>;

} // namespace

// What the work off the GUI thread shares with it.
struct StoredSessionSearch::Shared {
    // The latest query asked; a match of an earlier one is skipped.
    std::atomic<std::uint64_t> latest{0};
    // Set on the GUI thread and read by the matches it posts after.
    std::shared_ptr<const Index> index;
};

StoredSessionSearch::StoredSessionSearch()
    : shared_(std::make_shared<Shared>()), self_(std::make_shared<StoredSessionSearch*>(this)) {}

StoredSessionSearch::~StoredSessionSearch() {
    *self_ = nullptr;
    shared_->latest = ++latest_.generation;
}

void StoredSessionSearch::find(SidebarOps& ops, std::string query, Found found) {
    latest_ = Query{latest_.generation + 1, std::move(query), std::move(found)};
    shared_->latest = latest_.generation;
    if (indexedReading_ == wantedReading_) {
        match(ops, latest_);
    } else if (!reading_) {
        read(ops);
    }
}

void StoredSessionSearch::renew() {
    ++wantedReading_;
}

void StoredSessionSearch::stop() {
    latest_ = Query{latest_.generation + 1, {}, {}};
    shared_->latest = latest_.generation;
    renew();
    shared_->index.reset();
    indexedReading_ = 0;
}

// The rows come to the GUI thread as they are; the index is made of them off it, and the latest
// query matched there at once.
void StoredSessionSearch::read(SidebarOps& ops) {
    reading_ = true;
    const std::uint64_t reading = wantedReading_;
    ops.readStoredSessions([&ops, self = self_, reading](std::vector<DashboardRow> rows) {
        StoredSessionSearch* search = *self;
        if (!search) {
            return;
        }
        search->reading_ = false;
        if (!search->latest_.found) {
            return;
        }
        if (reading != search->wantedReading_) {
            search->read(ops);
            return;
        }
        auto index = std::make_shared<Index>();
        auto rowsHeld = std::make_shared<std::vector<DashboardRow>>(std::move(rows));
        ops.offGuiThread(
            [index, rowsHeld] {
                index->reserve(rowsHeld->size());
                for (DashboardRow& row : *rowsHeld) {
                    SidebarRules::SearchTexts texts(row);
                    index->push_back({std::move(row), std::move(texts)});
                }
            },
            [&ops, self, reading, index] {
                StoredSessionSearch* search = *self;
                if (!search || !search->latest_.found || reading != search->wantedReading_) {
                    return;
                }
                search->shared_->index = index;
                search->indexedReading_ = reading;
                search->match(ops, search->latest_);
            });
    });
}

void StoredSessionSearch::match(SidebarOps& ops, Query query) {
    auto matches = std::make_shared<std::vector<DashboardRow>>();
    ops.offGuiThread(
        [shared = shared_, index = shared_->index, generation = query.generation, text = query.text,
         matches] {
            if (shared->latest != generation) {
                return;
            }
            for (const IndexedRow& indexed : *index) {
                if (indexed.texts.matches(text)) {
                    matches->push_back(indexed.row);
                }
            }
        },
        [shared = shared_, generation = query.generation, found = std::move(query.found), matches] {
            if (shared->latest == generation) {
                found(std::move(*matches));
            }
        });
}

} // namespace kestrune
