/*
 * Runs one prepared SQLite statement: values are bound to its parameters, step moves to the next
 * row, and the column readers copy values out of that row. Failures come back as SqliteError
 * values that name the SQL or the column. The readers check range and type before they fetch, so
 * SQLite's silent conversions do not hide a wrong type. A statement that has been stepped must be
 * reset before it is bound again, and its columns can be read only while step's last result was
 * kRow.
 */
#include "base/sqlite/statement.hpp"

#include <sqlite3.h>

#include "sqlite/internal.hpp"

namespace base::sqlite {
namespace {

const char* type_name(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger:
      return "INTEGER";
    case ColumnType::kFloat:
      return "REAL";
    case ColumnType::kText:
      return "TEXT";
    case ColumnType::kBlob:
      return "BLOB";
    case ColumnType::kNull:
      return "NULL";
  }
  return "?";
}

// Empty text and blobs need a non-null pointer: SQLite binds a null pointer as NULL.
const char kEmpty[] = "";

}  // namespace

// The source is left with a null handle, which sqlite3_finalize accepts as a no-op, so each handle
// is finalised once.
Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The old handle must go before it is overwritten, or it would leak and keep its connection
    // from closing fully.
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

std::string Statement::sql() const {
  const char* text = stmt_ != nullptr ? sqlite3_sql(stmt_) : nullptr;
  return text != nullptr ? text : "";
}

// Reports a binding fault found without a failing SQLite call. The code is SQLITE_RANGE for the
// whole list and SQLITE_MISMATCH for a single parameter, so is_mismatch() is true only for the
// latter.
SqliteError Statement::bind_error(int index, std::string_view cause) const {
  // Index 0 stands for the parameter list as a whole.
  std::string what =
      index == 0 ? "binding parameters of " : "binding parameter " + std::to_string(index) + " of ";
  what += internal::quote_sql(sql());
  return internal::own_error(index == 0 ? SQLITE_RANGE : SQLITE_MISMATCH, std::move(what), cause);
}

// Builds the error for a failed sqlite3_bind call. It must run before any other call on the
// connection, since error_from takes the connection's message when its code agrees with rc.
static SqliteError bind_result(sqlite3_stmt* stmt, int index, int rc) {
  const char* sql = sqlite3_sql(stmt);
  return internal::error_from(
      sqlite3_db_handle(stmt), rc,
      "binding parameter " + std::to_string(index) + " of " + internal::quote_sql(sql ? sql : ""));
}

// Parameter indexes start at 1 in SQLite, unlike column indexes, which start at 0. An index
// outside the statement's parameters comes back as SQLITE_RANGE.
std::expected<void, SqliteError> Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(bind_result(stmt_, index, rc));
  return {};
}

std::expected<void, SqliteError> Statement::bind_int64(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(bind_result(stmt_, index, rc));
  return {};
}

std::expected<void, SqliteError> Statement::bind_double(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(bind_result(stmt_, index, rc));
  return {};
}

std::expected<void, SqliteError> Statement::bind_text(int index, std::string_view value) {
  const char* data = value.empty() ? kEmpty : value.data();
  // SQLITE_TRANSIENT makes SQLite copy the bytes before it returns, so the view may end right
  // after the call. The length is passed along, so no terminating zero is needed.
  int rc = sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(bind_result(stmt_, index, rc));
  return {};
}

std::expected<void, SqliteError> Statement::bind_blob(int index,
                                                      std::span<const std::uint8_t> value) {
  // The cast gives both arms one type, const void*; a char pointer and a uint8_t pointer have no
  // common type.
  const void* data = value.empty() ? static_cast<const void*>(kEmpty) : value.data();
  int rc = sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return std::unexpected(bind_result(stmt_, index, rc));
  return {};
}

// Binds without a copy. SQLITE_STATIC makes SQLite keep the pointer, so the bytes must stay alive
// and unchanged until the parameter is bound again, the bindings are cleared or the statement is
// finalised; reset alone does not release them.
std::expected<void, SqliteError> Statement::bind_borrowed(int index, BlobView value) {
  const void* data = value.bytes.empty() ? static_cast<const void*>(kEmpty) : value.bytes.data();
  int rc = sqlite3_bind_blob64(stmt_, index, data, value.bytes.size(), SQLITE_STATIC);
  if (rc != SQLITE_OK) return std::unexpected(bind_result(stmt_, index, rc));
  return {};
}

std::expected<int, SqliteError> Statement::parameter_index(std::string_view name) const {
  // The name includes its prefix, as in ":id". It is copied into a string because SQLite needs a
  // terminating zero, which a string_view does not promise.
  int index = sqlite3_bind_parameter_index(stmt_, std::string(name).c_str());
  if (index == 0) {
    return std::unexpected(internal::own_error(
        SQLITE_RANGE,
        "binding parameter " + std::string(name) + " of " + internal::quote_sql(sql()),
        "the statement has no parameter of that name"));
  }
  return index;
}

// SQLite returns the largest parameter index, not the number of distinct parameters: a statement
// whose only parameter is ?5 gives 5.
int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(stmt_);
}

std::expected<Step, SqliteError> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::kRow;
  if (rc == SQLITE_DONE) return Step::kDone;
  // The error is built before the reset below, while the connection still describes this step.
  SqliteError error =
      internal::error_from(sqlite3_db_handle(stmt_), rc, "running " + internal::quote_sql(sql()));
  // A failed statement would otherwise keep its read or write lock until the next reset.
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(error));
}

// The result of reset repeats the last step's failure, which step already reported.
void Statement::reset() {
  // Bindings survive a reset, so a rerun needs to bind only the values that change.
  sqlite3_reset(stmt_);
}

void Statement::clear_bindings() {
  // Sets every parameter to NULL, which also ends SQLite's use of bytes given to bind_borrowed.
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? name : "";
}

bool Statement::column_in_range(int index) const {
  // sqlite3_data_count is 0 when there is no current row, so every index is then out of range;
  // column_count would still give the width of the result.
  return index >= 0 && index < sqlite3_data_count(stmt_);
}

ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return ColumnType::kInteger;
    case SQLITE_FLOAT:
      return ColumnType::kFloat;
    case SQLITE_TEXT:
      return ColumnType::kText;
    case SQLITE_BLOB:
      return ColumnType::kBlob;
    default:
      return ColumnType::kNull;
  }
}

// Explains why a reader refused a column. Range is tested first because the type of a column
// outside the row is undefined. A wrong type gives, for example: reading column 1 ("age") as
// INTEGER: it holds TEXT.
SqliteError Statement::column_error(int index, std::string_view wanted) const {
  std::string what = "reading column " + std::to_string(index);
  if (!column_in_range(index)) {
    return internal::own_error(
        SQLITE_RANGE, std::move(what) + " of " + internal::quote_sql(sql()),
        sqlite3_data_count(stmt_) == 0
            ? "there is no current row"
            : "the row has " + std::to_string(sqlite3_data_count(stmt_)) + " columns");
  }
  what += " (\"" + column_name(index) + "\") as " + std::string(wanted);
  return internal::own_error(SQLITE_MISMATCH, std::move(what),
                             std::string("it holds ") + type_name(column_type(index)));
}

// For an integer that was read correctly but is too large or too small for the type asked for. It
// shares SQLITE_MISMATCH with a wrong column type, so is_mismatch() covers both.
SqliteError Statement::range_error(int index, std::int64_t value, std::string_view wanted) const {
  return internal::own_error(
      SQLITE_MISMATCH,
      "reading column " + std::to_string(index) + " (\"" + column_name(index) + "\")",
      "the value " + std::to_string(value) + " does not fit " + std::string(wanted));
}

std::expected<std::int64_t, SqliteError> Statement::column_int64(int index) const {
  // NULL is refused as well; sqlite3_column_int64 by itself would turn it, or text such as 'abc',
  // into 0.
  if (!column_in_range(index) || column_type(index) != ColumnType::kInteger) {
    return std::unexpected(column_error(index, "INTEGER"));
  }
  return sqlite3_column_int64(stmt_, index);
}

std::expected<double, SqliteError> Statement::column_double(int index) const {
  // INTEGER is accepted too, since a whole number may be stored that way. Beyond 2^53 the
  // conversion to double can round.
  if (!column_in_range(index) ||
      (column_type(index) != ColumnType::kFloat && column_type(index) != ColumnType::kInteger)) {
    return std::unexpected(column_error(index, "REAL"));
  }
  return sqlite3_column_double(stmt_, index);
}

std::expected<std::string, SqliteError> Statement::column_text(int index) const {
  if (!column_in_range(index) || column_type(index) != ColumnType::kText) {
    return std::unexpected(column_error(index, "TEXT"));
  }
  // The text is fetched before its size: fetching may convert it to UTF-8, and
  // sqlite3_column_bytes then counts the converted bytes.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  if (data == nullptr) {
    if (sqlite3_errcode(sqlite3_db_handle(stmt_)) == SQLITE_NOMEM) {
      return std::unexpected(internal::error_from(sqlite3_db_handle(stmt_), SQLITE_NOMEM,
                                                  "reading column " + std::to_string(index)));
    }
    return std::string();
  }
  // Copied because SQLite's pointer lasts only until the next step, reset or finalise. Using the
  // size keeps embedded zero bytes.
  return std::string(data, static_cast<std::size_t>(size));
}

std::expected<Blob, SqliteError> Statement::column_blob(int index) const {
  if (!column_in_range(index) || column_type(index) != ColumnType::kBlob) {
    return std::unexpected(column_error(index, "BLOB"));
  }
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  if (data == nullptr) {
    // SQLite returns a null pointer for an empty blob as well, so only a non-zero size or
    // SQLITE_NOMEM marks a failure.
    if (size > 0 || sqlite3_errcode(sqlite3_db_handle(stmt_)) == SQLITE_NOMEM) {
      return std::unexpected(internal::error_from(sqlite3_db_handle(stmt_), SQLITE_NOMEM,
                                                  "reading column " + std::to_string(index)));
    }
    return Blob();
  }
  return Blob(data, data + size);
}

std::expected<std::optional<std::int64_t>, SqliteError> Statement::column_optional_int64(
    int index) const {
  return column<std::optional<std::int64_t>>(index);
}

std::expected<std::optional<double>, SqliteError> Statement::column_optional_double(
    int index) const {
  return column<std::optional<double>>(index);
}

std::expected<std::optional<std::string>, SqliteError> Statement::column_optional_text(
    int index) const {
  return column<std::optional<std::string>>(index);
}

std::expected<std::optional<Blob>, SqliteError> Statement::column_optional_blob(int index) const {
  return column<std::optional<Blob>>(index);
}

}  // namespace base::sqlite
