// Forwarding messages: the content forwarded (the latest edit by the original sender), cleaned of
// relations, mentions and private custom keys and of a reply fallback; the items of a bundle, the
// bundle message itself (at most 48 KiB of compact JSON), the raw content for each target, and a
// bundle read back from a received message.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::message_forwarding {

using base::json::Value;

inline constexpr std::size_t kForwardBundleMaxBytes = 49152;

std::expected<Value, CoreError> latest_message_content(const Value& source_event,
                                                       std::span<const Value> edits);
std::expected<Value, CoreError> sanitize_forward_content(Value content, bool was_reply);
ForwardBundleItem bundle_item(const Value& event, std::optional<std::string> sender_display_name,
                              std::optional<std::string> sender_avatar_url, Value content);
std::expected<Value, CoreError> build_bundle_content(std::string_view title,
                                                     std::vector<ForwardBundleItem> items);
std::expected<std::string, CoreError> build_forward_target_content(
    const Value& content, const std::optional<std::string>& thread_root_event_id);
std::optional<ForwardBundle> forward_bundle_from_content(const Value& content);

}  // namespace matrix_core::message_forwarding
