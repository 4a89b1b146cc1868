#include "mxc/types/event.hpp"

namespace mxc {

std::optional<std::string_view> Event::str(std::string_view key) const {
  if (auto* v = json_.find(key); v && v->as_string()) return *v->as_string();
  return std::nullopt;
}

std::optional<std::uint64_t> Event::origin_server_ts() const {
  if (auto* v = json_.find("origin_server_ts"); v && v->as_u64()) return *v->as_u64();
  return std::nullopt;
}

const base::json::Value& Event::content() const {
  static const base::json::Value kEmpty = base::json::Value::empty_object();
  if (auto* v = json_.find("content"); v && v->is_object()) return *v;
  return kEmpty;
}

std::optional<std::string_view> Event::content_str(std::string_view key) const {
  if (auto* v = content().find(key); v && v->as_string()) return *v->as_string();
  return std::nullopt;
}

}  // namespace mxc
