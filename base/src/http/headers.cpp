/*
 * Keeps header fields as a list in insertion order, where a name may occur more than once and is
 * matched without regard to ASCII case.
 */
#include "base/http/headers.hpp"

#include <algorithm>

namespace base::http {

bool iequals(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  // The sizes are compared first because std::equal reads as many bytes from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

void Headers::add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
  // Drops every field of that name, and must run before the name is moved from.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return iequals(e.first, name); });
}

// The first match wins. The view points into the stored entry, so do not keep it across a change
// to the list.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (iequals(e.first, name)) return e.second;
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const Entry& e : entries_) {
    if (iequals(e.first, name)) values.push_back(e.second);
  }
  return values;
}

// Extends the newest field: "a" followed by "b" becomes "a b".
void Headers::append_to_last(std::string_view text) {
  if (entries_.empty()) return;
  std::string& value = entries_.back().second;
  if (!value.empty()) value += ' ';
  value += text;
}

}  // namespace base::http
