/*
 * Builds and serialises the JSON contents of room messages: text, images, files, videos and thread
 * topics. The build functions validate a request and return a Value, on which relation helpers
 * then work in place, sharing the single m.relates_to object so that a thread relation can sit
 * beside a reply. Serialising comes last, through raw_room_message_content, because relations can
 * only be added while the content is still a Value. Media builders take the mxc URI as an
 * argument, so the upload has to be finished before they are called. Failures come back as
 * CoreError values.
 */
#include "matrix_core/message_content/room_message.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/text/text.hpp"
#include "base/url/url.hpp"
#include "matrix_core/message_content/meeting_url.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::message_content {

namespace {

CoreError invalid(std::string text) {
  return CoreError::invalid_argument(std::move(text));
}

// Returns nullopt both when there is nobody to mention and when an id is bad, so the caller must
// look at status to tell the two apart. Status is written only on failure and has to start out as
// success.
std::optional<Value> mentions_object(const MessageMentionsDto& mentions,
                                     std::expected<void, CoreError>& status) {
  std::vector<std::string> ids;
  for (const auto& id : mentions.user_ids) {
    auto parsed = mxc::UserId::parse(id);
    if (!parsed) {
      status =
          std::unexpected(invalid(fmt::format("mention user id: {}", mxc::text(parsed.error()))));
      return std::nullopt;
    }
    // Drops repeats while keeping the order of first appearance: a, b, a becomes a, b. The
    // comparison is on the exact text.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  // Without ids or a room mention no object is made, so m.mentions is left out of the message
  // instead of being sent empty.
  if (ids.empty() && !mentions.room) return std::nullopt;
  Value out = Value::empty_object();
  if (!ids.empty()) {
    Value list = Value::array({});
    for (auto& id : ids) list.push_back(Value(std::move(id)));
    out.set("user_ids", std::move(list));
  }
  if (mentions.room) out.set("room", Value(true));
  return out;
}

// Absent and blank values both leave the key out, so an object never carries an empty optional
// string from here.
void set_trimmed_if_given(Value& obj, std::string_view key, const std::optional<std::string>& v) {
  if (!v) return;
  auto t = base::text::trim(*v);
  if (!t.empty()) obj.set(key, Value(t));
}

std::expected<Value, CoreError> file_reference_object(const FileReferenceDto& ref) {
  auto path = base::text::trim(ref.path);
  if (path.empty()) return std::unexpected(invalid("file reference path is required"));
  Value out = Value::empty_object();
  out.set("path", Value(path));
  set_trimmed_if_given(out, "workspaceId", ref.workspace_id);
  set_trimmed_if_given(out, "workspaceName", ref.workspace_name);
  set_trimmed_if_given(out, "executionEnvironmentId", ref.execution_environment_id);
  set_trimmed_if_given(out, "conversationId", ref.conversation_id);
  out.set("kind", Value(ref.kind == FileReferenceKind::Directory ? "directory" : "file"));
  return out;
}

// The slug is mandatory, while a blank title is replaced by the slug, so the title key always has
// text: slug "fix-1" with title "  " gives title "fix-1".
std::expected<Value, CoreError> task_reference_object(const TaskReferenceDto& ref) {
  auto slug = base::text::trim(ref.slug);
  if (slug.empty()) return std::unexpected(invalid("task reference slug is required"));
  auto title = base::text::trim(ref.title);
  Value out = Value::empty_object();
  out.set("slug", Value(slug));
  out.set("title", Value(title.empty() ? slug : title));
  set_trimmed_if_given(out, "status", ref.status);
  set_trimmed_if_given(out, "sourceType", ref.source_type);
  return out;
}

std::expected<Value, CoreError> meeting_object(const MeetingInviteDto& meeting) {
  if (meeting.version != 1)
    return std::unexpected(invalid("unsupported meeting invitation version"));
  auto url = base::url::Url::parse(meeting.join_url);
  if (!url) {
    return std::unexpected(invalid(fmt::format("meeting join URL: {}", url.error().message())));
  }
  // The link must parse and also fit the given code, which ties the two fields together before
  // both are stored. The original join_url text is stored, not a re-serialised form of the parsed
  // one.
  if (!is_meeting_join_url(*url, meeting.code)) {
    return std::unexpected(invalid("unsupported meeting join URL"));
  }
  Value out = Value::empty_object();
  out.set("version", Value(std::uint64_t{1}));
  out.set("code", Value(meeting.code));
  out.set("join_url", Value(meeting.join_url));
  return out;
}

// Adds one {"event_id": ...} entry under the given key and leaves the other entries of
// m.relates_to alone. The id is not checked here, so callers validate it first.
std::expected<void, CoreError> set_id_relation(Value& content, std::string_view key,
                                               std::string_view event_id) {
  auto rel = relates_to_object(content);
  if (!rel) return std::unexpected(rel.error());
  Value target = Value::empty_object();
  target.set("event_id", Value(event_id));
  (*rel)->set(key, std::move(target));
  return {};
}

// Shared entry check for images and files. On success it gives the trimmed filename already
// wrapped as a Value, ready to be stored under both body and filename. The label only shapes the
// error text, for example "image bytes are required".
std::expected<Value, CoreError> media_checked(std::string_view filename_raw, bool empty_bytes,
                                              std::string_view bytes_label) {
  auto filename = base::text::trim(filename_raw);
  if (filename.empty()) return std::unexpected(invalid("filename is required"));
  if (empty_bytes) return std::unexpected(invalid(fmt::format("{} are required", bytes_label)));
  return Value(filename);
}

// Media requests are built without a reply target in this code, so the thread relation is marked
// as falling back.
std::expected<std::string, CoreError> thread_raw(std::string_view root, Value content) {
  if (auto r = apply_thread_relation(content, root, true); !r) return std::unexpected(r.error());
  return raw_room_message_content(std::move(content));
}

}  // namespace

// Trims before parsing and returns the trimmed text. Callers should store this result rather than
// their own input, which may still have whitespace around it. The label distinguishes "is
// required" from "is invalid" errors for several kinds of id.
std::expected<std::string, CoreError> validated_event_id(std::string_view value,
                                                         std::string_view label) {
  auto id = base::text::trim(value);
  if (id.empty()) return std::unexpected(invalid(fmt::format("{} is required", label)));
  if (!mxc::EventId::parse(id))
    return std::unexpected(invalid(fmt::format("{} is invalid", label)));
  return std::string(id);
}

// Gives access to m.relates_to, creating it when absent, so that several relations can be merged
// into one object. The pointer refers to a value inside content and must not be used after content
// is moved or destroyed.
std::expected<Value*, CoreError> relates_to_object(Value& content) {
  if (!content.is_object())
    return std::unexpected(CoreError::other("message content is not an object"));
  if (!content.find("m.relates_to")) content.set("m.relates_to", Value::empty_object());
  // Looked up again after the set so that the pointer refers to the stored value. The cast is
  // allowed because content itself is not const.
  Value* rel = const_cast<Value*>(content.find("m.relates_to"));
  if (!rel->is_object()) return std::unexpected(CoreError::other("m.relates_to is not an object"));
  return rel;
}

std::expected<void, CoreError> apply_reply_relation(Value& content, std::string_view event_id) {
  return set_id_relation(content, "m.in_reply_to", event_id);
}

std::expected<void, CoreError> apply_fork_relation(Value& content, std::string_view event_id) {
  return set_id_relation(content, "tamsi.forks_from", event_id);
}

// The root is validated before content is touched, so a bad id leaves the message unchanged.
// Setting single keys keeps an existing m.in_reply_to in place, which is why this can run after
// the reply relation was added.
std::expected<void, CoreError> apply_thread_relation(Value& content,
                                                     std::string_view thread_root_event_id,
                                                     bool is_falling_back) {
  auto root = validated_event_id(thread_root_event_id, "thread root event id");
  if (!root) return std::unexpected(root.error());
  auto rel = relates_to_object(content);
  if (!rel) return std::unexpected(rel.error());
  (*rel)->set("rel_type", Value("m.thread"));
  (*rel)->set("event_id", Value(std::move(*root)));
  (*rel)->set("is_falling_back", Value(is_falling_back));
  return {};
}

std::expected<std::uint64_t, CoreError> checked_uint(std::uint64_t value, std::string_view label) {
  // The limit itself is already refused; the largest accepted value is one below it.
  if (value >= kJsonSafeIntegerLimit)
    return std::unexpected(invalid(fmt::format("{} is too large", label)));
  return value;
}

// Validates and assembles a text message. The content is a local value, so a failure in a later
// part discards everything built so far and the caller never gets a half-filled message. Optional
// parts are added only when given, and relations are set last.
std::expected<Value, CoreError> build_room_message_content(const TextMessageContentDto& request) {
  if (request.msgtype != "m.text") {
    return std::unexpected(invalid(fmt::format("unsupported msgtype: {}", request.msgtype)));
  }
  std::optional<Value> mentions;
  if (request.mentions) {
    std::expected<void, CoreError> status;
    mentions = mentions_object(*request.mentions, status);
    // Must be tested before mentions is used, since an invalid user id also shows up as an empty
    // optional.
    if (!status) return std::unexpected(status.error());
  }
  Value content = Value::empty_object();
  content.set("msgtype", Value("m.text"));
  content.set("body", Value(request.body));
  // An empty formatted body counts as absent, so format and formatted_body are written together or
  // not at all.
  bool has_formatted = request.formatted_body && !request.formatted_body->empty();
  if (has_formatted) {
    content.set("format", Value("org.matrix.custom.html"));
    content.set("formatted_body", Value(*request.formatted_body));
  }
  if (mentions) content.set("m.mentions", std::move(*mentions));
  if (request.file_reference) {
    auto ref = file_reference_object(*request.file_reference);
    if (!ref) return std::unexpected(ref.error());
    content.set("tamsi.file_reference", std::move(*ref));
  }
  if (request.task_reference) {
    auto ref = task_reference_object(*request.task_reference);
    if (!ref) return std::unexpected(ref.error());
    content.set("tamsi.task_reference", std::move(*ref));
  }
  if (request.meeting) {
    auto m = meeting_object(*request.meeting);
    if (!m) return std::unexpected(m.error());
    content.set("tamsi.meeting", std::move(*m));
  }
  if (!request.attachment_references.empty()) {
    Value list = Value::array({});
    for (const auto& a : request.attachment_references) list.push_back(Value(a));
    content.set("tamsi.attachment_references", std::move(list));
  }
  // This test is wider than has_formatted: it also counts a formatted body made only of
  // whitespace. The marker tells that the body is markdown and comes without usable HTML.
  bool blank_formatted = !request.formatted_body || base::text::is_blank(*request.formatted_body);
  if (request.markdown && blank_formatted) {
    content.set("tamsi.markdown", Value::object({{"html", Value(false)}}));
  }
  // A fork takes precedence: when both are given, the reply target is ignored and not even
  // validated.
  if (request.fork_from) {
    auto id = validated_event_id(*request.fork_from, "fork event id");
    if (!id) return std::unexpected(id.error());
    if (auto r = apply_fork_relation(content, *id); !r) return std::unexpected(r.error());
  } else if (request.reply_to) {
    auto id = validated_event_id(request.reply_to->event_id, "reply event id");
    if (!id) return std::unexpected(id.error());
    if (auto r = apply_reply_relation(content, *id); !r) return std::unexpected(r.error());
  }
  return content;
}

std::expected<std::string, CoreError> raw_room_message_content(Value content) {
  return content.to_string();
}

std::expected<std::string, CoreError> build_timeline_message_content(
    const TextMessageContentDto& request) {
  auto content = build_room_message_content(request);
  if (!content) return std::unexpected(content.error());
  return raw_room_message_content(std::move(*content));
}

// Builds the message first and then lays the thread relation over it, so a reply target set by the
// builder stays in the same m.relates_to object.
std::expected<std::string, CoreError> build_thread_timeline_message_content(
    std::string_view thread_root_event_id, const TextMessageContentDto& request) {
  auto content = build_room_message_content(request);
  if (!content) return std::unexpected(content.error());
  bool falling_back = true;
  if (request.reply_to) {
    // A reply to the thread root still counts as the fallback; a reply to another event in the
    // thread is a real one. With root $a, replying to $a gives true and to $b gives false. Both
    // sides are trimmed so that stray whitespace does not change the outcome.
    falling_back =
        base::text::trim(request.reply_to->event_id) == base::text::trim(thread_root_event_id);
  }
  if (auto r = apply_thread_relation(*content, thread_root_event_id, falling_back); !r) {
    return std::unexpected(r.error());
  }
  return raw_room_message_content(std::move(*content));
}

std::expected<Value, CoreError> build_image_message_content(const ImageMessageContentDto& request,
                                                            std::string_view mxc_uri) {
  auto filename = media_checked(request.filename, request.bytes.empty(), "image bytes");
  if (!filename) return std::unexpected(filename.error());
  if (!request.mime_type.starts_with("image/")) {
    return std::unexpected(
        invalid(fmt::format("unsupported image mime type: {}", request.mime_type)));
  }
  std::optional<std::uint64_t> w = request.width, h = request.height;
  // Dimensions read from the bytes win over those in the request, and both are replaced together
  // so they cannot be mixed. A request saying 100x100 with a PNG header of 640x480 yields 640x480.
  // If the header is not understood, the request's values are kept.
  if (auto size = image_size_from_header(request.bytes)) {
    w = size->width;
    h = size->height;
  }
  auto size = checked_uint(request.bytes.size(), "image size");
  if (!size) return std::unexpected(size.error());
  Value info = Value::empty_object();
  info.set("mimetype", Value(request.mime_type));
  info.set("size", Value(*size));
  // Width and height are independent: one that is unknown is simply omitted from info.
  if (w) {
    auto cw = checked_uint(*w, "image width");
    if (!cw) return std::unexpected(cw.error());
    info.set("w", Value(*cw));
  }
  if (h) {
    auto ch = checked_uint(*h, "image height");
    if (!ch) return std::unexpected(ch.error());
    info.set("h", Value(*ch));
  }
  Value content = Value::empty_object();
  content.set("msgtype", Value("m.image"));
  content.set("body", *filename);
  content.set("filename", *filename);
  content.set("url", Value(mxc_uri));
  content.set("info", std::move(info));
  return content;
}

// The mime type alone decides the shape: video/ gives m.video with dimensions, duration and
// thumbnail, and everything else, images included, gives m.file with only type and size.
std::expected<Value, CoreError> build_file_message_content_with_thumbnail(
    const FileMessageContentDto& request, std::string_view mxc_uri,
    std::optional<std::string_view> thumbnail_mxc_uri) {
  auto filename = media_checked(request.filename, request.bytes.empty(), "file bytes");
  if (!filename) return std::unexpected(filename.error());
  bool video = request.mime_type.starts_with("video/");
  Value info = Value::empty_object();
  info.set("mimetype", Value(request.mime_type));
  // An absent number counts as success and writes nothing, so optional fields can be passed
  // without a test at each call.
  auto set_checked = [](Value& obj, std::string_view key, std::optional<std::uint64_t> v,
                        std::string_view label) -> std::expected<void, CoreError> {
    if (!v) return {};
    auto c = checked_uint(*v, label);
    if (!c) return std::unexpected(c.error());
    obj.set(key, Value(*c));
    return {};
  };
  if (video) {
    if (auto r = set_checked(info, "size", request.bytes.size(), "video size"); !r)
      return std::unexpected(r.error());
    if (auto r = set_checked(info, "w", request.video_width, "video width"); !r)
      return std::unexpected(r.error());
    if (auto r = set_checked(info, "h", request.video_height, "video height"); !r)
      return std::unexpected(r.error());
    if (request.video_duration_ms) info.set("duration", Value(*request.video_duration_ms));
    // The thumbnail's details are written only along with its URI; without one they are dropped,
    // even if the request has thumbnail bytes.
    if (thumbnail_mxc_uri) {
      Value thumb = Value::empty_object();
      if (request.thumbnail_mime_type) thumb.set("mimetype", Value(*request.thumbnail_mime_type));
      std::optional<std::uint64_t> tsize;
      // The size comes from the actual bytes, so it stays out when only a URI is available.
      if (request.thumbnail_bytes) tsize = request.thumbnail_bytes->size();
      if (auto r = set_checked(thumb, "size", tsize, "thumbnail size"); !r)
        return std::unexpected(r.error());
      if (auto r = set_checked(thumb, "w", request.thumbnail_width, "thumbnail width"); !r)
        return std::unexpected(r.error());
      if (auto r = set_checked(thumb, "h", request.thumbnail_height, "thumbnail height"); !r)
        return std::unexpected(r.error());
      info.set("thumbnail_url", Value(*thumbnail_mxc_uri));
      info.set("thumbnail_info", std::move(thumb));
    }
  } else {
    if (auto r = set_checked(info, "size", request.bytes.size(), "file size"); !r)
      return std::unexpected(r.error());
  }
  Value content = Value::empty_object();
  content.set("msgtype", Value(video ? "m.video" : "m.file"));
  content.set("body", *filename);
  content.set("filename", *filename);
  content.set("url", Value(mxc_uri));
  content.set("info", std::move(info));
  return content;
}

std::expected<std::string, CoreError> build_timeline_image_message_content(Value content) {
  return raw_room_message_content(std::move(content));
}
std::expected<std::string, CoreError> build_timeline_file_message_content(Value content) {
  return raw_room_message_content(std::move(content));
}
std::expected<std::string, CoreError> build_thread_timeline_image_message_content(
    std::string_view thread_root_event_id, Value content) {
  return thread_raw(thread_root_event_id, std::move(content));
}
std::expected<std::string, CoreError> build_thread_timeline_file_message_content(
    std::string_view thread_root_event_id, Value content) {
  return thread_raw(thread_root_event_id, std::move(content));
}

// Copies selected custom and mention fields from freshly built content into the m.new_content of
// an edit. All three shape checks run before the first write, so a failure leaves the replacement
// as it was.
std::expected<void, CoreError> preserve_edit_new_content_fields(Value& replacement,
                                                                const Value& new_content) {
  if (!replacement.is_object())
    return std::unexpected(CoreError::other("replacement content must be an object"));
  const Value* target = replacement.find("m.new_content");
  if (!target || !target->is_object()) {
    return std::unexpected(CoreError::other("replacement new content is missing"));
  }
  if (!new_content.is_object())
    return std::unexpected(CoreError::other("new message content must be an object"));
  Value& inner = *const_cast<Value*>(target);
  // Only these keys are carried over; a new message field that should survive edits has to be
  // added here too. A key missing from new_content leaves the target's value alone, and one that
  // is present overwrites it. Relations are not in the list.
  for (std::string_view key : {"m.mentions", "tamsi.file_reference", "tamsi.task_reference",
                               "tamsi.attachment_references", "tamsi.markdown", "tamsi.meeting"}) {
    if (const Value* v = new_content.find(key)) inner.set(key, *v);
  }
  return {};
}

// The length is measured after trimming, so surrounding whitespace does not use up the limit, and
// a topic of exactly kThreadTopicMaxChars passes.
std::expected<std::string, CoreError> normalize_thread_topic(std::string_view topic) {
  auto t = base::text::trim(topic);
  if (t.empty()) return std::unexpected(invalid("thread topic is required"));
  if (base::text::scalar_count(t) > kThreadTopicMaxChars) {
    return std::unexpected(
        invalid(fmt::format("thread topic must be at most {} characters", kThreadTopicMaxChars)));
  }
  return std::string(t);
}

// The topic is checked before the root id, so its error comes first when both are bad. The root
// only has to be non-blank and is stored as given.
std::expected<Value, CoreError> build_thread_topic_content(std::string_view thread_root_event_id,
                                                           std::string_view topic) {
  auto t = normalize_thread_topic(topic);
  if (!t) return std::unexpected(t.error());
  if (base::text::is_blank(thread_root_event_id)) {
    return std::unexpected(invalid("thread root event id is required"));
  }
  Value content = Value::empty_object();
  content.set("topic", Value(std::move(*t)));
  // The content is new at this point, so the relation can be set whole instead of being merged
  // through relates_to_object.
  content.set("m.relates_to", Value::object({{"rel_type", Value("m.reference")},
                                             {"event_id", Value(thread_root_event_id)}}));
  return content;
}

}  // namespace matrix_core::message_content
