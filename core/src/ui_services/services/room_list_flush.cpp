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
#include "matrix_core/service_notification/inviter.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/event_cache.hpp"
#include "room_list_state.hpp"
#include "room_preview_reads.hpp"

namespace matrix_core::ui_services::room_list {
namespace {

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

// What a room's summary takes from its synced state beyond the room's info.
struct RoomStateReads {
  // An invitation's details: who sent it, with that member's name and picture.
  std::optional<RoomInvitationDetails> invitation;
  bool service_notification_marker = false;
  // The other person of a direct chat.
  std::optional<std::string> direct_user_id;
};

std::optional<std::string> content_text(const mxc::Event& e, std::string_view key) {
  auto v = e.content_str(key);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// The inviter's member event comes with the invitation's stripped state; a direct chat's other
// person is the first direct target with a member event, else, for a room m.direct does not
// list (an invitation to a direct chat), its one other active member.
RoomStateReads room_state_reads(const mxc::Client& client, const mxc::RoomInfo& room) {
  RoomStateReads out;
  const std::vector<std::string> id{room.room_id};
  auto member_of = [&](const std::string& user) {
    return std::move(client.read_stored_state_events(id, "m.room.member", user).front());
  };
  if (room.state == mxc::RoomState::Invited && room.inviter) {
    RoomInvitationDetails invitation;
    invitation.inviter_user_id = room.inviter;
    invitation.reason = room.invite_reason;
    if (auto inviter = member_of(*room.inviter)) {
      invitation.inviter_display_name = content_text(*inviter, "displayname");
      invitation.inviter_avatar_url = content_text(*inviter, "avatar_url");
    }
    out.invitation = std::move(invitation);
  }
  out.service_notification_marker =
      client.read_stored_state_events(id, "tamsi.service_notification").front().has_value();
  for (const auto& target : room.direct_targets) {
    if (mxc::UserId::parse(target) && member_of(target)) {
      out.direct_user_id = target;
      break;
    }
  }
  if (room.direct_targets.empty() && room.active_members() <= 2 && room.heroes.size() == 1) {
    out.direct_user_id = room.heroes.front();
  }
  return out;
}

// What a flush reads of the rooms it maps again, by their order.
struct StaleRoomReads {
  std::vector<LatestEvents> previews;
  std::vector<std::optional<mxc::Event>> workspaces;
  std::vector<RoomStateReads> state;
};

}  // namespace

base::Task<void> RoomListStream::flush() {
  service->add_one_page();
  synced_at_last_flush =
      stored_sync ||
      read_model->read([](const store::ReadModel& m) { return m.initial_sync_seen; });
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
    if (summary.latest_preview && std::holds_alternative<preview::Encrypted>(*summary.latest_preview)) {
      reread.insert(id);
    }
  }
  std::vector<std::size_t> stale = room_list_rooms_to_read(rooms, flushed_entries, reread);
  std::vector<std::string> room_ids;
  std::vector<mxc::ui::RoomListEntry> stale_rooms;
  room_ids.reserve(stale.size());
  stale_rooms.reserve(stale.size());
  for (std::size_t i : stale) {
    room_ids.push_back(rooms[i]->room_id);
    stale_rooms.push_back(rooms[i]);
  }
  // One job on the blocking pool reads the rooms' latest events, their bound workspaces (any
  // member may bind one) and the members their summaries name, as their synced state holds them.
  // Named first (see "Coroutines and GCC 12" in docs/conventions.md).
  auto read = base::blocking(
      [client = client, ids = std::move(room_ids), stale_rooms = std::move(stale_rooms)] {
        StaleRoomReads out{latest_events(*client, ids),
                           client->read_stored_state_events(
                               ids, std::string(mapping::room_workspace::kStateType)),
                           {}};
        out.state.reserve(stale_rooms.size());
        for (const auto& room : stale_rooms) out.state.push_back(room_state_reads(*client, *room));
        return out;
      });
  auto reads = co_await std::move(read);
  const auto& previews = reads.previews;
  const auto& workspaces = reads.workspaces;

  std::string own = client->user_id().value_or("");
  std::optional<std::string_view> own_view;
  if (!own.empty()) own_view = own;
  std::vector<RoomSummary> summaries;
  summaries.reserve(rooms.size());
  for (std::size_t i = 0, k = 0; i < rooms.size(); ++i) {
    const auto& room = rooms[i];
    if (k == stale.size() || stale[k] != i) {
      summaries.push_back(flushed_summaries.at(room->room_id));
      continue;
    }
    mapping::RoomSummaryInputs inputs;
    inputs.room = room.get();
    inputs.own_user_id = own;
    inputs.workspaces_event = workspaces[k] ? &workspaces[k]->json() : nullptr;
    if (workspaces[k] && workspaces[k]->event_id()) {
      flushed_workspaces_events.insert_or_assign(room->room_id,
                                                 std::string(*workspaces[k]->event_id()));
    } else {
      flushed_workspaces_events.erase(room->room_id);
    }
    inputs.events = previews[k].events;
    RoomStateReads& state = reads.state[k];
    inputs.invitation = std::move(state.invitation);
    inputs.is_service_notification =
        state.service_notification_marker ||
        (room->state == mxc::RoomState::Invited && room->inviter &&
         service_notification::is_service_notification_inviter(*room->inviter, own_view));
    inputs.direct_user_id = std::move(state.direct_user_id);
    if (!recompute.contains(room->room_id)) {
      if (auto it = avatar_members.find(room->room_id); it != avatar_members.end()) {
        inputs.avatar_members = it->second;
      }
    }
    auto summary = mapping::room_summary_from_inputs(inputs, policy);
    // Nothing to preview before a gap: the page behind it is read back in the background, and
    // the room is mapped again once it is stored.
    if (preview_reads && previews[k].gap && !summary.latest_preview &&
        room->state == mxc::RoomState::Joined) {
      preview_reads->request(room->room_id, *previews[k].gap);
    }
    ++k;
    avatar_members[room->room_id] = summary.avatar_members;
    flushed_entries[room->room_id] = room;
    flushed_summaries[room->room_id] = summary;
    summaries.push_back(std::move(summary));
  }

  // The latest message's sender of each room read again, by the name the timeline shows them
  // with: from their member event, else their profile. A sync that renames them rereads the room
  // (and drops the room's cached names).
  if (sender_profiles) {
    for (std::size_t i : stale) {
      RoomSummary& summary = summaries[i];
      if (!summary.latest_sender || summary.latest_is_own) continue;
      auto room_id = mxc::RoomId::parse(summary.room_id);
      if (!room_id) continue;
      auto naming = sender_profiles->resolve_sender_display_name(*room_id, *summary.latest_sender);
      summary.latest_sender_display_name = co_await std::move(naming);
      flushed_summaries[summary.room_id].latest_sender_display_name =
          summary.latest_sender_display_name;
    }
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
  if (auto& unread = applied.unread_state) {
    auto save = base::blocking([dir = account_dir, state = std::move(*unread)] {
      return session::save_unread_state(dir, state);
    });
    auto saved = co_await std::move(save);
    if (!saved) {
      base::log::warn(kLog, "failed to persist local unread state",
                      {{"error", saved.error().display()}});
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
      return std::ranges::none_of(avatar_rooms, [&](const auto& r) { return r->room_id == e.first; });
    });
    supervisor->spawn(refresh_room_avatars(client, *media_store, read_model,
                                           std::move(avatar_rooms), std::move(targets)));
  }
  retry_interval = kFirstRetry;
}

void RoomListStream::ready_check() {
  using Step = store::RoomListReadiness;
  switch (read_model->check_room_list_ready(synced_at_last_flush, stored_sync)) {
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
