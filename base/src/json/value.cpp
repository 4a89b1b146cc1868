#include "base/json/value.hpp"

#include <algorithm>
#include <cstring>

#include "base/json/write.hpp"

namespace base::json {
namespace {

// The most members an object is searched one by one for a key.
constexpr std::size_t kScanMembers = 8;

void sort_members(Object& members) {
  // Stable, so that of repeated keys the later one ends up last and wins.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  auto out = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    auto next = it + 1;
    if (next != members.end() && next->key == it->key) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  members.erase(out, members.end());
}

bool sorted_unique(const Object& members) {
  for (std::size_t k = 1; k < members.size(); ++k) {
    if (!(members[k - 1].key < members[k].key)) return false;
  }
  return true;
}

}  // namespace

Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value::Value(std::int64_t v) {
  if (v >= 0) {
    data_ = static_cast<std::uint64_t>(v);
  } else {
    data_ = v;
  }
}

Value::Value(Object v) {
  if (!sorted_unique(v)) sort_members(v);
  data_ = std::move(v);
}

Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Object o;
  o.reserve(members.size());
  for (const auto& [k, v] : members) o.push_back(Member{std::string(k), v});
  return Value(std::move(o));
}

std::optional<std::int64_t> Value::as_i64() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) {
    if (*u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*u);
    return std::nullopt;
  }
  if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  if (auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  if (auto* f = std::get_if<double>(&data_)) return *f;
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  const Object* o = as_object();
  if (!o) return nullptr;
  if (o->size() <= kScanMembers) {
    // Few members: one look at each key's length rules out nearly all of them, where a binary
    // search would compare the bytes of several.
    for (const Member& m : *o) {
      if (m.key.size() == key.size() &&
          (key.empty() || std::memcmp(m.key.data(), key.data(), key.size()) == 0)) {
        return &m.value;
      }
    }
    return nullptr;
  }
  auto it = std::lower_bound(o->begin(), o->end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it == o->end() || it->key != key) return nullptr;
  return &it->value;
}

Value& Value::set(std::string_view key, Value v) {
  if (is_null()) data_ = Object{};
  Object& o = std::get<Object>(data_);
  auto it = std::lower_bound(o.begin(), o.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it != o.end() && it->key == key) {
    it->value = std::move(v);
  } else {
    it = o.insert(it, Member{std::string(key), std::move(v)});
  }
  return it->value;
}

bool Value::erase(std::string_view key) {
  Object* o = std::get_if<Object>(&data_);
  if (!o) return false;
  auto it = std::lower_bound(o->begin(), o->end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it == o->end() || it->key != key) return false;
  o->erase(it);
  return true;
}

void Value::push_back(Value v) {
  if (is_null()) data_ = Array{};
  std::get<Array>(data_).push_back(std::move(v));
}

std::string Value::to_string() const {
  std::string out;
  write_value(out, *this);
  return out;
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

}  // namespace base::json
