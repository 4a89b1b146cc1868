/*
 * Collects the inputs for one room's summary from the client and passes them to
 * room_summary_from_inputs. The main coroutine gathers cached events, the latest sender's name,
 * workspace state, invitation details, members and avatars one after another, because some later
 * steps depend on earlier results. An unknown room ends it with no summary, while a failed lookup
 * on the way leaves its input unset or falls back to the room's own count. The
 * service-notification and direct-counterpart checks can also be called on their own, so they look
 * the room up again by id.
 */
#include "matrix_core/mapping/room_summary_from_room.hpp"

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/service_notification/inviter.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/event_cache.hpp"

namespace matrix_core::mapping {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::mapping::room_summary";

using Value = base::json::Value;

// The newest events of the cache, oldest first, read back page by page until one previews: past
// every gap in what the cache holds, never asking the server.
std::vector<Value> newest_events(const std::shared_ptr<mxc::store::EventCache>& cache,
                                 const std::string& room_id,
                                 const trust::SenderTrustPolicy& policy) {
  // Pages come back newest page first, so a later page goes in front of what is already held. If
  // the first page holds events 51 to 100 and the second 1 to 50, the result runs from 1 to 100.
  // Without a cache the list is empty.
  std::vector<Value> out;
  if (!cache) return out;
  std::optional<mxc::store::EventPosition> before;
  for (std::size_t page = 0; page < kPreviewMaxPages; ++page) {
    auto read = cache->paginate_backwards(room_id, before, kPreviewPageSize,
                                          mxc::store::DroppedGaps::kReadThrough);
    // A failed read is not an error for the caller: the pages gathered so far are still returned.
    if (!read) return out;
    std::vector<Value> older;
    older.reserve(read->events.size() + out.size());
    for (auto& e : read->events) older.push_back(std::move(e.event.json()));
    // Tests the new page alone, before the merge, because the pages already in out have failed the
    // same test.
    bool found = latest_room_preview(older, policy).has_value();
    older.insert(older.end(), std::make_move_iterator(out.begin()),
                 std::make_move_iterator(out.end()));
    out = std::move(older);
    // The check on next matters for termination: an empty position is what the first pass uses to
    // start at the newest event, so carrying one over would read the same page again.
    if (found || read->events.empty() || read->reached_start || !read->next) break;
    before = read->next;
  }
  return out;
}

// Copies the text into an owned string, so the result does not depend on the event staying alive.
std::optional<std::string> content_string(const mxc::Event& e, std::string_view key) {
  auto v = e.content_str(key);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// The client and room are held by reference across the suspension, so the caller must keep both
// alive until the task finishes. The callers here do so by taking them as by-value coroutine
// parameters.
base::Task<std::expected<std::optional<mxc::Event>, mxc::Error>> stored_state(
    const std::shared_ptr<mxc::Client>& client, const mxc::RoomId& room, std::string type,
    std::string key) {
  auto lookup = client->stored_state_event(room, std::move(type), std::move(key));
  co_return co_await std::move(lookup);
}

base::Task<std::expected<std::vector<mxc::Event>, mxc::Error>> members_of(
    const std::shared_ptr<mxc::Client>& client, const mxc::RoomId& room,
    std::vector<std::string> memberships) {
  auto loading = client->members(room, std::move(memberships));
  co_return co_await std::move(loading);
}

std::vector<std::string> active() {
  return {"join", "invite"};
}
std::vector<std::string> joined_only() {
  return {"join"};
}

}  // namespace

// The marker state event decides by its presence; its content is not looked at. A failed lookup
// counts as no marker and falls through to the second test, which applies to pending invitations
// with a known inviter.
base::Task<bool> is_service_notification_room(std::shared_ptr<mxc::Client> client,
                                              mxc::RoomId room_id) {
  auto marker_lookup = stored_state(client, room_id, "tamsi.service_notification", "");
  auto marker = co_await std::move(marker_lookup);
  if (marker && *marker) co_return true;
  auto room = client->room(room_id);
  if (!room || room->state != mxc::RoomState::Invited || !room->inviter) co_return false;
  auto own = client->user_id();
  co_return service_notification::is_service_notification_inviter(
      *room->inviter, own ? std::optional<std::string_view>(*own) : std::nullopt);
}

// Uses the room's direct targets when it has any, and otherwise infers the counterpart from the
// membership list. The two ways are not mixed: if no listed target qualifies, the answer is empty
// and members are not consulted.
base::Task<std::optional<std::string>> direct_room_counterpart_user_id(
    std::shared_ptr<mxc::Client> client, mxc::RoomId room_id) {
  auto room = client->room(room_id);
  if (!room) co_return std::nullopt;
  if (!room->direct_targets.empty()) {
    for (const auto& target : room->direct_targets) {
      if (!mxc::UserId::parse(target)) continue;
      auto member_lookup = stored_state(client, room_id, "m.room.member", target);
      auto member = co_await std::move(member_lookup);
      if (!member) {
        base::log::warn(kLogTarget, "failed to load direct room counterpart member",
                        {{"error", member.error().full_message()},
                         {"room_id", room_id.str()},
                         {"user_id", target}});
        continue;
      }
      // The first target with a stored member event wins, whatever membership that event records,
      // so someone who has left can still be the counterpart.
      if (*member) co_return target;
    }
    co_return std::nullopt;
  }
  auto members_loading = members_of(client, room_id, active());
  auto members = co_await std::move(members_loading);
  if (!members) {
    base::log::warn(kLogTarget, "failed to load direct room members",
                    {{"error", members.error().full_message()}, {"room_id", room_id.str()}});
    co_return std::nullopt;
  }
  auto own = client->user_id();
  std::vector<std::string> others;
  for (const auto& m : *members) {
    auto user = m.state_key();
    // When the own id is unknown nobody is filtered out, so a room of two yields two candidates
    // and therefore no counterpart.
    if (user && (!own || *user != *own)) others.emplace_back(*user);
  }
  // Exactly one other joined or invited user is needed; with two or more the choice would be
  // arbitrary.
  if (others.size() == 1) co_return others.front();
  co_return std::nullopt;
}

// The policy must not be null, as it is dereferenced without a check. A null profiles just leaves
// the latest sender's display name unset.
base::Task<std::optional<RoomSummary>> room_summary_from_room(
    std::shared_ptr<mxc::Client> client, mxc::RoomId room_id,
    std::optional<std::vector<RoomAvatarMember>> cached_avatar_members,
    std::shared_ptr<const trust::SenderTrustPolicy> policy,
    std::shared_ptr<media::SenderProfileResolver> profiles) {
  auto room = client->room(room_id);
  if (!room) co_return std::nullopt;
  bool invited = room->state == mxc::RoomState::Invited;

  RoomSummaryInputs in;
  // The inputs point into this frame, at room here and at workspaces_event below, so both locals
  // must stay in place until room_summary_from_inputs has run.
  in.room = &*room;
  in.own_user_id = client->user_id().value_or("");

  // The lambda captures its own cache pointer, id and policy pointer, so the blocking read does
  // not lean on this frame's variables.
  auto read_events = [cache = client->event_cache(), id = room_id.str(), policy] {
    return newest_events(cache, id, *policy);
  };
  auto reading = base::blocking(std::move(read_events));
  std::vector<Value> events = co_await std::move(reading);
  in.events = events;
  auto latest = latest_room_preview(events, *policy);
  if (latest && profiles) {
    auto naming = profiles->resolve_sender_display_name(room_id, latest->sender);
    in.latest_sender_display_name = co_await std::move(naming);
  }

  auto workspaces_lookup = stored_state(client, room_id, std::string(room_workspace::kStateType), "");
  auto workspaces = co_await std::move(workspaces_lookup);
  std::optional<Value> workspaces_event;
  if (workspaces && *workspaces) workspaces_event = (*workspaces)->json();
  in.workspaces_event = workspaces_event ? &*workspaces_event : nullptr;

  if (invited && room->inviter) {
    RoomInvitationDetails invitation;
    invitation.inviter_user_id = room->inviter;
    invitation.reason = room->invite_reason;
    auto inviter_lookup = stored_state(client, room_id, "m.room.member", *room->inviter);
    auto inviter = co_await std::move(inviter_lookup);
    if (inviter && *inviter) {
      invitation.inviter_display_name = content_string(**inviter, "displayname");
      invitation.inviter_avatar_url = content_string(**inviter, "avatar_url");
    }
    in.invitation = std::move(invitation);
  }

  // Must be settled before the member loading below, whose condition reads the result.
  auto testing_service = is_service_notification_room(client, room_id);
  in.is_service_notification = co_await std::move(testing_service);

  bool direct = room->is_direct();
  std::uint64_t kept = room->active_members();
  // Direct rooms get a real member count, and so do rooms whose summary reports zero, unless they
  // are service notification rooms. Other rooms keep the summary count and skip the load.
  if (direct || (kept == 0 && !in.is_service_notification)) {
    auto members_loading = members_of(client, room_id, active());
    auto members = co_await std::move(members_loading);
    if (members) {
      in.loaded_active_member_count = members->size();
    } else {
      base::log::warn(kLogTarget, "failed to load active room members; using summary count",
                      {{"error", members.error().full_message()}, {"room_id", room_id.str()}});
    }
  }
  std::uint64_t count = in.loaded_active_member_count.value_or(kept);
  // A counterpart makes sense for at most two active members: a direct room with 2 gets the
  // lookup, one with 3 does not.
  if ((direct || in.is_service_notification) && count < 3) {
    auto finding = direct_room_counterpart_user_id(client, room_id);
    in.direct_user_id = co_await std::move(finding);
  }

  if (!invited) {
    // A cached list is taken as it is, even when empty, and saves loading the joined members.
    if (cached_avatar_members) {
      in.avatar_members = std::move(*cached_avatar_members);
    } else {
      auto joined_loading = members_of(client, room_id, joined_only());
      auto joined = co_await std::move(joined_loading);
      if (!joined) {
        base::log::warn(kLogTarget, "failed to load room avatar members",
                        {{"error", joined.error().full_message()}, {"room_id", room_id.str()}});
      } else {
        auto levels = room->power_levels_view();
        std::vector<RoomMemberView> views;
        for (const auto& m : *joined) {
          auto user = m.state_key();
          if (!user) continue;
          RoomMemberView v;
          v.user_id = std::string(*user);
          v.display_name = content_string(m, "displayname");
          v.avatar_url = content_string(m, "avatar_url");
          v.power_level = levels.user_level(*user);
          // Capped before the cast, because a timestamp above the signed 64-bit maximum would
          // otherwise turn negative.
          if (auto ts = m.origin_server_ts()) {
            v.membership_ts = static_cast<std::int64_t>(
                std::min<std::uint64_t>(*ts, std::numeric_limits<std::int64_t>::max()));
          }
          views.push_back(std::move(v));
        }
        in.avatar_members = room_avatar_members(std::move(views));
      }
    }
  }
  co_return room_summary_from_inputs(in, *policy);
}

}  // namespace matrix_core::mapping
