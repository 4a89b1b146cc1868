#include "room_preview_reads.hpp"

#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/log/log.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/event_cache.hpp"
#include "room_list_state.hpp"

namespace matrix_core::ui_services::room_list {

struct PreviewReads::State {
  std::shared_ptr<mxc::Client> client;
  std::optional<AccountTaskSupervisor> supervisor;
  AvatarMemberRefreshState changed_wake;

  std::mutex mu;
  // (room, gap token) pairs read or queued in this run.
  std::set<std::pair<std::string, std::string>> seen;
  // Rooms queued or being read.
  std::set<std::string> busy;
  std::deque<std::string> queued;
  std::size_t running = 0;
  std::set<std::string> changed;
};

namespace {

using State = PreviewReads::State;

void start_queued(const std::shared_ptr<State>& state);

base::Task<void> read_back(std::shared_ptr<State> state, std::string room_id) {
  bool changed = false;
  std::optional<std::string> left_gap;
  if (auto room = mxc::RoomId::parse(room_id)) {
    // The same read as a timeline's first page back: the cache's newest events, its gap filled
    // from the server and stored in place.
    auto reading = state->client->paginate_backwards(*room, std::nullopt, kPreviewEvents);
    auto page = co_await std::move(reading);
    if (page) {
      // Stopped short by the server, what it gave before is in the cache all the same: the
      // preview is read again from there.
      changed = true;
      if (page->gap) left_gap = page->gap->prev_batch;
      if (page->failure) {
        base::log::warn(kLog, "the server failed part of a room's read-back for its preview",
                        {{"room_id", std::string_view(room_id)},
                         {"error", page->failure->full_message()}});
      }
    } else {
      base::log::warn(kLog, "failed to read back a room for its preview",
                      {{"room_id", std::string_view(room_id)},
                       {"error", page.error().full_message()}});
    }
  }
  {
    std::lock_guard lock(state->mu);
    --state->running;
    state->busy.erase(room_id);
    // The gap the read stopped at is not read again: a room whose history holds nothing to
    // preview costs one read, not a walk to its start.
    if (left_gap) state->seen.emplace(room_id, std::move(*left_gap));
    if (changed) state->changed.insert(room_id);
  }
  if (changed) state->changed_wake.queue({});
  start_queued(state);
}

void start_queued(const std::shared_ptr<State>& state) {
  std::vector<std::string> starting;
  {
    std::lock_guard lock(state->mu);
    while (state->running < kPreviewReadsAtOnce && !state->queued.empty()) {
      starting.push_back(std::move(state->queued.front()));
      state->queued.pop_front();
      ++state->running;
    }
  }
  // A closed supervisor drops the read: the account, and these reads with it, are going away.
  for (auto& room_id : starting) state->supervisor->spawn(read_back(state, room_id));
}

}  // namespace

PreviewReads::PreviewReads(std::shared_ptr<mxc::Client> client, AccountTaskSupervisor supervisor,
                           AvatarMemberRefreshState changed)
    : state_(std::make_shared<State>()) {
  state_->client = std::move(client);
  state_->supervisor.emplace(std::move(supervisor));
  state_->changed_wake = std::move(changed);
}

void PreviewReads::request(const std::string& room_id, const std::string& prev_batch) const {
  {
    std::lock_guard lock(state_->mu);
    if (state_->busy.contains(room_id)) return;
    if (!state_->seen.emplace(room_id, prev_batch).second) return;
    state_->busy.insert(room_id);
    state_->queued.push_back(room_id);
  }
  start_queued(state_);
}

void PreviewReads::cache_changed(const std::set<std::string>& room_ids) const {
  if (room_ids.empty()) return;
  {
    std::lock_guard lock(state_->mu);
    state_->changed.insert(room_ids.begin(), room_ids.end());
  }
  state_->changed_wake.queue({});
}

std::set<std::string> PreviewReads::take_changed() const {
  std::lock_guard lock(state_->mu);
  return std::exchange(state_->changed, {});
}

}  // namespace matrix_core::ui_services::room_list
