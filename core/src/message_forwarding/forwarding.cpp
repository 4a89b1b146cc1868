/*
 * Turns a Matrix event into content that can be sent again elsewhere, either alone or inside a
 * bundle. The newest matching edit, or else the original content, is stripped of relations,
 * mentions, private keys and reply quotes. Cleaned contents can then be wrapped as items and
 * packed into one text message carrying the bundle, whose serialized size is limited. The last
 * step adds a thread relation if asked and produces the raw string, while a reader recovers a
 * bundle from received content. Failures on the sending path come back as CoreError values; the
 * reader gives an empty optional instead.
 */
#include "matrix_core/message_forwarding/forwarding.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text/text.hpp"
#include "matrix_core/message_content/room_message.hpp"
#include "matrix_core/message_forwarding/forward_bundle_value.hpp"

namespace matrix_core::message_forwarding {

namespace {

CoreError invalid(std::string text) {
  return CoreError::invalid_argument(std::move(text));
}

// A missing timestamp, or one that does not read as a signed 64-bit integer, counts as 0, so such
// an edit loses to one with a positive time.
std::int64_t event_ts(const Value& event) {
  const Value* ts = event.find("origin_server_ts");
  if (!ts) return 0;
  auto v = ts->as_i64();
  return v ? *v : 0;
}

// Null covers both an absent key and a value that is not a string, so callers need one check.
const base::json::String* string_member(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}

bool is_forwarded_msgtype(std::string_view t) {
  return t == "m.text" || t == "m.notice" || t == "m.emote" || t == "m.image" || t == "m.file";
}

// A reply names its target in the relation, whether or not it is a thread's fallback reply.
bool names_reply_target(const Value* content) {
  if (!content) return false;
  const Value* relates = content->find("m.relates_to");
  return relates && relates->is_object() && relates->find("m.in_reply_to");
}

// The quote of a reply's plain body: everything up to the first blank line of a body that starts
// with ">".
std::string_view strip_body_quote(std::string_view body) {
  // For example "> hi\n\nok" has its blank line at index 4 and yields "ok" from index 6. With no
  // blank line the body stays whole, since there is no telling where a quote would end.
  if (!body.starts_with('>')) return body;
  std::size_t blank = body.find("\n\n");
  if (blank == std::string_view::npos) return body;
  return body.substr(blank + 2);
}

// Cuts through the first closing tag and trims what follows. Unless both tags are found, the input
// is returned untouched, leading whitespace included.
std::string_view strip_html_quote(std::string_view html) {
  constexpr std::string_view kOpen = "<mx-reply>";
  constexpr std::string_view kClose = "</mx-reply>";
  std::string_view lead = base::text::trim_start(html);
  if (!lead.starts_with(kOpen)) return html;
  std::size_t end = lead.find(kClose);
  if (end == std::string_view::npos) return html;
  return base::text::trim_start(lead.substr(end + kClose.size()));
}

}  // namespace

std::expected<Value, CoreError> latest_message_content(const Value& source_event,
                                                       std::span<const Value> edits) {
  const auto* sender = string_member(source_event, "sender");
  const Value* best = nullptr;
  std::int64_t best_ts = 0;
  for (const Value& edit : edits) {
    const auto* edit_sender = string_member(edit, "sender");
    // Only the source's own sender can edit it. When the source has no string sender, only edits
    // that also lack one are accepted.
    if (sender ? (!edit_sender || *edit_sender != *sender) : edit_sender != nullptr) continue;
    const Value* content = edit.find("content");
    if (!content || !content->is_object()) continue;
    const Value* rel = content->find("m.relates_to");
    if (!rel || !rel->is_object()) continue;
    const auto* rel_type = string_member(*rel, "rel_type");
    if (!rel_type || *rel_type != "m.replace") continue;
    const Value* new_content = content->find("m.new_content");
    if (!new_content) continue;
    std::int64_t ts = event_ts(edit);
    // On equal times the later entry in the span wins: times 5, 9, 9 select the third. Testing
    // best first lets even a negative timestamp be chosen when nothing has been picked yet.
    if (!best || ts >= best_ts) {
      best = new_content;
      best_ts = ts;
    }
  }
  const Value* original = source_event.find("content");
  Value content;
  if (best) {
    content = *best;
  } else {
    if (!original) return std::unexpected(invalid("forward source event has no content"));
    content = *original;
  }
  // The reply flag comes from the original content even when an edit was chosen, because the
  // relation is looked for there and not in the replacement. An event without content but with an
  // edit gives false.
  return sanitize_forward_content(std::move(content), names_reply_target(original));
}

std::expected<Value, CoreError> sanitize_forward_content(Value content, bool was_reply) {
  const base::json::Object* obj = content.as_object();
  if (!obj) return std::unexpected(invalid("forward source content is not an object"));
  const auto* msgtype = string_member(content, "msgtype");
  bool accepted = msgtype && is_forwarded_msgtype(*msgtype);
  // Content holding a bundle passes whatever its msgtype, even with none, so a received bundle can
  // be forwarded again.
  if (!accepted && !content.find("tamsi.forward_bundle")) {
    return std::unexpected(invalid(fmt::format("unsupported message type for forwarding: {}",
                                               msgtype ? msgtype->str() : std::string())));
  }
  content.erase("m.relates_to");
  content.erase("m.mentions");
  content.erase("m.new_content");
  // Keys are gathered first and erased afterwards, because erasing members during the loop would
  // disturb the object being iterated.
  std::vector<std::string> private_keys;
  for (const auto& member : *content.as_object()) {
    if (member.key.starts_with("tamsi.") && member.key != "tamsi.markdown" &&
        member.key != "tamsi.forward_bundle") {
      private_keys.push_back(member.key);
    }
  }
  for (const auto& key : private_keys) content.erase(key);
  if (was_reply) {
    if (const auto* body = string_member(content, "body")) {
      // The stripped view points into the body still held by content, so it is copied to its own
      // string before set replaces that body.
      std::string shown(strip_body_quote(*body));
      content.set("body", Value(std::move(shown)));
    }
    if (const auto* html = string_member(content, "formatted_body")) {
      std::string shown(strip_html_quote(*html));
      content.set("formatted_body", Value(std::move(shown)));
    }
  }
  return content;
}

// Flattens an event into a bundle entry. The content is stored as passed, with no filtering here,
// and a missing sender becomes an empty string.
ForwardBundleItem bundle_item(const Value& event, std::optional<std::string> sender_display_name,
                              std::optional<std::string> sender_avatar_url, Value content) {
  ForwardBundleItem item;
  const auto* sender = string_member(event, "sender");
  item.sender = sender ? sender->str() : std::string();
  item.sender_display_name = std::move(sender_display_name);
  item.sender_avatar_url = std::move(sender_avatar_url);
  item.origin_server_ts = event_ts(event);
  item.content = std::move(content);
  return item;
}

std::expected<Value, CoreError> build_bundle_content(std::string_view title,
                                                     std::vector<ForwardBundleItem> items) {
  if (items.empty()) return std::unexpected(invalid("select at least one message to forward"));
  ForwardBundle bundle{1, std::string(title), std::move(items)};
  Value content = Value::empty_object();
  content.set("msgtype", Value("m.text"));
  content.set("body", Value(fmt::format("[Forwarded messages] {}", title)));
  content.set(kForwardBundleKey, forward_bundle_to_value(bundle));
  // The limit applies to the whole serialized content, including the title, which is present both
  // in the body and in the bundle. A size exactly at the limit is accepted.
  std::size_t bytes = content.to_string().size();
  if (bytes > kForwardBundleMaxBytes) {
    return std::unexpected(invalid(
        fmt::format("forward bundle is too large ({} bytes); select fewer messages", bytes)));
  }
  return content;
}

std::expected<std::string, CoreError> build_forward_target_content(
    const Value& content, const std::optional<std::string>& thread_root_event_id) {
  // Working on a copy leaves the caller's content without this target's thread relation, so the
  // same content can serve several targets.
  Value copy = content;
  if (thread_root_event_id) {
    if (auto r = message_content::apply_thread_relation(copy, *thread_root_event_id, true); !r) {
      return std::unexpected(r.error());
    }
  }
  return message_content::raw_room_message_content(std::move(copy));
}

// An absent bundle and one that fails to decode both give nullopt, so the caller cannot tell them
// apart.
std::optional<ForwardBundle> forward_bundle_from_content(const Value& content) {
  const Value* bundle = content.find(kForwardBundleKey);
  if (!bundle) return std::nullopt;
  auto read = base::json::from_value<ForwardBundle>(*bundle);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace matrix_core::message_forwarding
