#pragma once

#include "Support/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune {

struct SqliteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One prepared statement. Parameters are bound by 1-based position; `step` runs it one row at a time.
class SqliteStatement {
  public:
    SqliteStatement(sqlite3* database, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    SqliteStatement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
    SqliteStatement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    SqliteStatement& bindNull(int index);
    template <typename T> SqliteStatement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }

    // True while a row is available; false when the statement is done. Throws on failure.
    bool step();
    // Runs a statement that yields no rows, then resets it for the next use.
    void run();
    // Clears bindings and rewinds, so the statement can be used again.
    void reset();

    std::string text(int column) const;
    std::int64_t integer(int column) const;
    bool boolean(int column) const { return integer(column) != 0; }
    std::optional<std::string> optionalText(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;

  private:
    bool isNull(int column) const;

    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
};

// One connection to a database file.
class SqliteDatabase {
  public:
    // Opens (creating when missing) the file. Throws SqliteError.
    explicit SqliteDatabase(const std::filesystem::path& file);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // While another connection holds a lock, statements wait on `clock` and try again, for up to
    // `timeout` in all, before they fail with "database is locked".
    void waitWhileBusy(std::shared_ptr<Clock> clock, std::chrono::milliseconds timeout);

    void execute(std::string_view sql);
    SqliteStatement prepare(std::string_view sql) { return SqliteStatement(handle_, sql); }
    sqlite3* handle() const { return handle_; }

  private:
    struct BusyWait {
        std::shared_ptr<Clock> clock;
        std::chrono::milliseconds timeout;
        std::chrono::steady_clock::time_point firstTry{};
    };
    static int onBusy(void* wait, int attempts);

    sqlite3* handle_ = nullptr;
    std::unique_ptr<BusyWait> busyWait_;
};

// Commits on `commit`, rolls back when left without it (an exception on the way).
class SqliteTransaction {
  public:
    explicit SqliteTransaction(SqliteDatabase& database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

  private:
    SqliteDatabase& database_;
    bool open_ = true;
};

} // namespace kestrune
