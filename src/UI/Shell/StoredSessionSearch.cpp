/*
 * Answers search queries from an index of the stored sessions held in memory, and reads the store
 * again when that index is out of date. Two kinds of numbers sort out late results: a generation
 * tells the newest query from older ones, and a reading number tells the awaited reading from a
 * forgotten one. Rows arrive on the GUI thread, go off it to be indexed, and the index comes back
 * to be put in place and matched. Background work gets copies and shared objects, not the members
 * themselves.
 */
#include "UI/Shell/StoredSessionSearch.hpp"

#include <atomic>
#include <utility>

namespace kestrune {

using SidebarRules::StoredMatches;
using SidebarRules::StoredRowIndex;

// What the work off the GUI thread shares with it.
struct StoredSessionSearch::Shared {
    // The latest question asked; a match of an earlier one is skipped.
    std::atomic<std::uint64_t> latest{0};
};

StoredSessionSearch::StoredSessionSearch(CompareMaker compare)
    : compare_(std::move(compare)), shared_(std::make_shared<Shared>()),
      self_(std::make_shared<StoredSessionSearch*>(this)) {}

StoredSessionSearch::~StoredSessionSearch() {
    *self_ = nullptr;
    // The callbacks of a match do not look at self_, only at the shared number, so a new number is
    // what stops them.
    ask();
}

std::uint64_t StoredSessionSearch::ask() {
    shared_->latest = ++generation_;
    return generation_;
}

void StoredSessionSearch::use(SidebarOps& ops, const std::string& home) {
    if (ops_ == &ops && home_ == home) {
        return;
    }
    forget();
    ops_ = &ops;
    home_ = home;
}

void StoredSessionSearch::prepare(SidebarOps& ops, const std::string& home) {
    use(ops, home);
    if (!index_ && readingOnItsWay_ == 0) {
        read();
    }
}

void StoredSessionSearch::find(SidebarOps& ops, const std::string& home, std::string query, Found found) {
    use(ops, home);
    latest_ = Query{std::move(query), std::move(found)};
    ask();
    if (index_) {
        // The index held answers even when it is out of date; the reading started below then
        // matches the same query again, so `found` can be called more than once.
        match(latest_);
    }
    if (indexedReading_ != wantedReading_ && readingOnItsWay_ == 0) {
        read();
    }
}

void StoredSessionSearch::renew() {
    ++wantedReading_;
    if (latest_.found && ops_ && readingOnItsWay_ == 0) {
        read();
    }
}

void StoredSessionSearch::stop() {
    latest_ = {};
    ask();
}

void StoredSessionSearch::forget() {
    stop();
    ops_ = nullptr;
    index_.reset();
    indexedReading_ = 0;
    readingOnItsWay_ = 0;
    // Reading numbers only grow, so a forgotten reading cannot be mistaken for a later one: if 3
    // was on its way, the next is at least 4.
    ++wantedReading_;
}

// The rows come to the GUI thread as they are; the index is made of them off it, and the latest
// query matched against it once it stands. A reading forgotten on the way is dropped.
void StoredSessionSearch::read() {
    const std::uint64_t reading = readingOnItsWay_ = wantedReading_;
    ops_->readStoredSessions([self = self_, reading](std::vector<DashboardRow> rows) {
        StoredSessionSearch* search = *self;
        if (!search || search->readingOnItsWay_ != reading) {
            return;
        }
        // A slot shared by both callbacks: the background one fills it, the GUI one empties it.
        auto built = std::make_shared<std::shared_ptr<const StoredRowIndex>>();
        search->ops_->offGuiThread(
            [built, rows = std::move(rows), home = search->home_, compare = search->compare_] {
                *built = std::make_shared<const StoredRowIndex>(rows, home, compare());
            },
            [self, reading, built] {
                StoredSessionSearch* search = *self;
                if (!search || search->readingOnItsWay_ != reading) {
                    return;
                }
                search->readingOnItsWay_ = 0;
                // A match still running holds its own pointer to the old index and can finish on
                // it.
                search->release(std::exchange(search->index_, std::move(*built)));
                search->indexedReading_ = reading;
                if (!search->latest_.found) {
                    return;
                }
                // Renewed while it was read: read once more.
                if (reading != search->wantedReading_) {
                    search->read();
                }
                search->match(search->latest_);
            });
    });
}

void StoredSessionSearch::release(std::shared_ptr<const void> rows) {
    if (rows && ops_) {
        ops_->offGuiThread([rows = std::move(rows)]() mutable { rows.reset(); }, [] {});
    }
}

void StoredSessionSearch::match(const Query& query) {
    // find() took a number already, but a match started after a reading needs a newer one, so that
    // an answer from the old index cannot arrive after it.
    const std::uint64_t generation = ask();
    auto matches = std::make_shared<std::shared_ptr<const StoredMatches>>();
    ops_->offGuiThread(
        [shared = shared_, index = index_, generation, text = query.text, matches] {
            if (shared->latest == generation) {
                *matches = std::make_shared<const StoredMatches>(*index, text);
            }
        },
        [shared = shared_, generation, found = query.found, matches] {
            // Checked again, as a later question may have come during the matching; *matches is
            // null when the work was skipped.
            if (shared->latest == generation && *matches) {
                found(std::move(*matches));
            }
        });
}

} // namespace kestrune
