// One thread as the front end reads it: the read model's copy of its timeline, after making sure
// the thread's live timeline stream runs; older replies through the live timeline under the
// client lock; and the thread's topic, which only the sender of the root may set.
#include "matrix_core/client/ui_facade/thread_reads.hpp"

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/ui_facade/timeline_pagination.hpp"
#include "matrix_core/message_content/custom_keys.hpp"
#include "matrix_core/message_content/room_message.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services::threads";

}  // namespace

// Works on `services` by reference across several suspensions, so the caller must keep them alive
// and hold the client lock until the task ends; the client function of the same name below does
// both. It opens the thread's stream, looks up the timeline and leaves claims, state and snapshots
// to paginate_timeline.
base::Task<CoreResult<void>> paginate_thread_timeline(UiServices& services, std::string room_id,
                                                      std::string thread_root,
                                                      PaginationDirection direction,
                                                      std::uint32_t limit) {
  const std::string_view direction_text =
      direction == PaginationDirection::Backward ? "Backward" : "Forward";
  // The views point into this coroutine's parameters, which are not moved from here, so the same
  // fields can serve both log lines.
  const std::initializer_list<base::log::Field> fields = {
      {"room_id", std::string_view(room_id)},
      {"thread_root_event_id", std::string_view(thread_root)},
      {"direction", direction_text},
      {"limit", limit}};
  base::log::debug(kLog, "thread timeline pagination requested", fields);
  // Tested before the stream is opened, so a forward request has no effect beyond its log lines.
  if (direction != PaginationDirection::Backward) {
    base::log::debug(kLog, "thread timeline pagination rejected: unsupported direction", fields);
    co_return std::unexpected(
        CoreError::invalid_argument("thread timeline forward pagination is not supported"));
  }
  // Must come before the lookup, because opening the stream is what is expected to put the
  // timeline into the map.
  auto opening = services.spawn_thread_timeline_stream(room_id, thread_root);
  if (auto opened = co_await std::move(opening); !opened) {
    co_return std::unexpected(std::move(opened.error()));
  }
  auto it = services.thread_timelines.find({room_id, thread_root});
  // A successful opening is not taken as proof that the entry exists; dereferencing the end
  // iterator would be undefined behaviour.
  if (it == services.thread_timelines.end()) {
    co_return std::unexpected(CoreError::other("thread timeline was not created"));
  }
  // The timeline is handed over as a shared pointer by value, so it outlives its map entry if that
  // goes away during the request. An excessive limit is refused in there, after the stream has
  // been opened.
  auto paginating = paginate_timeline(services, store::TimelineKey::thread(room_id, thread_root),
                                      it->second, limit);
  co_return co_await std::move(paginating);
}

}  // namespace matrix_core::ui_services

namespace matrix_core::client {

// A thread the read model already holds returns success at once, without the client lock and
// without a login check. Otherwise the lock is taken and the result is that of starting the
// stream.
base::Task<CoreResult<void>> ensure_thread_timeline_loaded(MatrixCore core, std::string room_id,
                                                           std::string thread_root) {
  bool held = core.read_model()->read([&](const store::ReadModel& model) {
    return model.has_thread_timeline(room_id, thread_root);
  });
  if (held) co_return CoreResult<void>();
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  auto services = inner->ui_services;
  auto starting = services->spawn_thread_timeline_stream(room_id, thread_root);
  co_return co_await std::move(starting);
}

// A plain synchronous read that neither takes the client lock nor starts a stream. Callers that
// need a live thread run ensure_thread_timeline_loaded first.
std::vector<TimelineMessage> get_thread_timeline(const MatrixCore& core, const std::string& room_id,
                                                 const std::string& thread_root,
                                                 std::optional<std::size_t> limit) {
  return core.read_model()->read([&](const store::ReadModel& model) {
    return model.get_thread_timeline(room_id, thread_root, limit);
  });
}

TimelineSnapshotDto get_thread_timeline_snapshot(const MatrixCore& core, const std::string& room_id,
                                                 const std::string& thread_root,
                                                 std::optional<std::size_t> limit) {
  return core.read_model()->read([&](const store::ReadModel& model) {
    return model.get_thread_timeline_snapshot(room_id, thread_root, limit);
  });
}

// The lock result stays in this coroutine's frame until the pagination has finished, so other work
// that needs the client lock waits for the whole request, network time included.
base::Task<CoreResult<void>> paginate_thread_timeline(MatrixCore core, std::string room_id,
                                                      std::string thread_root,
                                                      PaginationDirection direction,
                                                      std::uint32_t limit) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  auto services = inner->ui_services;
  auto paginating = ui_services::paginate_thread_timeline(*services, std::move(room_id),
                                                          std::move(thread_root), direction, limit);
  co_return co_await std::move(paginating);
}

// Checks come first, then the send, then the local copies. A failed check or a failed send
// therefore leaves the cached topic and the read model as they were.
base::Task<CoreResult<void>> set_thread_topic(MatrixCore core, std::string room_id,
                                              std::string thread_root, std::string topic) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  auto& services = *inner->ui_services;
  auto room = services.room(room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  // Built ahead of the sender check and the send, so a topic the builder refuses ends the call
  // before anything reaches the server.
  auto content = message_content::build_thread_topic_content(thread_root, topic);
  if (!content) co_return std::unexpected(std::move(content.error()));
  auto own = services.client->user_id();
  if (!own) co_return std::unexpected(CoreError::not_logged_in());
  auto root_sender =
      core.read_model()->read([&](const store::ReadModel& model) -> std::optional<std::string> {
        auto thread = model.get_thread(room_id, thread_root);
        // A thread the read model does not hold has no known root sender and is refused below with
        // the same error as a foreign one. The thread must therefore be in the read model before
        // its topic can be set.
        if (!thread) return std::nullopt;
        return thread->root_sender;
      });
  // If the root was sent by one user and another is logged in, the request stops here and no event
  // is sent.
  if (!root_sender || *root_sender != *own) {
    co_return std::unexpected(
        CoreError::invalid_argument("only the thread root sender can set the thread topic"));
  }
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) {
    co_return std::unexpected(
        CoreError::invalid_argument(fmt::format("room id: {}", mxc::text(parsed.error()))));
  }
  auto sending = services.client->send_raw(
      std::move(*parsed), std::string(custom_keys::kThreadTopic), std::move(*content));
  if (auto sent = co_await std::move(sending); !sent) {
    co_return std::unexpected(from_mxc("send thread topic", sent.error()));
  }
  // The cache and the read model both receive this normalized text, not the argument as it was
  // typed.
  auto normalized = message_content::normalize_thread_topic(topic);
  if (!normalized) co_return std::unexpected(std::move(normalized.error()));
  // This cache is the one the thread summary loader consults when it resolves topics. The
  // timestamp comes from the local services clock, as the result of the send is used only for its
  // error.
  ui_services::cache_thread_topic(
      services.thread_topics, {room_id, thread_root},
      ui_services::ThreadTopic{.sender = *own,
                               .topic = *normalized,
                               .origin_server_ts =
                                   ui_services::current_timestamp_millis(*services.clock)});
  // Updates the read model as well, so that reads from there show the new topic without waiting
  // for the event to come back.
  core.read_model()->set_thread_topic(room_id, thread_root, *normalized);
  co_return CoreResult<void>();
}

}  // namespace matrix_core::client
