#pragma once

#include "UI/Shell/SidebarOps.hpp"
#include "UI/Shell/SidebarRules/SidebarLayout.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrune {

// The sidebar's search through every stored session, the ones its list leaves out too. The store is
// read off the GUI thread into an index of the rows made searchable and sorted once, which is kept
// from search to search; each query is matched against it in memory, off the GUI thread too, and
// skipped there once a later query was asked. Only the latest query's answer is handed over. A
// renewal reads the store again in the background; the index held answers until the new one stands.
class StoredSessionSearch {
  public:
    using Found = std::function<void(std::shared_ptr<const SidebarRules::StoredMatches>)>;
    // A comparison for the folders' order, made anew for each reading off the GUI thread.
    using CompareMaker = std::function<SidebarRules::TextCompare()>;

    explicit StoredSessionSearch(CompareMaker compare);
    ~StoredSessionSearch();
    StoredSessionSearch(const StoredSessionSearch&) = delete;
    StoredSessionSearch& operator=(const StoredSessionSearch&) = delete;

    // Reads the store through `ops` into the index unless it holds a current one; `home` names the
    // folders. A new `ops` or `home` lets the index go.
    void prepare(SidebarOps& ops, const std::string& home);
    // Whether a query is answered from the index now, rather than once the store has been read.
    bool ready() const { return index_ != nullptr; }
    // The stored rows whose texts contain `query` (lower-cased): `found` gets them on the GUI
    // thread, unless another query or `stop` comes first.
    void find(SidebarOps& ops, const std::string& home, std::string query, Found found);
    // The store changed (or may have): read again, at once while a search lasts, else at the next.
    void renew();
    // The search ended: an answer on its way is dropped. The index stays.
    void stop();
    // Rows let go of: freed off the GUI thread (ten thousand rows take milliseconds to free), unless
    // the GUI thread still holds some of them.
    void release(std::shared_ptr<const void> rows);
    // The operations are gone: the index and every answer on its way too.
    void forget();

  private:
    struct Shared;
    struct Query {
        std::string text;
        Found found;
    };
    // Takes `ops` and `home`; other ones than before make the index useless.
    void use(SidebarOps& ops, const std::string& home);
    // A new question: every match on its way is stale now.
    std::uint64_t ask();
    void read();
    void match(const Query& query);

    CompareMaker compare_;
    SidebarOps* ops_ = nullptr;
    std::string home_;
    std::shared_ptr<Shared> shared_;
    // Null once this is gone: answers on their way find nobody.
    std::shared_ptr<StoredSessionSearch*> self_;
    // The latest query asked (no `found` once the search ended).
    Query latest_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const SidebarRules::StoredRowIndex> index_;
    // Readings of the store asked for; the one the index holds; the one on its way (0: none).
    std::uint64_t wantedReading_ = 1;
    std::uint64_t indexedReading_ = 0;
    std::uint64_t readingOnItsWay_ = 0;
};

} // namespace kestrune
