// A room's main timeline as the front end reads it: the read model's copy, after making sure the
// room's live timeline stream runs; older history and reactions go through the account's live
// timelines under the client lock.
#include <fmt/format.h>

#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/ui_facade/focused_timelines.hpp"
#include "matrix_core/client/ui_facade/timeline_pagination.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::client {
// Asks the read model alone and takes no client lock, which lets ensure_room_timeline_rendered use
// it as a cheap test before the locked path.
bool has_rendered_main_timeline(const MatrixCore& core, const std::string& room_id) {
  return core.read_model()->has_main_timeline(room_id);
}

// The core and the room id are taken by value because the coroutine suspends and its frame must
// own them until it ends. The stream is started while `inner` is still held, so the login check
// and the start belong to one locked section.
base::Task<CoreResult<void>> ensure_room_timeline(MatrixCore core, std::string room_id) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  auto services = inner->ui_services;
  auto starting = services->spawn_timeline_stream(room_id);
  co_return co_await std::move(starting);
}

// Works like ensure_room_timeline, with the thread's root as the second half of the address.
// Neither id is parsed here; both are handed on as they came.
base::Task<CoreResult<void>> ensure_thread_timeline(MatrixCore core, std::string room_id,
                                                    std::string thread_root) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  auto services = inner->ui_services;
  auto starting = services->spawn_thread_timeline_stream(std::move(room_id), std::move(thread_root));
  co_return co_await std::move(starting);
}

// Returns success at once when the read model already has the room's main timeline: that path
// takes no lock and does not ask whether anyone is logged in. Otherwise the result is that of
// ensure_room_timeline.
base::Task<CoreResult<void>> ensure_room_timeline_rendered(MatrixCore core, std::string room_id) {
  if (has_rendered_main_timeline(core, room_id)) co_return CoreResult<void>();
  auto starting = ensure_room_timeline(std::move(core), std::move(room_id));
  co_return co_await std::move(starting);
}

// Reads what the model holds now and starts no stream, so a caller that needs a running one awaits
// ensure_room_timeline_rendered first. An absent limit is passed on as absent.
std::vector<TimelineMessage> get_timeline(const MatrixCore& core, const std::string& room_id,
                                          std::optional<std::size_t> limit) {
  return core.read_model()->get_timeline(room_id, limit);
}

TimelineSnapshotDto get_timeline_snapshot(const MatrixCore& core, const std::string& room_id,
                                          std::optional<std::size_t> limit) {
  return core.read_model()->get_timeline_snapshot(room_id, limit);
}

// The lock is held until the page has been fetched, so other users of the client lock wait that
// long. Direction and limit go on unchanged.
base::Task<CoreResult<void>> paginate_room_timeline(MatrixCore core, std::string room_id,
                                                    PaginationDirection direction,
                                                    std::uint32_t limit) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  auto services = inner->ui_services;
  auto paginating =
      ui_services::paginate_room_timeline(*services, std::move(room_id), direction, limit);
  co_return co_await std::move(paginating);
}

// Checks the ids and the key, picks the timeline that shows the event, toggles there, and rebuilds
// the items if that timeline was the focused one. The bool is the library toggle's own answer,
// passed through.
base::Task<CoreResult<bool>> toggle_timeline_reaction(MatrixCore core, std::string room_id,
                                                      std::optional<std::string> thread_root,
                                                      std::string event_id, std::string key) {
  // The core stays locked until the answer, also while the library's toggle waits for the
  // homeserver: the focused timeline rebuilt below is the one the toggle went to.
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  // Parsed only as a check: the lookups below use the text itself as their key.
  if (auto parsed = mxc::RoomId::parse(room_id); !parsed) {
    co_return std::unexpected(
        CoreError::invalid_argument(fmt::format("room id: {}", mxc::text(parsed.error()))));
  }
  if (key.empty()) co_return std::unexpected(CoreError::invalid_argument("reaction key is empty"));
  if (auto parsed = mxc::EventId::parse(event_id); !parsed) {
    co_return std::unexpected(
        CoreError::invalid_argument(fmt::format("event id: {}", mxc::text(parsed.error()))));
  }
  auto services = inner->ui_services;
  // Filled by the first case that applies: the focused timeline, then the thread's when a root is
  // given, then the room's main one. A thread that is not found does not fall back to the main
  // timeline.
  std::shared_ptr<mxc::ui::Timeline> timeline;
  // An event the user reached by a jump may be shown only in the room's focused timeline.
  auto focused = ui_services::focused_timeline_showing(*services, room_id, thread_root, event_id);
  if (focused) {
    timeline = focused->timeline;
  } else if (thread_root) {
    // The root is parsed only on this branch, before it becomes part of the map key.
    if (auto parsed = mxc::EventId::parse(*thread_root); !parsed) {
      co_return std::unexpected(CoreError::invalid_argument(
          fmt::format("thread root event id: {}", mxc::text(parsed.error()))));
    }
    auto it = services->thread_timelines.find({room_id, *thread_root});
    if (it != services->thread_timelines.end()) timeline = it->second;
  } else if (auto it = services->timelines.find(room_id);
             it != services->timelines.end()) {
    timeline = it->second;
  }
  std::string own = services->client->user_id().value_or("");
  // The event id and the key are moved away here, so the focused lookup, which needs the event id,
  // has to come earlier.
  auto toggling = ui_services::toggle_reaction_on_timeline(std::move(timeline), std::move(event_id),
                                                           std::move(key), std::move(own));
  auto toggled = co_await std::move(toggling);
  // A failed toggle changed nothing to show, and without a focused timeline there is nothing to
  // rebuild.
  if (!toggled || !focused) co_return toggled;
  // The focused timeline is no stream of the read model: its items are built again here.
  auto rebuilding = ui_services::rebuild_focused_timeline_items(
      *services, std::move(room_id), focused->focus_id, focused->timeline);
  // A failed rebuild makes the whole call fail although the toggle itself has succeeded, so an
  // error from here does not mean that the reaction is unchanged.
  if (auto rebuilt = co_await std::move(rebuilding); !rebuilt) {
    co_return std::unexpected(std::move(rebuilt.error()));
  }
  co_return toggled;
}

}  // namespace matrix_core::client
