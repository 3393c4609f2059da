/*
 * Turns session index entries and scrollback cards into rows of two SQLite tables and back.
 * prepareSchema has to succeed on the database first, since the statements here name its tables
 * and columns. Single-row lookups, writes and deletes go through statement(), which keeps the
 * prepared statement in a slot for the next call, while the list reads prepare one of their own.
 * Column lists, bind numbers and read positions agree by order alone, so a new column means
 * changing the schema, list, placeholders, binds and reader together. No transaction is opened
 * here; grouping writes is left to the caller.
 */
#include "Storage/SessionCacheTables.hpp"

namespace kestrune {

namespace {

// The user_version line stands last, so a script that stops earlier leaves the old version and is
// run again at the next start, where IF NOT EXISTS passes over what is already there.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS session_index (
    session_id TEXT PRIMARY KEY NOT NULL,
    cwd TEXT NOT NULL,
    title TEXT NOT NULL,
    model_id TEXT NOT NULL,
    pinned INTEGER NOT NULL,
    archived INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL,
    last_active_at INTEGER,
    context_tokens_used INTEGER NOT NULL,
    history_mtime INTEGER,
    scrollback_count INTEGER NOT NULL,
    cached_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS session_index_by_update ON session_index (updated_at DESC);
CREATE TABLE IF NOT EXISTS scrollback_entry (
    cache_key TEXT PRIMARY KEY NOT NULL,
    session_id TEXT NOT NULL,
    entry_id TEXT NOT NULL,
    sort_index INTEGER NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    is_collapsed INTEGER NOT NULL,
    tool_name TEXT,
    tool_call_id TEXT,
    status TEXT,
    created_at INTEGER NOT NULL,
    subagent_type TEXT,
    activity_line TEXT,
    is_background INTEGER NOT NULL,
    elapsed_ms INTEGER
);
CREATE INDEX IF NOT EXISTS scrollback_entry_by_session ON scrollback_entry (session_id, sort_index);
PRAGMA user_version = 1;
)sql";

// The user_version the schema above sets.
constexpr std::int64_t schemaVersion = 1;

// The order fixes the bind numbers in insertCard and the read positions in cards: sort_index is
// the fourth name, so it is bound as 4 and read as 3.
constexpr const char* cardColumns =
    "cache_key, session_id, entry_id, sort_index, kind, title, body, is_collapsed, tool_name, "
    "tool_call_id, status, created_at, subagent_type, activity_line, is_background, elapsed_ms";

// Shared by writeIndexRow and readIndexRow in the same way: updated_at is the seventh name, bound
// as 7 and read as 6.
constexpr const char* indexColumns =
    "session_id, cwd, title, model_id, pinned, archived, updated_at, "
    "last_active_at, context_tokens_used, history_mtime, scrollback_count, cached_at";

// Built once: the statements they make are prepared again for every batch.
const std::string selectIndexSql =
    std::string("SELECT ") + indexColumns + " FROM session_index WHERE session_id = ?1";
const std::string writeIndexSql = std::string("INSERT OR REPLACE INTO session_index (") + indexColumns +
                                  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
const std::string insertCardSql =
    std::string("INSERT OR REPLACE INTO scrollback_entry (") + cardColumns +
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

// Gives the date's own tick count, which dateOf reads back as milliseconds, so the pair relies on
// Date counting in milliseconds.
std::int64_t millis(Date date) {
    return date.time_since_epoch().count();
}
Date dateOf(std::int64_t value) {
    return Date{std::chrono::milliseconds{value}};
}
// An absent date stays absent instead of turning into 0, which would read back as 1970.
std::optional<std::int64_t> millis(const std::optional<Date>& date) {
    return date ? std::optional(millis(*date)) : std::nullopt;
}
std::optional<Date> dateOf(const std::optional<std::int64_t>& value) {
    return value ? std::optional(dateOf(*value)) : std::nullopt;
}

// Needs a statement that selects indexColumns and whose last step gave a row.
SDSessionIndex readIndexRow(const SqliteStatement& row) {
    SDSessionIndex index;
    index.sessionId = row.text(0);
    index.cwd = row.text(1);
    index.title = row.text(2);
    index.modelId = row.text(3);
    index.pinned = row.boolean(4);
    index.archived = row.boolean(5);
    index.updatedAt = dateOf(row.integer(6));
    index.lastActiveAt = dateOf(row.optionalInteger(7));
    index.contextTokensUsed = row.integer(8);
    index.historyMTime = dateOf(row.optionalInteger(9));
    index.scrollbackCount = row.integer(10);
    index.cachedAt = dateOf(row.integer(11));
    return index;
}

} // namespace

void SessionCacheTables::prepareSchema(SqliteDatabase& database) {
    // A new database file reports user_version 0, so 0 leads to the schema being written, 1 skips
    // that, and 2 or more is refused.
    std::int64_t storedVersion = 0;
    {
        // The block destroys this statement before the journal mode changes, which SQLite refuses
        // while another statement is still active.
        auto version = database.prepare("PRAGMA user_version");
        if (version.step())
            storedVersion = version.integer(0);
    }
    if (storedVersion > schemaVersion)
        throw SqliteError("the cache was written by a newer version (" + std::to_string(storedVersion) + ")");
    // Written only when missing: writing needs the write lock, which another connection may hold for a
    // while, and a start must not fail for that. The journal mode is kept in the file once set.
    if (storedVersion < schemaVersion) {
        database.execute("PRAGMA journal_mode = WAL");
        database.execute(schema);
    }
    // Tables of the same names but other columns would make every later statement fail in silence.
    database.prepare(std::string("SELECT ") + indexColumns + " FROM session_index LIMIT 0");
    // Preparing alone does the check, because SQLite resolves table and column names when it
    // compiles a statement; neither of the two is stepped.
    database.prepare(std::string("SELECT ") + cardColumns + " FROM scrollback_entry LIMIT 0");
}

// Holds a reference, so the database has to outlive this object and its kept statements.
SessionCacheTables::SessionCacheTables(SqliteDatabase& database) : database_(database) {}

// The first call for a slot compiles `sql`; later calls ignore `sql` and just rewind the kept
// statement, so a slot has to be used with one text throughout.
SqliteStatement& SessionCacheTables::statement(std::optional<SqliteStatement>& slot, std::string_view sql) {
    if (!slot)
        slot.emplace(database_.handle(), sql);
    else
        slot->reset();
    return *slot;
}

std::optional<SDSessionIndex> SessionCacheTables::indexRow(const std::string& sessionId) {
    auto& select = statement(selectIndex_, selectIndexSql);
    select.bind(1, sessionId);
    std::optional<SDSessionIndex> row;
    if (select.step())
        row = readIndexRow(select);
    // The values are read by now. Without this the kept statement would stay on its row and hold
    // the read open until the next lookup.
    select.reset();
    return row;
}

// SQLite takes a negative limit as no limit, and 0 gives an empty list. Rows with the same
// updated_at come in no promised order.
std::vector<SDSessionIndex> SessionCacheTables::newestIndexRows(std::int64_t limit) {
    auto select = database_.prepare(std::string("SELECT ") + indexColumns +
                                    " FROM session_index ORDER BY updated_at DESC LIMIT ?1");
    select.bind(1, limit);
    std::vector<SDSessionIndex> rows;
    while (select.step())
        rows.push_back(readIndexRow(select));
    return rows;
}

std::vector<SessionCacheTables::IndexedSession> SessionCacheTables::allSessions() {
    auto select = database_.prepare("SELECT session_id, cwd FROM session_index");
    std::vector<IndexedSession> sessions;
    while (select.step())
        sessions.push_back({select.text(0), select.text(1)});
    return sessions;
}

void SessionCacheTables::writeIndexRow(const SDSessionIndex& row) {
    auto& write = statement(writeIndex_, writeIndexSql);
    write.bind(1, row.sessionId)
        .bind(2, row.cwd)
        .bind(3, row.title)
        .bind(4, row.modelId)
        .bind(5, row.pinned)
        .bind(6, row.archived)
        .bind(7, millis(row.updatedAt))
        .bind(8, millis(row.lastActiveAt))
        .bind(9, row.contextTokensUsed)
        .bind(10, millis(row.historyMTime))
        .bind(11, row.scrollbackCount)
        .bind(12, millis(row.cachedAt));
    write.run();
}

// The session's cards stay, as no foreign key ties the tables; clearing both takes deleteCards as
// well.
void SessionCacheTables::deleteIndexRow(const std::string& sessionId) {
    auto& remove = statement(deleteIndex_, "DELETE FROM session_index WHERE session_id = ?1");
    remove.bind(1, sessionId);
    remove.run();
}

// A session without cards gives an empty list, the same as an unknown one.
std::vector<SDScrollbackEntry> SessionCacheTables::cards(const std::string& sessionId) {
    auto select = database_.prepare(std::string("SELECT ") + cardColumns +
                                    " FROM scrollback_entry WHERE session_id = ?1 ORDER BY sort_index ASC");
    select.bind(1, sessionId);
    std::vector<SDScrollbackEntry> cards;
    while (select.step()) {
        SDScrollbackEntry card;
        card.cacheKey = select.text(0);
        card.sessionId = select.text(1);
        card.entryId = select.text(2);
        card.sortIndex = select.integer(3);
        card.kind = select.text(4);
        card.title = select.text(5);
        card.body = select.text(6);
        card.isCollapsed = select.boolean(7);
        card.toolName = select.optionalText(8);
        card.toolCallId = select.optionalText(9);
        card.status = select.optionalText(10);
        card.createdAt = dateOf(select.integer(11));
        card.subagentType = select.optionalText(12);
        card.activityLine = select.optionalText(13);
        card.isBackground = select.boolean(14);
        card.elapsedMs = select.optionalInteger(15);
        cards.push_back(std::move(card));
    }
    return cards;
}

// Replaces by cache_key alone, so cards that a shorter new list no longer holds stay until
// deleteCards removes them.
void SessionCacheTables::insertCard(const SDScrollbackEntry& card) {
    // A card id repeated within one session keeps the values written last.
    auto& insert = statement(insertCard_, insertCardSql);
    insert.bind(1, card.cacheKey)
        .bind(2, card.sessionId)
        .bind(3, card.entryId)
        .bind(4, card.sortIndex)
        .bind(5, card.kind)
        .bind(6, card.title)
        .bind(7, card.body)
        .bind(8, card.isCollapsed)
        .bind(9, card.toolName)
        .bind(10, card.toolCallId)
        .bind(11, card.status)
        .bind(12, millis(card.createdAt))
        .bind(13, card.subagentType)
        .bind(14, card.activityLine)
        .bind(15, card.isBackground)
        .bind(16, card.elapsedMs);
    insert.run();
}

// session_id leads the index scrollback_entry_by_session, so the rows can be found without reading
// the whole table.
void SessionCacheTables::deleteCards(const std::string& sessionId) {
    auto& remove = statement(deleteCards_, "DELETE FROM scrollback_entry WHERE session_id = ?1");
    remove.bind(1, sessionId);
    remove.run();
}

} // namespace kestrune
