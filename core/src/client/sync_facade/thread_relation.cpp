/*
 * Searches raw event JSON for a thread root, where a missing or wrongly typed member ends the
 * lookup with none instead of an error. The event's own content is tried before its replacement
 * content.
 */
#include "client/sync_facade/thread_relation.hpp"

namespace matrix_core::sync_detail {
namespace {

std::optional<std::string> thread_root_of(const base::json::Value* content) {
  if (!content || !content->is_object()) return std::nullopt;
  const auto* relates = content->find("m.relates_to");
  if (!relates || !relates->is_object()) return std::nullopt;
  const auto* rel_type = relates->find("rel_type");
  const auto* root = relates->find("event_id");
  if (!rel_type || !rel_type->as_string() || *rel_type->as_string() != "m.thread") {
    return std::nullopt;
  }
  if (!root || !root->as_string() || root->as_string()->empty()) return std::nullopt;
  return *root->as_string();
}

}  // namespace

std::optional<std::string> thread_root_of_event(const base::json::Value& event) {
  const auto* content = event.find("content");
  if (auto root = thread_root_of(content)) return root;
  // An edit's outer relation is m.replace, so its thread can only be named inside the new content.
  if (content && content->is_object()) return thread_root_of(content->find("m.new_content"));
  return std::nullopt;
}

}  // namespace matrix_core::sync_detail
