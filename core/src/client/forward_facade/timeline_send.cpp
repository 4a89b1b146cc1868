
#include "base/json/value.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/message_forwarding/forwarding.hpp"
#include "matrix_core/read_model/timeline_key.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::ui_services {

base::Task<CoreResult<void>> UiServices::spawn_thread_timeline_stream(std::string room_id,
                                                                     std::string thread_root) {
  UiServices& services = *this;
  TextPair key{room_id, thread_root};
  if (services.thread_timelines.contains(key)) co_return CoreResult<void>();
  if (auto room = services.room(room_id); !room) co_return std::unexpected(std::move(room.error()));
  // The client knows the room: its id parses.
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) co_return std::unexpected(CoreError::room_not_found(room_id));
  if (auto root = mxc::EventId::parse(thread_root); !root) {
    co_return std::unexpected(CoreError::invalid_argument("thread root event id: " +
                                                          std::string(mxc::text(root.error()))));
  }
  auto build = mxc::ui::Timeline::build(services.client, std::move(*parsed),
                                        mxc::ui::TimelineFocus::thread(thread_root));
  auto built = co_await std::move(build);
  if (!built) {
    co_return std::unexpected(from_mxc("thread timeline", built.error()));
  }
  {
    auto opening = services.follow_thread_timeline(*built);
    co_await std::move(opening);
  }
  // Recorded once it is followed; the stream holds it only weakly, so this keeps it open.
  services.thread_timelines[key] = std::move(*built);
  co_return CoreResult<void>();
}

base::Task<CoreResult<std::string>> send_message_content(const UiServices& services,
                                                         const store::TimelineKey& key,
                                                         std::shared_ptr<mxc::ui::Timeline> timeline,
                                                         const mxc::RoomInfo& room,
                                                         const std::string& content) {
  auto value = base::json::parse(content);
  if (!value) {
    co_return std::unexpected(
        CoreError::other("deserialize local echo content: " + value.error().message));
  }
  auto room_id = mxc::RoomId::parse(room.room_id);
  if (!room_id) {
    co_return std::unexpected(
        CoreError::invalid_argument("room id: " + std::string(mxc::text(room_id.error()))));
  }
  auto send = services.client->send_queue().send(std::move(*room_id), "m.room.message", *value);
  auto handle = co_await std::move(send);
  if (!handle) co_return std::unexpected(from_mxc("send", handle.error()));

  // The echo reaches the timeline through the send queue's updates, on another task. Only an
  // item that is still the local echo counts: once the server's copy has taken its place the
  // send answers with the fallback id. That id is the one the snapshot's pruning keeps for an
  // echo it has not seen yet, and the key the mapping reads such an echo's content by. It names
  // the send transaction, not the moment of queueing: two messages queued within one millisecond
  // keep their own contents.
  auto finding = ui_services::find_local_echo_item_id_after_send(
      [&timeline] { return timeline->items(); }, *handle, *services.clock);
  const std::string item_id = co_await std::move(finding);
  services.send_handles->with(
      [&](std::unordered_map<std::string, mxc::SendHandle>& m) { m[item_id] = *handle; });
  services.local_echo_contents->with(
      [&](std::unordered_map<std::string, base::json::Value>& m) { m[item_id] = *value; });
  // Writing in a thread is taking part in it. A new mark joins the participated marks before the
  // read model announces it (the room, then its threads); the thread event handler resets the
  // room's participated list when the message's remote echo comes in.
  if (const std::string* root = key.thread_root_event_id()) {
    services.read_model->mark_thread_participated(key.room_id(), *root, [&] {
      services.participated_thread_marks->with([&](TextPairSet& marks) {
        marks.insert(TextPair{key.room_id(), *root});
      });
    });
  }
  // Every send asks for a fresh snapshot, which now has the echo's content to map it with.
  services.refresh_timeline_snapshot(key);
  co_return item_id;
}

}  // namespace matrix_core::ui_services

namespace matrix_core::client {

base::Task<ForwardTargetResult> send_forward_target(ui_services::UiServices& services,
                                                    const ForwardTarget& target,
                                                    const std::vector<base::json::Value>& contents) {
  ForwardTargetResult result{.target = target, .event_ids = {}, .error = std::nullopt};
  const auto& root = target.thread_root_event_id;
  const auto key = root ? store::TimelineKey::thread(target.room_id, *root)
                        : store::TimelineKey::main(target.room_id);
  for (const base::json::Value& content : contents) {
    auto built = message_forwarding::build_forward_target_content(content, root);
    if (!built) {
      result.error = built.error().display();
      break;
    }
    auto open = root ? services.spawn_thread_timeline_stream(target.room_id, *root)
                     : services.spawn_timeline_stream(target.room_id);
    auto opened = co_await std::move(open);
    if (!opened) {
      result.error = opened.error().display();
      break;
    }
    std::shared_ptr<mxc::ui::Timeline> timeline;
    if (root) {
      auto it = services.thread_timelines.find({target.room_id, *root});
      if (it != services.thread_timelines.end()) timeline = it->second;
    } else if (auto it = services.timelines.find(target.room_id);
               it != services.timelines.end()) {
      timeline = it->second;
    }
    if (!timeline) {
      result.error = root ? "thread timeline was not created" : "room timeline was not created";
      break;
    }
    auto room = services.room(target.room_id);
    if (!room) {
      result.error = room.error().display();
      break;
    }
    auto send = ui_services::send_message_content(services, key, timeline, *room, *built);
    auto sent = co_await std::move(send);
    if (!sent) {
      result.error = sent.error().display();
      break;
    }
    result.event_ids.push_back(std::move(*sent));
  }
  co_return result;
}

}  // namespace matrix_core::client
