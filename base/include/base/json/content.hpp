// A buffered value: what the readers of tagged and untagged enumerations take in before they
// know which variant to read. Unlike a parsed Value it keeps each object's keys in input order and
// keeps a repeated key as often as it occurs, so that reading a record from it still finds
// duplicate keys.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/value.hpp"

namespace base::json {

class Content;

struct ContentMember;

class Content {
 public:
  using Items = std::vector<Content>;
  using Members = std::vector<ContentMember>;

  Content() = default;
  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::uint64_t* as_u64() const { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* as_neg() const { return std::get_if<std::int64_t>(&data_); }
  const double* as_double() const { return std::get_if<double>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Items* as_array() const { return std::get_if<Items>(&data_); }
  const Members* as_object() const { return std::get_if<Members>(&data_); }

  // Converts to a parsed value (objects sorted, later repeats win).
  Value to_value() const;
  static Content from_value(const Value& v);

  // Reads one value from JSON text at the reader's position (depth limited).
  static bool read(Reader& r, Content& out);

 private:
  friend class ValueBuilder;
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Items,
               Members>
      data_;
};

struct ContentMember {
  std::string key;
  Content value;
};

}  // namespace base::json
