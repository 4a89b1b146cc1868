// The room list stream's flush: turns every listed room into a room summary, merges them into the
// read model, saves the local unread state, tells the front end and refreshes the pictures of the
// rooms that changed; and its check that the initial room list is complete. The cache reads and
// the file write run on the blocking pool.
#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "matrix_core/mapping/room_summary_from_room.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/event_cache.hpp"
#include "room_list_state.hpp"
#include "room_preview_reads.hpp"
#include "ui_services/event_handlers/bounded_runs.hpp"

namespace matrix_core::ui_services::room_list {
namespace {

// Room summaries built at a time by one flush.
constexpr std::size_t kConcurrentSummaryBuilds = 8;

// The newest cached events of each room, oldest first, for its latest preview: a bounded read per
// room, on the blocking pool. A room the cache cannot read gets no preview events.
struct LatestEvents {
  std::vector<base::json::Value> events;
  // The token of the gap the cached events begin at, when fewer than kPreviewEvents lie after it.
  std::optional<std::string> gap;
};

std::vector<LatestEvents> latest_events(const mxc::Client& client,
                                        const std::vector<std::string>& room_ids) {
  std::vector<LatestEvents> out(room_ids.size());
  const auto& cache = client.event_cache();
  if (!cache) return out;
  for (std::size_t i = 0; i < room_ids.size(); ++i) {
    auto cached = cache->latest_events(room_ids[i], kPreviewEvents);
    if (!cached) continue;
    out[i].events.reserve(cached->events.size());
    for (auto& e : cached->events) out[i].events.push_back(e.event.json());
    if (cached->gap && cached->events.size() < kPreviewEvents) {
      out[i].gap = std::move(cached->gap->prev_batch);
    }
  }
  return out;
}

// The room's summary, as the room summary builder makes it, into slot `i`.
base::Task<void> build_summary(std::shared_ptr<mxc::Client> client, std::string room_id,
                               std::optional<std::vector<RoomAvatarMember>> cached,
                               std::shared_ptr<const trust::SenderTrustPolicy> policy,
                               std::shared_ptr<media::SenderProfileResolver> profiles,
                               std::shared_ptr<std::vector<std::optional<RoomSummary>>> slots,
                               std::size_t i) {
  auto id = mxc::RoomId::parse(room_id);
  if (!id) co_return;
  auto building = mapping::room_summary_from_room(
      std::move(client), std::move(*id), std::move(cached), std::move(policy), std::move(profiles));
  auto built = co_await std::move(building);
  (*slots)[i] = std::move(built);
}

}  // namespace

base::Task<void> RoomListStream::flush() {
  service->add_one_page();
  // Read after the installed flag: once it is set, the sync flag is this run's own.
  synced_at_last_flush = is_installed() && read_model->read([](const store::ReadModel& m) {
    return m.initial_sync_seen;
  });
  auto recompute = refresh.take();
  std::unordered_set<std::string_view> listed;
  for (const auto& room : rooms) listed.insert(room->room_id);
  std::erase_if(avatar_members, [&](const auto& e) { return !listed.contains(e.first); });
  std::erase_if(flushed_entries, [&](const auto& e) { return !listed.contains(e.first); });
  std::erase_if(flushed_summaries, [&](const auto& e) { return !listed.contains(e.first); });
  std::erase_if(flushed_workspaces_events,
                [&](const auto& e) { return !listed.contains(e.first); });

  // Only the rooms that changed since the last flush are read and mapped again; the others keep
  // the summary they had.
  // A room whose latest message was still encrypted is read again too: its key may have come since,
  // and a late decryption changes the cache, not the room's entry.
  std::set<std::string> reread = recompute;
  if (preview_reads) reread.merge(preview_reads->take_changed());
  for (const auto& [id, summary] : flushed_summaries) {
    if (summary.latest_preview &&
        std::holds_alternative<preview::Encrypted>(*summary.latest_preview)) {
      reread.insert(id);
    }
  }
  std::vector<std::size_t> stale = room_list_rooms_to_read(rooms, flushed_entries, reread);
  std::vector<std::string> room_ids;
  room_ids.reserve(stale.size());
  for (std::size_t i : stale) room_ids.push_back(rooms[i]->room_id);
  // Every room that changed is built again by the room summary builder, a few at a time; the
  // summary of a room the client no longer knows is left as it was.
  auto slots = std::make_shared<std::vector<std::optional<RoomSummary>>>(stale.size());
  {
    auto shared_policy = std::make_shared<const trust::SenderTrustPolicy>(policy);
    std::vector<std::optional<std::vector<RoomAvatarMember>>> cached(stale.size());
    for (std::size_t k = 0; k < stale.size(); ++k) {
      const auto& id = rooms[stale[k]]->room_id;
      if (recompute.contains(id)) continue;
      if (auto it = avatar_members.find(id); it != avatar_members.end()) cached[k] = it->second;
    }
    auto building = bounded_runs::run_indexed(
        stale.size(), kConcurrentSummaryBuilds, [&, shared_policy, slots](std::size_t k) {
          return build_summary(client, rooms[stale[k]]->room_id, std::move(cached[k]),
                               shared_policy, sender_profiles, slots, k);
        });
    co_await std::move(building);
  }
  // One job on the blocking pool reads the rooms' bound workspaces events (for the read model's
  // record of them) and, for a joined room with nothing to preview, its newest cached events:
  // the page behind a gap there is read back in the background and the room built again.
  std::vector<bool> unpreviewed(stale.size(), false);
  for (std::size_t k = 0; k < stale.size(); ++k) {
    const auto& built = (*slots)[k];
    unpreviewed[k] =
        built && !built->latest_preview && rooms[stale[k]]->state == mxc::RoomState::Joined;
  }
  auto read = base::blocking([client = client, ids = room_ids, unpreviewed] {
    std::vector<std::string> bare;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (unpreviewed[k]) bare.push_back(ids[k]);
    }
    return std::pair{
        client->read_stored_state_events(ids, std::string(mapping::room_workspace::kStateType)),
        latest_events(*client, bare)};
  });
  auto reads = co_await std::move(read);
  const auto& workspaces = reads.first;
  const auto& previews = reads.second;

  std::vector<RoomSummary> summaries;
  summaries.reserve(rooms.size());
  for (std::size_t i = 0, k = 0, bare = 0; i < rooms.size(); ++i) {
    const auto& room = rooms[i];
    if (k == stale.size() || stale[k] != i) {
      summaries.push_back(flushed_summaries.at(room->room_id));
      continue;
    }
    auto& built = (*slots)[k];
    if (!built) {
      // Gone from the client meanwhile: the last summary stands until the list drops the room.
      if (auto it = flushed_summaries.find(room->room_id); it != flushed_summaries.end()) {
        summaries.push_back(it->second);
      } else {
        RoomSummary bare_summary;
        bare_summary.room_id = room->room_id;
        summaries.push_back(std::move(bare_summary));
      }
      ++k;
      continue;
    }
    if (workspaces[k] && workspaces[k]->event_id()) {
      flushed_workspaces_events.insert_or_assign(room->room_id,
                                                 std::string(*workspaces[k]->event_id()));
    } else {
      flushed_workspaces_events.erase(room->room_id);
    }
    if (unpreviewed[k]) {
      const auto& gap = previews[bare++].gap;
      if (preview_reads && gap) preview_reads->request(room->room_id, *gap);
    }
    ++k;
    RoomSummary summary = std::move(*built);
    avatar_members[room->room_id] = summary.avatar_members;
    flushed_entries[room->room_id] = room;
    flushed_summaries[room->room_id] = summary;
    summaries.push_back(std::move(summary));
  }

  AvatarTargets targets;
  for (const auto& summary : summaries) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& member : summary.avatar_members) {
      if (member.avatar_url) pairs.emplace_back(member.user_id, *member.avatar_url);
    }
    if (!pairs.empty()) targets.emplace(summary.room_id, std::move(pairs));
  }

  store::RoomNameEvents name_events;
  for (const auto& room : rooms) {
    if (room->name_event_id) name_events.emplace(room->room_id, *room->name_event_id);
  }
  auto applied = read_model->apply_room_summaries(std::move(summaries), name_events,
                                                  flushed_workspaces_events);
  auto& outcome = applied.outcome;
  if (applied.unread_state) {
    // Written from the state as it is under the savers' lock, never from the copy taken here: a
    // save of a newer state may have run in between.
    auto save = base::blocking([model = read_model, dir = account_dir] {
      return model->save_unread_files(dir, {.state = true});
    });
    auto saved = co_await std::move(save);
    if (saved.state && !*saved.state) {
      base::log::warn(kLog, "failed to persist local unread state",
                      {{"error", saved.state->error().display()}});
    }
  }
  std::vector<mxc::ui::RoomListEntry> avatar_rooms;
  {
    std::unordered_set<std::string_view> wanted(outcome.changed_room_ids.begin(),
                                                outcome.changed_room_ids.end());
    for (const auto& room : rooms) {
      if (avatars_pending_for_all || wanted.contains(room->room_id) ||
          recompute.contains(room->room_id)) {
        avatar_rooms.push_back(room);
      }
    }
    avatars_pending_for_all = false;
  }
  if (!avatar_rooms.empty() && supervisor && media_store) {
    std::erase_if(targets, [&](const auto& e) {
      return std::ranges::none_of(avatar_rooms,
                                  [&](const auto& r) { return r->room_id == e.first; });
    });
    supervisor->spawn(refresh_room_avatars(client, *media_store, read_model,
                                           std::move(avatar_rooms), std::move(targets)));
  }
  retry_interval = kFirstRetry;
}

void RoomListStream::ready_check() {
  using Step = store::RoomListReadiness;
  if (!is_installed()) {
    // The read model still speaks of the account these services replace.
    back_off();
    return;
  }
  switch (read_model->check_room_list_ready(synced_at_last_flush)) {
    case Step::BackOff:
      back_off();
      return;
    case Step::FlushFirst:
      dirty = true;
      retry_interval = kFirstRetry;
      timer = clock->monotonic_now();
      return;
    case Step::Ready:
      initial_pending = false;
      timer.reset();
      return;
  }
}

}  // namespace matrix_core::ui_services::room_list
