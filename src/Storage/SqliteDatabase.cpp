/*
 * Wraps an SQLite connection, its prepared statements and its transactions in objects that release
 * them on destruction, and turns SQLite's error codes into SqliteError. A statement is bound,
 * stepped while its columns are read, and reset before its next use. Statements and transactions
 * only point to the connection, so the SqliteDatabase must outlive their use. It is opened without
 * SQLite's own mutex, so two threads must not use it at the same time.
 */
#include "Storage/SqliteDatabase.hpp"

#include <sqlite3.h>

namespace kestrune {

namespace {

[[noreturn]] void fail(sqlite3* database, std::string_view what) {
    std::string message(what);
    message += ": ";
    // sqlite3_errmsg describes the latest call on the connection, so no other SQLite call may come
    // between the failure and this one.
    message += database ? sqlite3_errmsg(database) : "out of memory";
    throw SqliteError(message);
}

} // namespace

SqliteStatement::SqliteStatement(sqlite3* database, std::string_view sql) : database_(database) {
    // The size is passed because a view need not end in NUL. Only the first statement in `sql` is
    // compiled. On an error SQLite leaves statement_ null, so nothing leaks although the
    // destructor will not run.
    if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK)
        fail(database, "prepare");
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
    // statement is stepped.
    if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail(database_, "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK)
        fail(database_, "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK)
        fail(database_, "bind");
    return *this;
}

bool SqliteStatement::step() {
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    fail(database_, "step");
}

void SqliteStatement::run() {
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset alone keeps the old bindings. Once cleared, a parameter that is not bound
    // again reads as NULL.
    sqlite3_clear_bindings(statement_);
}

std::string SqliteStatement::text(int column) const {
    // The text is fetched before its size, since fetching may convert the value and change its
    // length. NULL comes back as an empty string; optionalText tells the two apart.
    const auto* bytes = sqlite3_column_text(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))
                 : std::string();
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::optional<std::string> SqliteStatement::optionalText(int column) const {
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> SqliteStatement::optionalInteger(int column) const {
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &handle_, flags, nullptr) != SQLITE_OK) {
        // A failed open can still yield a handle that must be closed here, as the destructor does
        // not run. The message is built first because closing frees it.
        std::string message =
            "open " + file.string() + ": " + (handle_ ? sqlite3_errmsg(handle_) : "out of memory");
        sqlite3_close(handle_);
        handle_ = nullptr;
        throw SqliteError(message);
    }
}

SqliteDatabase::~SqliteDatabase() {
    // The v2 close waits for statements not yet finalized instead of failing on them.
    sqlite3_close_v2(handle_);
}

void SqliteDatabase::waitWhileBusy(std::shared_ptr<Clock> clock, std::chrono::milliseconds timeout) {
    // SQLite keeps the raw pointer, so the wait lives on the heap under this object's ownership.
    busyWait_ = std::make_unique<BusyWait>(BusyWait{std::move(clock), timeout});
    sqlite3_busy_handler(handle_, &SqliteDatabase::onBusy, busyWait_.get());
}

int SqliteDatabase::onBusy(void* context, int attempts) {
    constexpr std::chrono::milliseconds retryInterval{20};
    auto& wait = *static_cast<BusyWait*>(context);
    // SQLite counts the attempts of one statement from 0, so the first call starts its wait.
    if (attempts == 0)
        wait.firstTry = wait.clock->monotonicNow();
    else if (wait.clock->monotonicNow() - wait.firstTry >= wait.timeout)
        return 0;
    // With a 50 ms timeout and exact sleeps, the calls at 0, 20 and 40 ms sleep and the one at 60
    // ms gives up.
    wait.clock->sleepFor(retryInterval, {});
    return 1;
}

void SqliteDatabase::execute(std::string_view sql) {
    std::string statement(sql);
    char* error = nullptr;
    if (sqlite3_exec(handle_, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(handle_);
        sqlite3_free(error);
        throw SqliteError(message);
    }
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : database_(database) {
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not at
    // the first write.
    database_.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (!open_)
        return;
    // An exception leaving a destructor would end the program.
    try {
        database_.execute("ROLLBACK");
    } catch (const SqliteError&) {
        // A failed COMMIT may already have ended the transaction; nothing is left to undo.
    }
}

void SqliteTransaction::commit() {
    database_.execute("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still tries to roll
    // back.
    open_ = false;
}

} // namespace kestrune
