// Marking a room, or a thread of it, read: a read receipt to the homeserver (which reaches the
// user's other devices), and the local unread state cleared, saved and announced. The room looks
// read at once through a pending read in the read model, begun before the receipt is sent; the
// unread state is cleared only when no newer event arrived meanwhile, so that unread state which
// comes in while the receipt travels is not wiped out.
#include <chrono>
#include <limits>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/ui/timeline.hpp"

namespace matrix_core::client {

using store::TimelineKey;
namespace {

constexpr std::string_view kLog = "matrix_core::client::read_marks";

CoreError account_changed() {
  return CoreError::other("active account changed during the operation");
}

// The live timeline of the key, opened when needed, under the client lock; the account must
// still be the handle's.
base::Task<CoreResult<std::shared_ptr<mxc::ui::Timeline>>> open_timeline(const MatrixCore& core,
                                                                         const ActiveClient& active,
                                                                         const TimelineKey& key) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (inner->sync_generation != active.generation) co_return std::unexpected(account_changed());
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  auto& services = *inner->ui_services;
  const std::string& room_id = key.room_id();
  if (const auto* root = key.thread_root_event_id()) {
    auto opening = services.spawn_thread_timeline_stream(room_id, *root);
    if (auto opened = co_await std::move(opening); !opened) {
      co_return std::unexpected(std::move(opened.error()));
    }
    auto it = services.thread_timelines.find({room_id, *root});
    if (it == services.thread_timelines.end()) {
      co_return std::unexpected(CoreError::other("thread timeline was not created"));
    }
    co_return it->second;
  }
  auto opening = services.spawn_timeline_stream(room_id);
  if (auto opened = co_await std::move(opening); !opened) {
    co_return std::unexpected(std::move(opened.error()));
  }
  auto it = services.timelines.find(room_id);
  if (it == services.timelines.end()) {
    co_return std::unexpected(CoreError::other("room timeline was not created"));
  }
  co_return it->second;
}

// Saves both unread files of the account on the blocking pool, from the state as it is under the
// account state's writers' lock; a failure is logged, not returned.
base::Task<void> save_unread_files(std::shared_ptr<store::AccountState> state,
                                   std::filesystem::path dir,
                                   store::AccountState::UnreadFiles which) {
  auto save = base::blocking([state = std::move(state), dir = std::move(dir), which] {
    return state->save_unread_files(dir, which);
  });
  auto saved = co_await std::move(save);
  if (saved.state && !*saved.state) {
    base::log::warn(kLog, "failed to persist local unread state",
                    {{"error", saved.state->error().display()}});
  }
  if (saved.mentions && !*saved.mentions) {
    base::log::warn(kLog, "failed to persist unread mention state",
                    {{"error", saved.mentions->error().display()}});
  }
}

// The read time of a call: milliseconds since the epoch, 0 before it, saturated.
std::uint64_t read_time_ms(const base::Clock& clock) {
  auto since = clock.wall_now().time_since_epoch();
  if (since.count() < 0) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::duration<long double, std::milli>>(since);
  if (ms.count() >= static_cast<long double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(ms.count());
}

// Sends the main timeline's receipt unless the own receipt names its latest event (the receipt
// clears the room's marked-unread flag); with none to send the flag is cleared here. True when a
// receipt was sent. On a homeserver with threaded receipts the receipt is the main timeline's
// ("main"), so that reading the room leaves its unread threads unread; on one without, it is
// unthreaded. The versions are those the client read when it was built (kept by its API, so no
// request is made here); without them no receipt is sent, since an unthreaded one would mark
// every thread of the room read.
base::Task<std::expected<bool, mxc::Error>> send_main_timeline_read_receipt(
    const std::shared_ptr<mxc::Client>& client, const mxc::RoomId& room_id,
    const mxc::ui::Timeline& timeline) {
  auto latest = timeline.latest_event_id();
  if (latest) {
    auto asking = client->api().versions();
    auto versions = co_await std::move(asking);
    if (!versions) co_return std::unexpected(std::move(versions.error()));
    std::optional<std::string> thread;
    if (versions->has_threaded_receipts()) thread = "main";
    // Read from the client's own state; a room it does not hold (its state closed or not loaded)
    // has no receipt to compare with, so the receipt is sent.
    std::optional<std::string> own;
    if (auto room = client->room(room_id)) {
      if (auto receipt = room->own_receipt("m.read", thread.value_or(""))) {
        own = receipt->event_id;
      }
    } else {
      base::log::debug(kLog, "failed to load own unthreaded read receipt",
                       {{"error", "the client's state holds no such room"}});
    }
    if (own == latest) {
      base::log::trace(kLog,
                       "not sending receipt, the unthreaded receipt already covers the event");
    } else if (auto event_id = mxc::EventId::parse(*latest)) {
      auto sending = client->send_receipt(room_id, mxc::ReceiptType::Read, std::move(*event_id),
                                          std::move(thread));
      auto sent = co_await std::move(sending);
      if (!sent) co_return std::unexpected(std::move(sent.error()));
      co_return true;
    }
  } else {
    base::log::trace(kLog, "can't mark room as read because there's no latest event id");
  }
  // The flag as the client stores it decides; a request only when the room is marked unread.
  auto clearing = client->set_unread_flag(room_id, false);
  auto cleared = co_await std::move(clearing);
  if (!cleared) co_return std::unexpected(std::move(cleared.error()));
  co_return false;
}

}  // namespace

std::optional<std::string> begin_pending_read(const MatrixCore& core, const TimelineKey& key) {
  return core.read_model()->begin_read_at_latest(key);
}

void cancel_pending_read(const MatrixCore& core, const TimelineKey& key,
                         const std::optional<std::string>& token) {
  if (token) core.read_model()->end_pending_read(key, *token);
}

base::Task<CoreResult<bool>> mark_room_timeline_as_read(MatrixCore core, std::string room_id) {
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const TimelineKey key = TimelineKey::main(room_id);
  auto opening = open_timeline(core, *active, key);
  auto timeline = co_await std::move(opening);
  if (!timeline) co_return std::unexpected(std::move(timeline.error()));
  auto room = mxc::RoomId::parse(room_id);
  if (!room) {
    co_return std::unexpected(
        CoreError::invalid_argument("room id: " + std::string(mxc::text(room.error()))));
  }
  auto token = begin_pending_read(core, key);

  auto sending = send_main_timeline_read_receipt(active->client, *room, **timeline);
  auto sent = co_await std::move(sending);
  if (!sent) {
    cancel_pending_read(core, key, token);
    co_return std::unexpected(from_mxc("mark room timeline read", sent.error()));
  }
  auto guarding = accounts::ensure_active_account_unchanged(core, *active);
  if (auto unchanged = co_await std::move(guarding); !unchanged) {
    cancel_pending_read(core, key, token);
    co_return std::unexpected(std::move(unchanged.error()));
  }
  auto finished = core.read_model()->finish_read(key, token, read_time_ms(core.clock()));
  if (finished.save_unread_files) {
    auto save =
        save_unread_files(core.read_model(), active->data_dir, {.state = true, .mentions = true});
    co_await std::move(save);
  }
  co_return *sent || finished.changed;
}

base::Task<CoreResult<bool>> mark_thread_timeline_as_read_with_pending(
    MatrixCore core, std::optional<std::string> token, std::string room_id, std::string thread_root,
    std::uint64_t read_ms) {
  const TimelineKey key = TimelineKey::thread(room_id, thread_root);
  auto fail = [&](CoreError error) -> CoreResult<bool> {
    cancel_pending_read(core, key, token);
    return std::unexpected(std::move(error));
  };
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return fail(std::move(active.error()));
  auto opening = open_timeline(core, *active, key);
  auto timeline = co_await std::move(opening);
  if (!timeline) co_return fail(std::move(timeline.error()));

  auto marking = (*timeline)->mark_as_read(mxc::ReceiptType::Read);
  auto marked = co_await std::move(marking);
  if (!marked) co_return fail(from_mxc("mark thread timeline read", marked.error()));
  const bool sent = *marked == mxc::ui::ReadMarking::Sent;
  auto guarding = accounts::ensure_active_account_unchanged(core, *active);
  if (auto unchanged = co_await std::move(guarding); !unchanged) {
    co_return fail(std::move(unchanged.error()));
  }
  auto finished = core.read_model()->finish_read(key, token, read_ms);
  if (finished.save_unread_files) {
    auto save =
        save_unread_files(core.read_model(), active->data_dir, {.state = true, .mentions = true});
    co_await std::move(save);
  }
  co_return sent || finished.changed;
}

base::Task<CoreResult<bool>> mark_thread_timeline_as_read(MatrixCore core, std::string room_id,
                                                          std::string thread_root) {
  const std::uint64_t read_ms = read_time_ms(core.clock());
  auto token = begin_pending_read(core, TimelineKey::thread(room_id, thread_root));
  auto marking = mark_thread_timeline_as_read_with_pending(
      std::move(core), std::move(token), std::move(room_id), std::move(thread_root), read_ms);
  co_return co_await std::move(marking);
}

base::Task<CoreResult<bool>> mark_room_and_threads_as_read(MatrixCore core, std::string room_id) {
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const std::uint64_t read_ms = read_time_ms(core.clock());
  auto roots = core.read_model()->unread_thread_root_event_ids(room_id);
  std::vector<std::pair<std::string, std::optional<std::string>>> pending;
  for (const auto& root : roots) {
    pending.emplace_back(root, begin_pending_read(core, TimelineKey::thread(room_id, root)));
  }
  auto finish = [&] {
    for (const auto& [root, token] : pending) {
      cancel_pending_read(core, TimelineKey::thread(room_id, root), token);
    }
  };
  auto marking = mark_room_timeline_as_read(core, room_id);
  auto main = co_await std::move(marking);
  if (!main) {
    finish();
    co_return std::unexpected(std::move(main.error()));
  }
  bool changed = *main;
  for (const auto& [root, token] : pending) {
    auto thread = mark_thread_timeline_as_read_with_pending(core, token, room_id, root, read_ms);
    auto marked = co_await std::move(thread);
    if (!marked) {
      finish();
      co_return std::unexpected(std::move(marked.error()));
    }
    changed |= *marked;
  }
  finish();
  auto guarding = accounts::ensure_active_account_unchanged(core, *active);
  if (auto unchanged = co_await std::move(guarding); !unchanged) {
    co_return std::unexpected(std::move(unchanged.error()));
  }
  const bool dropped = core.read_model()->set_room_read_watermark(room_id, read_ms);
  if (dropped) {
    auto save = save_unread_files(core.read_model(), active->data_dir, {.mentions = true});
    co_await std::move(save);
  }
  co_return changed || dropped;
}

}  // namespace matrix_core::client
