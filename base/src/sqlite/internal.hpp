#pragma once
// Helpers shared by the SQLite wrapper's sources: building SqliteError values from a connection.

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "base/sqlite/error.hpp"

namespace base::sqlite::internal {

// "what: SQLite's message" with the connection's current result codes. `code` is the result the
// failing call returned; it wins over the connection's code, which an earlier call may have set.
SqliteError error_from(sqlite3* db, int code, std::string_view what);
// An error of this layer's own (no SQLite call failed), e.g. a type mismatch.
SqliteError own_error(int code, std::string what, std::string_view cause);
// SQL quoted for messages, shortened so that a long script does not flood a log.
std::string quote_sql(std::string_view sql);

}  // namespace base::sqlite::internal
