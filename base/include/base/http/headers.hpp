#pragma once
// HTTP header fields in the order they were given: names compare case-insensitively, repeated
// fields are kept (Set-Cookie, Link, ...).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::http {

class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(std::initializer_list<Entry> entries) : entries_(entries) {}

  // Appends a field, keeping any of the same name.
  void add(std::string name, std::string value);
  // Replaces every field of this name with one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  void clear() { entries_.clear(); }

  // The first field of this name.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Appends to the value of the last field (an obsolete folded continuation line).
  void append_to_last(std::string_view text);

 private:
  std::vector<Entry> entries_;
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace base::http
