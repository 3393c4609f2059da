#pragma once

#include "Storage/SessionCacheModels.hpp"
#include "Storage/SqliteDatabase.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The two cache tables in SQLite: `session_index` keyed by session id, `scrollback_entry` keyed by cache
// key with an index on (session_id, sort_index) for a session's cards in order. Dates are stored as
// milliseconds since 1970. Statements are prepared once per batch and reused for every row.
class SessionCacheTables {
  public:
    // Creates the schema when missing (an existing one is only read) and checks that the file is a usable
    // database. Throws SqliteError.
    static void prepareSchema(SqliteDatabase& database);

    explicit SessionCacheTables(SqliteDatabase& database);

    std::optional<SDSessionIndex> indexRow(const std::string& sessionId);
    std::vector<SDSessionIndex> newestIndexRows(std::int64_t limit);
    struct IndexedSession {
        std::string sessionId;
        std::string cwd;
    };
    std::vector<IndexedSession> allSessions();
    // Inserts the row or replaces every stored value of the row with the same session id.
    void writeIndexRow(const SDSessionIndex& row);
    void deleteIndexRow(const std::string& sessionId);

    std::vector<SDScrollbackEntry> cards(const std::string& sessionId);
    void insertCard(const SDScrollbackEntry& card);
    void deleteCards(const std::string& sessionId);

  private:
    SqliteDatabase& database_;
    std::optional<SqliteStatement> selectIndex_, writeIndex_, deleteIndex_, insertCard_, deleteCards_;
    SqliteStatement& statement(std::optional<SqliteStatement>& slot, std::string_view sql);
};

} // namespace kestrune
