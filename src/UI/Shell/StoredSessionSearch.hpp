#pragma once

#include "UI/Shell/SidebarOps.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

// The sidebar's search through every stored session, the ones its list leaves out too. The store is
// read once a search, off the GUI thread, into an index of the texts a search looks at, lower-cased;
// each query is then matched against that index in memory, off the GUI thread too, and skipped there
// once a later query was asked. Only the latest query's answer is handed over.
class StoredSessionSearch {
  public:
    using Found = std::function<void(std::vector<DashboardRow>)>;

    StoredSessionSearch();
    ~StoredSessionSearch();
    StoredSessionSearch(const StoredSessionSearch&) = delete;
    StoredSessionSearch& operator=(const StoredSessionSearch&) = delete;

    // The stored rows whose texts contain `query` (lower-cased), through `ops`: `found` gets them on
    // the GUI thread, unless another query or `stop` comes first.
    void find(SidebarOps& ops, std::string query, Found found);
    // The store changed (or may have): it is read again for the next query.
    void renew();
    // The search ended: an answer on its way is dropped, the index let go, and the next search reads
    // the store again.
    void stop();

  private:
    struct Shared;
    struct Query {
        std::uint64_t generation = 0;
        std::string text;
        Found found;
    };
    void read(SidebarOps& ops);
    void match(SidebarOps& ops, Query query);

    std::shared_ptr<Shared> shared_;
    // Null once this is gone: answers on their way find nobody.
    std::shared_ptr<StoredSessionSearch*> self_;
    // The latest query asked, waiting while the store is read.
    Query latest_;
    // Readings of the store asked for; the one the index holds (0: none); one on its way.
    std::uint64_t wantedReading_ = 1;
    std::uint64_t indexedReading_ = 0;
    bool reading_ = false;
};

} // namespace kestrune
