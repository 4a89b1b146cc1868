#pragma once
// The error every SQLite operation reports: SQLite's primary and extended result codes and a
// message "what failed: cause" that carries SQLite's own explanation.

#include <string>

namespace base::sqlite {

struct SqliteError {
  int code = 0;           // primary result code, e.g. SQLITE_BUSY (5)
  int extended_code = 0;  // extended result code, e.g. SQLITE_CONSTRAINT_UNIQUE (2067)
  std::string message;

  // The database (or a table in it) was locked by another connection past the busy timeout.
  bool is_busy() const;
  // A UNIQUE, NOT NULL, CHECK, FOREIGN KEY or PRIMARY KEY constraint refused a change.
  bool is_constraint() const;
  // A value was read or bound with a type that does not fit it.
  bool is_mismatch() const;
  // The file is not a database, or its content is damaged: it cannot be used as it is.
  bool is_corrupt() const;
  // The disk (or the database's page limit) is full: the write did not happen.
  bool is_full() const;
};

}  // namespace base::sqlite
