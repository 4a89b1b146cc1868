// The content of an outgoing "m.room.message": text with mentions, formatted body, markdown
// marker, file, task and meeting references, attachment references, replies and forks; images,
// files and videos; their thread variants; the custom keys an edit carries into its new content;
// and the thread topic event. Every builder checks the request and builds a JSON object (members
// in key byte order) or fails with InvalidArgument (a fault of the request) or Other (a content of
// the wrong shape). Raw content is the object's compact JSON text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/message_content/requests.hpp"

namespace matrix_core::message_content {

using base::json::Value;

// Integers that Matrix carries exactly: below 2^53.
inline constexpr std::uint64_t kJsonSafeIntegerLimit = 9007199254740992ULL;

std::expected<Value, CoreError> build_room_message_content(const TextMessageContentDto& request);
std::expected<std::string, CoreError> build_timeline_message_content(
    const TextMessageContentDto& request);
std::expected<std::string, CoreError> build_thread_timeline_message_content(
    std::string_view thread_root_event_id, const TextMessageContentDto& request);
std::expected<std::string, CoreError> raw_room_message_content(Value content);

std::expected<Value, CoreError> build_image_message_content(const ImageMessageContentDto& request,
                                                            std::string_view mxc_uri);
std::expected<Value, CoreError> build_file_message_content_with_thumbnail(
    const FileMessageContentDto& request, std::string_view mxc_uri,
    std::optional<std::string_view> thumbnail_mxc_uri);
std::expected<std::string, CoreError> build_timeline_image_message_content(Value content);
std::expected<std::string, CoreError> build_timeline_file_message_content(Value content);
std::expected<std::string, CoreError> build_thread_timeline_image_message_content(
    std::string_view thread_root_event_id, Value content);
std::expected<std::string, CoreError> build_thread_timeline_file_message_content(
    std::string_view thread_root_event_id, Value content);

// Copies the custom keys of `new_content` into the replacement's "m.new_content".
std::expected<void, CoreError> preserve_edit_new_content_fields(Value& replacement,
                                                                const Value& new_content);

// Shared with the answer and forward builders.
std::expected<std::string, CoreError> validated_event_id(std::string_view value,
                                                         std::string_view label);
std::expected<Value*, CoreError> relates_to_object(Value& content);
std::expected<void, CoreError> apply_reply_relation(Value& content, std::string_view event_id);
std::expected<void, CoreError> apply_fork_relation(Value& content, std::string_view event_id);
std::expected<void, CoreError> apply_thread_relation(Value& content,
                                                     std::string_view thread_root_event_id,
                                                     bool is_falling_back);
std::expected<std::uint64_t, CoreError> checked_uint(std::uint64_t value, std::string_view label);

// Pixel size read from an image's header, when its format is known.
struct ImageSize {
  std::uint64_t width = 0, height = 0;
};
std::optional<ImageSize> image_size_from_header(std::span<const std::uint8_t> bytes);

// The thread topic event's content.
inline constexpr std::size_t kThreadTopicMaxChars = 120;
std::expected<std::string, CoreError> normalize_thread_topic(std::string_view topic);
std::expected<Value, CoreError> build_thread_topic_content(std::string_view thread_root_event_id,
                                                           std::string_view topic);

}  // namespace matrix_core::message_content
