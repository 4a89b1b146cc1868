/*
 * Turns SQLite result codes into SqliteError values and sorts them into broad kinds. error_from
 * describes a SQLite call that failed, own_error a fault found by the wrapper itself, and both put
 * the cause after "what: ". The predicates compare the primary code only.
 */
#include "base/sqlite/error.hpp"

#include <sqlite3.h>

#include "sqlite/internal.hpp"

namespace base::sqlite {

bool SqliteError::is_busy() const {
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}
bool SqliteError::is_constraint() const {
  return code == SQLITE_CONSTRAINT;
}
bool SqliteError::is_mismatch() const {
  return code == SQLITE_MISMATCH;
}
bool SqliteError::is_corrupt() const {
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}
bool SqliteError::is_full() const {
  return code == SQLITE_FULL;
}

namespace internal {

SqliteError error_from(sqlite3* db, int code, std::string_view what) {
  SqliteError error;
  // The low byte is the primary code, so the predicates also catch extended codes:
  // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
  error.code = code & 0xff;
  error.extended_code = code;
  std::string cause = sqlite3_errstr(code);
  if (db != nullptr) {
    int extended = sqlite3_extended_errcode(db);
    // The connection's message belongs to this failure only when its code agrees.
    if ((extended & 0xff) == error.code) {
      error.extended_code = extended;
      cause = sqlite3_errmsg(db);
    }
  }
  error.message = std::string(what) + ": " + cause;
  return error;
}

SqliteError own_error(int code, std::string what, std::string_view cause) {
  SqliteError error;
  error.code = code;
  error.extended_code = code;
  error.message = std::move(what);
  error.message += ": ";
  error.message += cause;
  return error;
}

std::string quote_sql(std::string_view sql) {
  constexpr std::size_t kMaxShown = 80;
  while (!sql.empty() && (sql.front() == ' ' || sql.front() == '\n' || sql.front() == '\t')) {
    sql.remove_prefix(1);
  }
  std::string out = "\"";
  if (sql.size() > kMaxShown) {
    // The text is longer than kMaxShown here, so sql[cut] exists. It is the first byte left out,
    // and a continuation byte there means the cut would split a character.
    std::size_t cut = kMaxShown;
    // Do not cut a UTF-8 sequence in half.
    while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) --cut;
    out.append(sql.substr(0, cut));
    out += "...";
  } else {
    out.append(sql);
  }
  out += '"';
  return out;
}

}  // namespace internal
}  // namespace base::sqlite
