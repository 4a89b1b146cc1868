/*
 * Sends text, images, files, caller-built content and edits to a room's main timeline or to a
 * thread. The sends share one path: fetch the active client, open the target timeline, take the
 * client lock in a send slot, and queue raw content through that slot. Text is built under the
 * lock, while attachments are uploaded before it is taken. The generation noted at the start is
 * compared once the lock is held, so content prepared for one account is not queued after a switch
 * to another.
 */
#include <utility>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/message_content/room_message.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/event_options.hpp"
#include "mxc/types/event.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"
#include "send_slot.hpp"

namespace matrix_core::client {

namespace message_detail {

// The presence of a thread root alone decides between the two kinds of key; the rest of the path
// makes the same choice by the same test.
store::TimelineKey SendTarget::key() const {
  return thread_root ? store::TimelineKey::thread(room_id, *thread_root)
                     : store::TimelineKey::main(room_id);
}

base::Task<CoreResult<void>> open_timeline(MatrixCore core, SendTarget target) {
  auto open = target.thread_root
                  ? ensure_thread_timeline(std::move(core), target.room_id, *target.thread_root)
                  : ensure_room_timeline(std::move(core), target.room_id);
  co_return co_await std::move(open);
}

// Gathers under the client lock what queue_content needs. On an error return the guard goes with
// this frame and the lock is released; on success it moves into the slot and is held as long as
// the slot lives. The missing_timeline text is only a view, so it must stay valid while this task
// is suspended; the callers here pass string literals.
base::Task<CoreResult<SendSlot>> lock_send_slot(MatrixCore core, std::uint64_t generation,
                                                SendTarget target,
                                                std::string_view missing_timeline,
                                                std::function<CoreResult<void>()> check) {
  auto inner = co_await core.lock_inner();
  // If the caller noted generation 4 and the core is now at 5, the call stops here with nothing
  // queued. This is what lets callers do slow work before they take the lock.
  if (inner->sync_generation != generation) {
    co_return std::unexpected(CoreError::other("active account changed during the operation"));
  }
  std::shared_ptr<ui_services::UiServices> services = inner->ui_services;
  if (!services) co_return std::unexpected(CoreError::not_logged_in());
  // An empty function means no extra check. A given one runs under the lock, before the timeline
  // or the room is touched, so a bad argument costs no further work.
  if (check) {
    if (auto checked = check(); !checked) co_return std::unexpected(std::move(checked.error()));
  }
  // The timeline is asked for again although begin_send opened it, because the lock was not held
  // by this send in between. The lookup below then reads the maps under the same lock.
  auto open = target.thread_root
                  ? services->spawn_thread_timeline_stream(target.room_id, *target.thread_root)
                  : services->spawn_timeline_stream(target.room_id);
  if (auto opened = co_await std::move(open); !opened) {
    co_return std::unexpected(std::move(opened.error()));
  }
  std::shared_ptr<mxc::ui::Timeline> timeline;
  if (target.thread_root) {
    auto it = services->thread_timelines.find({target.room_id, *target.thread_root});
    if (it != services->thread_timelines.end()) timeline = it->second;
  } else if (auto it = services->timelines.find(target.room_id);
             it != services->timelines.end()) {
    timeline = it->second;
  }
  // A stream that opened without error may still have left no entry in the map, so the pointer is
  // checked before it goes into the slot.
  if (!timeline) co_return std::unexpected(CoreError::other(std::string(missing_timeline)));
  auto room = services->room(target.room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  co_return SendSlot{.inner = std::move(inner),
                     .services = std::move(services),
                     .timeline = std::move(timeline),
                     .room = std::move(*room)};
}

// The slot and the content are references too, so the caller must keep both in its frame until
// this task ends. Keeping the slot also keeps the client lock held during the queueing.
base::Task<CoreResult<std::string>> queue_content(SendSlot& slot, const SendTarget& target,
                                                  const std::string& content) {
  // The task keeps references: the key lives in this frame until it is done.
  const store::TimelineKey key = target.key();
  auto send = ui_services::send_message_content(*slot.services, key, slot.timeline, slot.room,
                                                content);
  co_return co_await std::move(send);
}

}  // namespace message_detail

namespace {

using message_detail::SendTarget;

std::string_view missing_timeline_text(const SendTarget& target) {
  // Both texts are literals, so the returned view stays valid however long the locking task waits.
  return target.thread_root ? "thread timeline was not created" : "room timeline was not created";
}

// The text sends: nothing is built before the lock, the content is built under it.
// The first steps of every send: the active client, and the target's timeline opened.
base::Task<CoreResult<ActiveClient>> begin_send(MatrixCore core, SendTarget target) {
  auto active_task = core.active_client();
  auto active = co_await std::move(active_task);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto open = message_detail::open_timeline(core, target);
  if (auto opened = co_await std::move(open); !opened) {
    co_return std::unexpected(std::move(opened.error()));
  }
  // The caller keeps this client for its generation, which lock_send_slot later compares, and
  // attachments also upload through it.
  co_return std::move(*active);
}

// Runs the whole path for content that needs no upload. The builder is called at most once, after
// the lock is held, and receives the thread root or nothing. If it fails, nothing is queued.
base::Task<CoreResult<std::string>> send_built(MatrixCore core, SendTarget target,
                                               RawContentBuilder build) {
  auto begin = begin_send(core, target);
  auto active = co_await std::move(begin);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto lock = message_detail::lock_send_slot(core, active->generation, target,
                                             missing_timeline_text(target));
  auto slot = co_await std::move(lock);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  auto built = build(target.thread_root);
  if (!built) co_return std::unexpected(std::move(built.error()));
  auto queue = message_detail::queue_content(*slot, target, *built);
  co_return co_await std::move(queue);
}

base::Task<CoreResult<std::string>> send_text(MatrixCore core, SendTarget target,
                                              TextMessageContentDto content) {
  // The content is moved into the closure, which therefore owns it until the builder runs. The
  // root it receives selects the thread form or the plain form.
  RawContentBuilder build =
      [content = std::move(content)](
          const std::optional<std::string>& root) -> std::expected<std::string, CoreError> {
    return root ? message_content::build_thread_timeline_message_content(*root, content)
                : message_content::build_timeline_message_content(content);
  };
  auto send = send_built(std::move(core), std::move(target), std::move(build));
  co_return co_await std::move(send);
}

// Whether the client knows the room as encrypted; its attachments are then uploaded encrypted.
bool room_is_encrypted(const mxc::Client& client, const std::string& room_id) {
  auto parsed = mxc::RoomId::parse(room_id);
  // An id that does not parse, or a room the client does not hold, counts as not encrypted.
  if (!parsed) return false;
  auto room = client.room(*parsed);
  return room && room->is_encrypted();
}

// The attachment sends: the upload between opening the timeline and the lock; `upload` gives the
// raw content of the message for the target's thread (none: the main timeline).
template <class Request>
using RawContentOf = base::Task<CoreResult<std::string>> (*)(UploadTarget, const Request&,
                                                             std::optional<std::string>);

// Uploads first and locks afterwards, so the client lock is not held by this send during a long
// transfer. The price is that the account may change meanwhile; lock_send_slot then returns an
// error and the uploaded content is not queued. The request is taken by value because the upload
// refers to it until it finishes.
template <class Request>
base::Task<CoreResult<std::string>> send_attachment(MatrixCore core, SendTarget target,
                                                    Request request, RawContentOf<Request> upload) {
  auto begin = begin_send(core, target);
  auto active = co_await std::move(begin);
  if (!active) co_return std::unexpected(std::move(active.error()));
  // Whether to encrypt is settled once, before the upload starts, and is not looked at again for
  // this message.
  UploadTarget upload_target{.client = active->client,
                             .encrypted = room_is_encrypted(*active->client, target.room_id)};
  auto uploading = upload(std::move(upload_target), request, target.thread_root);
  auto content = co_await std::move(uploading);
  if (!content) co_return std::unexpected(std::move(content.error()));
  auto lock = message_detail::lock_send_slot(core, active->generation, target,
                                             missing_timeline_text(target));
  auto slot = co_await std::move(lock);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  auto queue = message_detail::queue_content(*slot, target, *content);
  co_return co_await std::move(queue);
}

// Matches RawContentOf, so send_attachment can call it through a pointer. The uploaded content is
// moved in whichever branch runs, and only one of them does.
base::Task<CoreResult<std::string>> image_content(UploadTarget target,
                                                  const ImageMessageContentDto& request,
                                                  std::optional<std::string> thread_root) {
  auto uploading = upload_image_message_content(std::move(target), request);
  auto content = co_await std::move(uploading);
  if (!content) co_return std::unexpected(std::move(content.error()));
  co_return thread_root ? message_content::build_thread_timeline_image_message_content(
                              *thread_root, std::move(*content))
                        : message_content::build_timeline_image_message_content(std::move(*content));
}

// The counterpart of image_content for files: same signature, same order of upload then build,
// with an upload error returned before any content is built.
base::Task<CoreResult<std::string>> file_content(UploadTarget target,
                                                 const FileMessageContentDto& request,
                                                 std::optional<std::string> thread_root) {
  auto uploading = upload_file_content(std::move(target), request);
  auto content = co_await std::move(uploading);
  if (!content) co_return std::unexpected(std::move(content.error()));
  co_return thread_root ? message_content::build_thread_timeline_file_message_content(
                              *thread_root, std::move(*content))
                        : message_content::build_timeline_file_message_content(std::move(*content));
}

// The edited event as the timeline shows it, else as the event cache or the homeserver has it:
// its sender and type, and whether it replaces another event itself.
struct EditedEvent {
  std::string sender;
  std::string type;
  // Set when the event is itself an edit. edit_text_message refuses such an event, since an edit
  // has to point at the original message.
  bool is_replacement = false;
  bool redacted = false;
};

bool relates_as_replacement(const base::json::Value& content) {
  const auto* relates = content.find("m.relates_to");
  const auto* rel_type = relates ? relates->find("rel_type") : nullptr;
  // A missing relation, a missing rel_type and one that is not a string all give false. So does
  // "m.thread", which means that a message in a thread can be edited.
  return rel_type && rel_type->as_string() && *rel_type->as_string() == "m.replace";
}

// The timeline is searched first, and the client is asked to load the event only when no item
// there has this id.
base::Task<CoreResult<EditedEvent>> find_edited_event(const message_detail::SendSlot& slot,
                                                      const mxc::EventId& event_id) {
  for (const auto& item : *slot.timeline->items()) {
    const auto* event = item ? item->as_event() : nullptr;
    // A message that is still being sent has no event id yet. Its empty value differs from the id
    // sought, so it is passed over.
    if (!event || event->known_event_id() != event_id.str()) continue;
    // Without the raw event there is no relation to read, and the item counts as an ordinary
    // message.
    bool replacement = event->raw && relates_as_replacement(mxc::Event(*event->raw).content());
    co_return EditedEvent{.sender = event->sender,
                          .type = event->event_type,
                          .is_replacement = replacement,
                          .redacted = event->is_redacted()};
  }
  auto room = mxc::RoomId::parse(slot.room.room_id);
  if (!room) co_return std::unexpected(CoreError::matrix("edit message: the room id is invalid"));
  auto load = slot.services->client->load_event(std::move(*room), event_id);
  auto loaded = co_await std::move(load);
  if (!loaded) co_return std::unexpected(from_mxc("edit message", loaded.error()));
  const auto& event = loaded->event;
  const auto* unsigned_data = event.unsigned_data();
  // A missing sender becomes an empty string, which cannot match the account's user id, so the
  // edit is refused later on. A loaded event counts as redacted when its unsigned data holds
  // redacted_because.
  co_return EditedEvent{.sender = std::string(event.sender().value_or("")),
                        .type = std::string(event.type()),
                        .is_replacement = relates_as_replacement(event.content()),
                        .redacted = unsigned_data && unsigned_data->find("redacted_because")};
}

// The replacement of `event_id` with `new_content`: the fallback body for clients without edits,
// the new content and the relation.
CoreResult<base::json::Value> replacement_content(const std::string& event_id,
                                                  base::json::Value new_content) {
  // These pointers, and the one to formatted_body below, look into new_content. That is why it is
  // moved into the result only in the last step, after they have been read.
  const auto* msgtype = new_content.find("msgtype");
  const auto* body = new_content.find("body");
  if (!msgtype || !msgtype->as_string() || !body || !body->as_string()) {
    return std::unexpected(
        CoreError::invalid_argument("editable message content: msgtype and body are required"));
  }
  base::json::Value out = base::json::Value::empty_object();
  out.set("msgtype", *msgtype);
  // With the new text "hi", the outer body becomes "* hi" while m.new_content keeps "hi". Clients
  // that know edits show the inner text, and others show the starred line as a new message.
  out.set("body", "* " + *body->as_string());
  const auto* formatted = new_content.find("formatted_body");
  // The format is written only together with a formatted body, so a plain edit carries neither of
  // the two.
  if (formatted && formatted->as_string()) {
    out.set("format", "org.matrix.custom.html");
    out.set("formatted_body", "* " + *formatted->as_string());
  }
  out.set("m.relates_to", base::json::Value::object({{"rel_type", "m.replace"},
                                                     {"event_id", event_id}}));
  out.set("m.new_content", std::move(new_content));
  return out;
}

}  // namespace

base::Task<CoreResult<std::string>> send_text_message(MatrixCore core, std::string room_id,
                                                      TextMessageContentDto content) {
  // The empty thread root directs the message to the room's main timeline.
  auto send = send_text(std::move(core), SendTarget{.room_id = std::move(room_id), .thread_root = {}},
                        std::move(content));
  co_return co_await std::move(send);
}

// The root is mandatory here, so the message goes to a thread and the content is built in its
// thread form.
base::Task<CoreResult<std::string>> send_thread_text_message(MatrixCore core, std::string room_id,
                                                             std::string thread_root_event_id,
                                                             TextMessageContentDto content) {
  auto send = send_text(
      std::move(core),
      SendTarget{.room_id = std::move(room_id), .thread_root = std::move(thread_root_event_id)},
      std::move(content));
  co_return co_await std::move(send);
}

// For callers that make their own raw content. The builder runs under the client lock and is not
// called if opening the timeline or locking fails.
base::Task<CoreResult<std::string>> send_built_message(MatrixCore core, std::string room_id,
                                                       std::optional<std::string> thread_root,
                                                       RawContentBuilder build) {
  auto send = send_built(
      std::move(core),
      SendTarget{.room_id = std::move(room_id), .thread_root = std::move(thread_root)},
      std::move(build));
  co_return co_await std::move(send);
}

// A missing thread root means the main timeline. The image content stays in send_attachment's
// frame during the upload.
base::Task<CoreResult<std::string>> send_image_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root_event_id,
    ImageMessageContentDto content) {
  auto send = send_attachment<ImageMessageContentDto>(
      std::move(core),
      SendTarget{.room_id = std::move(room_id), .thread_root = std::move(thread_root_event_id)},
      std::move(content), &image_content);
  co_return co_await std::move(send);
}

base::Task<CoreResult<std::string>> send_file_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root_event_id,
    FileMessageContentDto content) {
  auto send = send_attachment<FileMessageContentDto>(
      std::move(core),
      SendTarget{.room_id = std::move(room_id), .thread_root = std::move(thread_root_event_id)},
      std::move(content), &file_content);
  co_return co_await std::move(send);
}

// Replaces the text of a message this account sent. The target timeline is opened and locked as
// for a send, and the edited event is then checked for sender, type, redaction and being an edit
// itself. Only after these checks is the replacement assembled and queued as an event of its own
// in the same timeline.
base::Task<CoreResult<std::string>> edit_text_message(MatrixCore core, std::string room_id,
                                                      std::optional<std::string> thread_root_event_id,
                                                      std::string event_id,
                                                      TextMessageContentDto content) {
  SendTarget target{.room_id = std::move(room_id), .thread_root = std::move(thread_root_event_id)};
  auto begin = begin_send(core, target);
  auto active = co_await std::move(begin);
  if (!active) co_return std::unexpected(std::move(active.error()));
  // The edited event's id is checked under the client lock, before the library is asked anything.
  std::optional<mxc::EventId> edited_id;
  // The check refers to event_id and edited_id, which live in this frame while the lock is
  // awaited. A successful slot implies that the check ran and filled edited_id, so it can be
  // dereferenced below without a test.
  auto lock = message_detail::lock_send_slot(
      core, active->generation, target, "message timeline was not created",
      [&]() -> CoreResult<void> {
        auto parsed = mxc::EventId::parse(event_id);
        if (!parsed) {
          return std::unexpected(CoreError::invalid_argument(
              "message event id: " + std::string(mxc::text(parsed.error()))));
        }
        edited_id = std::move(*parsed);
        return {};
      });
  auto slot = co_await std::move(lock);
  if (!slot) co_return std::unexpected(std::move(slot.error()));

  auto built = message_content::build_room_message_content(content);
  if (!built) co_return std::unexpected(std::move(built.error()));
  // The new content carries no relation of its own: an edit keeps the original's.
  base::json::Value new_content = *built;
  new_content.erase("m.relates_to");

  // The slot stays in this frame, so the client lock is held during the search, including a load
  // from the event cache or the homeserver.
  auto find = find_edited_event(*slot, *edited_id);
  auto edited = co_await std::move(find);
  if (!edited) co_return std::unexpected(std::move(edited.error()));
  auto own = slot->services->client->user_id();
  // An account without a user id is refused in the same way as one that did not send the event.
  if (!own || edited->sender != *own) {
    co_return std::unexpected(CoreError::matrix("edit message: the event was not sent by this account"));
  }
  // The type must be exactly m.room.message. An event whose type still reads m.room.encrypted is
  // turned down, as are stickers and state events.
  if (edited->type != "m.room.message" || edited->redacted || edited->is_replacement) {
    co_return std::unexpected(CoreError::matrix("edit message: the event is not an editable message"));
  }
  // The relation uses the id as the caller gave it, which the check under the lock has already
  // parsed.
  auto replacement = replacement_content(event_id, std::move(new_content));
  if (!replacement) co_return std::unexpected(std::move(replacement.error()));
  // Works on the finished replacement and the untouched content, so it has to come after
  // replacement_content and before the result is turned into raw form.
  if (auto kept = message_content::preserve_edit_new_content_fields(*replacement, *built); !kept) {
    co_return std::unexpected(std::move(kept.error()));
  }
  auto raw = message_content::raw_room_message_content(std::move(*replacement));
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  // From here an edit is queued like any other message, under the same lock that covered the
  // checks above.
  auto queue = message_detail::queue_content(*slot, target, *raw);
  co_return co_await std::move(queue);
}

}  // namespace matrix_core::client
