// A parsed JSON value: what IPC command arguments and account-data contents arrive as, and what a
// JSON-value field of a record holds. Numbers stay unsigned 64-bit, negative 64-bit or double as
// they were read; each object holds its keys once, in ascending order of their UTF-8 bytes (a key
// given twice keeps its later value).
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/error.hpp"

namespace base::json {

class Value;

// One entry of an object.
struct Member;

using Array = std::vector<Value>;
using Object = std::vector<Member>;  // sorted by key bytes, keys unique

enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

class Value {
 public:
  Value();  // null
  Value(std::nullptr_t);
  Value(bool v);
  Value(std::uint64_t v);
  // A non-negative signed integer is held as unsigned, as the reader would hold it.
  Value(std::int64_t v);
  Value(int v);
  Value(unsigned v);
  Value(double v);
  Value(std::string v);
  Value(std::string_view v);
  Value(const char* v);
  Value(Array v);
  // Sorts the members and keeps the later of repeated keys.
  explicit Value(Object v);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value array(std::initializer_list<Value> items);
  static Value object(std::initializer_list<std::pair<std::string_view, Value>> members);
  static Value empty_object();

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() >= Kind::U64 && kind() <= Kind::F64; }
  bool is_u64() const { return kind() == Kind::U64; }
  bool is_i64() const { return kind() == Kind::I64; }
  bool is_f64() const { return kind() == Kind::F64; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  // The number as u64 when it is a non-negative integer.
  const std::uint64_t* as_u64() const { return std::get_if<std::uint64_t>(&data_); }
  // The number as i64 when it is an integer that fits (negative ones are always held so).
  std::optional<std::int64_t> as_i64() const;
  // Any number as a double.
  std::optional<double> as_f64() const;
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }

  // The member's value; nullptr when this is not an object or has no such key.
  const Value* find(std::string_view key) const;
  // Sets a member, keeping the order; turns a null into an empty object first. Returns the slot.
  Value& set(std::string_view key, Value v);
  // Removes a member; false when there was none.
  bool erase(std::string_view key);
  // Appends to an array; turns a null into an empty array first.
  void push_back(Value v);

  // The compact JSON text of the value (objects in key byte order).
  std::string to_string() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class ValueBuilder;
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// Defined here, where Member is complete, as the variant of Value needs it. Each alternative is
// made by its index, not through the variant's converting constructor, which every file calling
// these would otherwise instantiate. Copying, moving and destroying are in value.cpp, compiled once.
inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool v) : data_(std::in_place_index<1>, v) {}
inline Value::Value(std::uint64_t v) : data_(std::in_place_index<2>, v) {}
inline Value::Value(int v) : Value(static_cast<std::int64_t>(v)) {}
inline Value::Value(unsigned v) : data_(std::in_place_index<2>, std::uint64_t{v}) {}
inline Value::Value(double v) : data_(std::in_place_index<4>, v) {}
inline Value::Value(std::string v) : data_(std::in_place_index<5>, std::move(v)) {}
inline Value::Value(std::string_view v) : data_(std::in_place_index<5>, v) {}
inline Value::Value(const char* v) : data_(std::in_place_index<5>, v) {}
inline Value::Value(Array v) : data_(std::in_place_index<6>, std::move(v)) {}
inline Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }
inline Value Value::empty_object() { return Value(Object{}); }

// Settings of the readers of JSON text.
struct ReadOptions {
  // How many arrays and objects may stand on one path; one more fails with
  // "recursion limit exceeded".
  int max_depth = 128;
  // The most `max_depth` can be: a larger setting reads as this one, so that the readers of
  // nested records and enumerations, which recurse, and the values read (whose copies, writers and
  // destructors recurse too) stay well within a thread's stack.
  static constexpr int depth_cap = 1024;
};

// Parses one JSON text into a value; the error carries the position.
std::expected<Value, Error> parse(std::string_view text, ReadOptions options = {});

}  // namespace base::json
