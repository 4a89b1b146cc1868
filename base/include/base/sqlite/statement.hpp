#pragma once
// A prepared SQLite statement: parameters are bound by position or name (never spliced into the
// SQL text), rows are stepped through, and columns are read with their storage type checked, so
// that a TEXT read as an integer or a NULL read into a non-optional value is an error, not a
// silent 0 or "".

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/sqlite/error.hpp"

struct sqlite3_stmt;

namespace base::sqlite {

// Bytes read from a BLOB column.
using Blob = std::vector<std::uint8_t>;

// Binds SQL NULL.
struct Null {};
inline constexpr Null null{};

// Marks bytes to be bound as a BLOB. Ranges of std::uint8_t or std::byte (vectors, spans,
// arrays) bind as BLOBs by themselves; this wrapper is for raw pointers and sizes.
struct BlobView {
  std::span<const std::uint8_t> bytes;
};

enum class Step { kRow, kDone };

namespace detail {
struct StatementCache;
}  // namespace detail

// The storage class of a value in the current row.
enum class ColumnType { kInteger, kFloat, kText, kBlob, kNull };

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept ByteRange = std::ranges::contiguous_range<const T&> && std::ranges::sized_range<const T&> &&
    (std::same_as<std::remove_cv_t<std::ranges::range_value_t<const T&>>, std::uint8_t> ||
     std::same_as<std::remove_cv_t<std::ranges::range_value_t<const T&>>, std::byte>);

// Integers bind as INTEGER; the character types are left out because 'a' could mean either a
// number or a one-letter text.
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                  !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <class T>
concept TextLike = std::convertible_to<const T&, std::string_view> && !ByteRange<T>;

}  // namespace detail

// What can be bound to a parameter: NULL (Null, nullptr, std::nullopt), bool and integers
// (INTEGER; unsigned values above INT64_MAX are refused), floating point (REAL), anything that
// converts to std::string_view (TEXT), ranges of bytes or BlobView (BLOB), and std::optional of
// these (NULL when empty). Text and bytes are copied by SQLite, so the argument may go away
// right after binding.
template <class T>
concept Bindable = std::same_as<T, Null> || std::same_as<T, std::nullptr_t> ||
    std::same_as<T, std::nullopt_t> || std::same_as<T, bool> || detail::Integer<T> ||
    std::floating_point<T> || detail::TextLike<T> || detail::ByteRange<T> ||
    std::same_as<T, BlobView> ||
    (detail::IsOptional<T>::value && !detail::IsOptional<typename T::value_type>::value);

// What a column can be read as: integers (from INTEGER, range-checked), bool (INTEGER 0 or 1),
// double (REAL or INTEGER), std::string (TEXT), Blob (BLOB), and std::optional of these, which
// is the only way to read NULL.
template <class T>
concept Readable = std::same_as<T, bool> || detail::Integer<T> || std::same_as<T, double> ||
    std::same_as<T, std::string> || std::same_as<T, Blob> ||
    (detail::IsOptional<T>::value && !detail::IsOptional<typename T::value_type>::value &&
     (std::same_as<typename T::value_type, bool> || detail::Integer<typename T::value_type> ||
      std::same_as<typename T::value_type, double> ||
      std::same_as<typename T::value_type, std::string> ||
      std::same_as<typename T::value_type, Blob>));

// One row read as several columns: a single value when one type is given, else a tuple.
template <class... Ts>
using Row = std::conditional_t<sizeof...(Ts) == 1, std::tuple_element_t<0, std::tuple<Ts..., void>>,
                               std::tuple<Ts...>>;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds parameter `index` (1-based, as in SQL's ?1).
  template <Bindable T>
  std::expected<void, SqliteError> bind(int index, const T& value);
  // Binds a named parameter; the name includes its prefix, e.g. ":room_id".
  template <Bindable T>
  std::expected<void, SqliteError> bind(std::string_view name, const T& value);
  // Binds bytes as a BLOB without copying them: they must stay in place, unchanged, until the
  // statement is reset and the parameter bound again or the bindings cleared. For large
  // batches whose buffers outlive each step.
  std::expected<void, SqliteError> bind_borrowed(int index, BlobView value);
  // Binds parameters 1..N in order; N must be the statement's parameter count.
  template <Bindable... Ts>
  std::expected<void, SqliteError> bind_all(const Ts&... values);

  std::expected<Step, SqliteError> step();
  // Makes the statement ready to run again; bindings are kept.
  void reset();
  // Sets every parameter back to NULL.
  void clear_bindings();

  int parameter_count() const;
  int column_count() const;
  std::string column_name(int index) const;
  // The storage class of a column of the current row.
  ColumnType column_type(int index) const;

  std::expected<std::int64_t, SqliteError> column_int64(int index) const;
  std::expected<double, SqliteError> column_double(int index) const;
  std::expected<std::string, SqliteError> column_text(int index) const;
  std::expected<Blob, SqliteError> column_blob(int index) const;
  std::expected<std::optional<std::int64_t>, SqliteError> column_optional_int64(int index) const;
  std::expected<std::optional<double>, SqliteError> column_optional_double(int index) const;
  std::expected<std::optional<std::string>, SqliteError> column_optional_text(int index) const;
  std::expected<std::optional<Blob>, SqliteError> column_optional_blob(int index) const;

  // Reads one column as T (see Readable).
  template <Readable T>
  std::expected<T, SqliteError> column(int index) const;
  // Reads columns 0..N-1 of the current row.
  template <Readable... Ts>
  requires(sizeof...(Ts) > 0) std::expected<Row<Ts...>, SqliteError> row()
  const;

  // The SQL text the statement was prepared from.
  std::string sql() const;

 private:
  friend class Database;
  friend class Transaction;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}

  std::expected<void, SqliteError> bind_null(int index);
  std::expected<void, SqliteError> bind_int64(int index, std::int64_t value);
  std::expected<void, SqliteError> bind_double(int index, double value);
  std::expected<void, SqliteError> bind_text(int index, std::string_view value);
  std::expected<void, SqliteError> bind_blob(int index, std::span<const std::uint8_t> value);
  std::expected<int, SqliteError> parameter_index(std::string_view name) const;
  SqliteError bind_error(int index, std::string_view cause) const;
  SqliteError column_error(int index, std::string_view wanted) const;
  SqliteError range_error(int index, std::int64_t value, std::string_view wanted) const;
  bool column_in_range(int index) const;

  template <class T, std::size_t... Is>
  std::expected<T, SqliteError> row_impl(std::index_sequence<Is...>) const;

  sqlite3_stmt* stmt_ = nullptr;
};

// A statement lent by a connection's cache (Database::cached). When the handle goes, the
// statement is reset and its bindings cleared (also after a failed step, so that it holds no
// lock and no stale value), and it goes back to the cache; once the connection is closed it is
// finalised instead. Used under the same one-thread-at-a-time rule as its connection.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&& other) noexcept;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() { return *stmt_; }
  Statement* operator->() { return &*stmt_; }

  // Binds the parameters 1..N and runs the statement to its end, ignoring any rows.
  template <Bindable... Ps>
  std::expected<void, SqliteError> execute(const Ps&... params);

 private:
  friend class Database;
  CachedStatement(std::shared_ptr<detail::StatementCache> cache, std::string sql, Statement stmt);
  void give_back();

  std::shared_ptr<detail::StatementCache> cache_;
  std::string sql_;
  std::optional<Statement> stmt_;
};

// ---- templates ----

template <Bindable... Ps>
std::expected<void, SqliteError> CachedStatement::execute(const Ps&... params) {
  stmt_->reset();
  if (auto bound = stmt_->bind_all(params...); !bound) return std::unexpected(bound.error());
  for (;;) {
    auto step = stmt_->step();
    if (!step) return std::unexpected(std::move(step.error()));
    if (*step == Step::kDone) return {};
  }
}

template <Bindable T>
std::expected<void, SqliteError> Statement::bind(int index, const T& value) {
  if constexpr (std::same_as<T, Null> || std::same_as<T, std::nullptr_t> ||
                std::same_as<T, std::nullopt_t>) {
    return bind_null(index);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  } else if constexpr (std::same_as<T, bool>) {
    return bind_int64(index, value ? 1 : 0);
  } else if constexpr (detail::Integer<T>) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(
            bind_error(index, "unsigned value does not fit in a signed 64-bit integer"));
      }
    }
    return bind_int64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::floating_point<T>) {
    return bind_double(index, static_cast<double>(value));
  } else if constexpr (std::same_as<T, BlobView>) {
    return bind_blob(index, value.bytes);
  } else if constexpr (detail::ByteRange<T>) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(std::ranges::data(value));
    return bind_blob(index, std::span<const std::uint8_t>(data, std::ranges::size(value)));
  } else {
    if constexpr (std::is_pointer_v<T>) {
      if (value == nullptr) return bind_null(index);
    }
    return bind_text(index, std::string_view(value));
  }
}

template <Bindable T>
std::expected<void, SqliteError> Statement::bind(std::string_view name, const T& value) {
  auto index = parameter_index(name);
  if (!index) return std::unexpected(std::move(index.error()));
  return bind(*index, value);
}

template <Bindable... Ts>
std::expected<void, SqliteError> Statement::bind_all(const Ts&... values) {
  if (parameter_count() != static_cast<int>(sizeof...(Ts))) {
    return std::unexpected(
        bind_error(0, "the statement takes " + std::to_string(parameter_count()) +
                          " parameters but " + std::to_string(sizeof...(Ts)) + " were given"));
  }
  std::expected<void, SqliteError> result;
  int index = 0;
  // Stops at the first failure: && short-circuits the fold.
  (void)((++index, result = bind(index, values), result.has_value()) && ...);
  return result;
}

template <Readable T>
std::expected<T, SqliteError> Statement::column(int index) const {
  if constexpr (detail::IsOptional<T>::value) {
    if (column_in_range(index) && column_type(index) == ColumnType::kNull) return T{};
    auto value = column<typename T::value_type>(index);
    if (!value) return std::unexpected(std::move(value.error()));
    return T{std::move(*value)};
  } else if constexpr (std::same_as<T, std::int64_t>) {
    return column_int64(index);
  } else if constexpr (std::same_as<T, bool>) {
    auto value = column_int64(index);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value != 0 && *value != 1) return std::unexpected(range_error(index, *value, "a boolean"));
    return *value == 1;
  } else if constexpr (detail::Integer<T>) {
    auto value = column_int64(index);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!std::in_range<T>(*value)) return std::unexpected(range_error(index, *value, "the type"));
    return static_cast<T>(*value);
  } else if constexpr (std::same_as<T, double>) {
    return column_double(index);
  } else if constexpr (std::same_as<T, std::string>) {
    return column_text(index);
  } else {
    return column_blob(index);
  }
}

template <class T, std::size_t... Is>
std::expected<T, SqliteError> Statement::row_impl(std::index_sequence<Is...>) const {
  using Tuple = T;
  std::optional<SqliteError> error;
  auto read = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    using C = std::tuple_element_t<I, Tuple>;
    if (error) return C{};
    auto value = column<C>(static_cast<int>(I));
    if (!value) {
      error = std::move(value.error());
      return C{};
    }
    return std::move(*value);
  };
  // Braced initialisation evaluates the columns in order.
  Tuple row{read(std::integral_constant<std::size_t, Is>{})...};
  if (error) return std::unexpected(std::move(*error));
  return row;
}

template <Readable... Ts>
requires(sizeof...(Ts) > 0) std::expected<Row<Ts...>, SqliteError> Statement::row()
const {
  if constexpr (sizeof...(Ts) == 1) {
    return column<Ts...>(0);
  } else {
    return row_impl<std::tuple<Ts...>>(std::index_sequence_for<Ts...>{});
  }
}

}  // namespace base::sqlite
