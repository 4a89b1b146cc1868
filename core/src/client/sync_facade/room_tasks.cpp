/*
 * Keeps invitations and direct rooms in order on the user's behalf. One part accepts pending
 * invitations from inviters who qualify: service notifications, known contacts, and a bridge user
 * if the organisation is on the published allowlist. Contacts are gathered from the directory and
 * from the other members of direct rooms. The other part removes the direct marker from rooms that
 * have grown into groups, holding the direct room lock from its check to its change. Failed
 * requests are logged and do not stop the remaining rooms.
 */
#include "matrix_core/client/sync_facade/room_tasks.hpp"

#include <algorithm>

#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "client/sync_facade/room_lookup.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/upstream_session/upstream_session.hpp"
#include "matrix_core/contacts/contacts.hpp"
#include "matrix_core/service_notification/inviter.hpp"
#include "matrix_core/tamsi_config/published_config.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client::sync_facade";
// The directory and the organisation answers are small documents.
constexpr std::uint64_t kMaxDirectoryBody = 8u << 20;

// Null for an absent key as well as for a value that is not a string.
const base::json::String* text_of(const base::json::Value& object, std::string_view key) {
  const auto* v = object.find(key);
  return v ? v->as_string() : nullptr;
}

std::optional<std::string> text_member(const base::json::Value& object, std::string_view key) {
  const auto* v = text_of(object, key);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

base::Task<std::expected<std::string, mxc::Error>> authed_get(std::shared_ptr<mxc::Client> client,
                                                              std::string path) {
  mxc::api::RequestOptions options;
  options.max_body_size = kMaxDirectoryBody;
  auto request = client->api().send("GET", std::move(path), std::nullopt, options);
  auto response = co_await std::move(request);
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return std::move(response->body);
}

// The homeserver's published configuration, read as every other feature reads it: the same
// address, limits, log lines and the last configuration it published while it cannot answer.
base::Task<TamsiConfig> fetch_tamsi_config(std::shared_ptr<mxc::Client> client) {
  auto homeserver = base::url::Url::parse(client->homeserver_url());
  // An address that does not parse leads to a default configuration without any request.
  if (!homeserver) co_return TamsiConfig{};
  auto fetch = accounts::fetch_tamsi_config_for_homeserver(std::move(*homeserver));
  co_return co_await std::move(fetch);
}

// The localpart of `user_id`, provided both ids parse and name the same server. An unknown own id
// yields nothing, since there is no server to compare with.
std::optional<std::string> localpart_on_own_server(std::string_view user_id,
                                                   const std::optional<std::string>& own) {
  if (!own) return std::nullopt;
  auto parsed = mxc::UserId::parse(user_id);
  auto mine = mxc::UserId::parse(*own);
  if (!parsed || !mine || parsed->server_name() != mine->server_name()) return std::nullopt;
  return std::string(parsed->localpart());
}

}  // namespace

namespace {

constexpr std::string_view kDirectLog = "matrix_core::client";

}  // namespace

// The other member of a direct room: the first direct target that is a member, or, in a room
// marked direct without any target (made by another client), its only active member besides
// the user. A target that is the user itself (m.direct may list a room under the user's own id
// too) is never the other person: answering it would hide the real one. Failures are logged and
// read as not found.
base::Task<std::optional<mxc::Event>> direct_room_counterpart(std::shared_ptr<mxc::Client> client,
                                                              const mxc::RoomInfo& room,
                                                              const mxc::RoomId& room_id) {
  auto own = client->user_id();
  for (const auto& target : room.direct_targets) {
    auto user = mxc::UserId::parse(target);
    if (!user || (own && target == *own)) continue;
    auto lookup = client->member(room_id, *user);
    auto member = co_await std::move(lookup);
    // A failed lookup rules out this target only; a later target may still be the counterpart.
    if (!member) {
      base::log::warn(kDirectLog, "failed to load direct contact member",
                      {{"error", member.error().full_message()},
                       {"room_id", room.room_id},
                       {"user_id", target}});
      continue;
    }
    // The store keeps the last membership event of a user who left or was banned: no longer a
    // member, so the next target is looked at.
    if (!*member) continue;
    const auto* membership = text_of((*member)->content(), "membership");
    if (membership && (*membership == "leave" || *membership == "ban")) continue;
    co_return std::move(**member);
  }
  // Reaching this line means no listed target is a member. Where targets exist, the room is not
  // searched for someone else: a remaining member need not be the person the room was made for.
  if (!room.direct_targets.empty()) co_return std::nullopt;
  auto load = client->members(room_id, {"join", "invite"});
  auto members = co_await std::move(load);
  if (!members) {
    base::log::warn(kDirectLog, "failed to load direct contact members",
                    {{"error", members.error().full_message()}, {"room_id", room.room_id}});
    co_return std::nullopt;
  }
  std::optional<mxc::Event> other;
  for (auto& member : *members) {
    // If the own id is unknown nobody is skipped, so a room with the user and one other person
    // counts as having two candidates and gives no answer.
    if (own && member.state_key() == std::optional<std::string_view>(*own)) continue;
    // A second candidate makes the choice ambiguous, and neither is returned.
    if (other) co_return std::nullopt;
    other = std::move(member);
  }
  co_return other;
}

// Collects the counterparts of joined direct rooms with at most two active members. A person met
// in several rooms appears once for each room; contact_candidate_user_ids removes such repeats by
// means of its set.
base::Task<std::vector<DirectContactMember>> direct_contact_members(
    std::shared_ptr<mxc::Client> client) {
  std::vector<DirectContactMember> out;
  for (const auto& room : client->rooms()) {
    auto room_id = mxc::RoomId::parse(room.room_id);
    if (!room_id || room.state != mxc::RoomState::Joined || !room.is_direct()) continue;
    std::uint64_t active = room.active_members();
    // A count of 0 is taken as not yet known, since the user has joined the room. The joined and
    // invited members are then loaded and counted instead.
    if (active == 0) {
      auto load = client->members(*room_id, {"join", "invite"});
      auto members = co_await std::move(load);
      if (!members) {
        base::log::warn(kDirectLog, "failed to load cached direct room members",
                        {{"error", members.error().full_message()}, {"room_id", room.room_id}});
        continue;
      }
      active = members->size();
    }
    // More than two active members make the room a group despite its marker: a count of 2 goes on,
    // a count of 3 is skipped.
    if (active > 2) continue;
    auto finding = direct_room_counterpart(client, room, *room_id);
    auto member = co_await std::move(finding);
    if (!member) continue;
    const auto& content = member->content();
    const auto* membership = text_of(content, "membership");
    auto user_id = member->state_key();
    // direct_room_counterpart also returns people who are merely invited. Here only someone who
    // has joined counts as a contact.
    if (!membership || *membership != "join" || !user_id) continue;
    out.push_back(DirectContactMember{.user_id = std::string(*user_id),
                                      .display_name = text_member(content, "displayname"),
                                      .avatar_url = text_member(content, "avatar_url"),
                                      .member = std::move(*member)});
  }
  co_return out;
}

// Excludes bridged accounts by their prefix and the service notification account by its exact
// localpart, on whatever server it lives. Ids that do not parse are not excluded here.
bool is_auto_accept_contact(std::string_view user_id) {
  if (user_id.starts_with("@_dingtalk_")) return false;
  if (auto parsed = mxc::UserId::parse(user_id);
      parsed && parsed->localpart() == "_service_notification") {
    return false;
  }
  return true;
}

// The name alone is not enough: the inviter must be on the user's own server. Comparing an empty
// optional with the text gives false, which covers ids that do not parse and an unknown own id.
bool is_dingtalk_bridge_inviter(std::string_view inviter,
                                const std::optional<std::string>& own_user_id) {
  return localpart_on_own_server(inviter, own_user_id) == "_dingtalk_bridge";
}

// A trusted contact suffices by itself; `dingtalk_allowed` matters only for the bridge inviter and
// opens the way to nobody else.
bool should_auto_accept_invite(std::string_view inviter,
                               const std::optional<std::string>& own_user_id,
                               const std::set<std::string>& trusted_contacts,
                               bool dingtalk_allowed) {
  if (trusted_contacts.contains(std::string(inviter))) return true;
  return dingtalk_allowed && is_dingtalk_bridge_inviter(inviter, own_user_id);
}

// Unites two independent sources. If the directory cannot be requested, loaded or parsed, the
// failure is logged and the members of direct rooms still supply candidates. Both sources pass the
// same filter, is_auto_accept_contact.
base::Task<std::set<std::string>> contact_candidate_user_ids(std::shared_ptr<mxc::Client> client) {
  std::set<std::string> out;
  if (auto request = contacts_directory_request(); !request) {
    base::log::warn(kLog, "failed to build contacts directory request",
                    {{"error", request.error().display()}});
  } else {
    auto sending = authed_get(client, custom_request_target(*request));
    auto body = co_await std::move(sending);
    if (!body) {
      base::log::warn(kLog, "failed to load contacts directory",
                      {{"error", body.error().full_message()}});
    } else if (auto contacts = parse_contacts_directory_response(*body); !contacts) {
      base::log::warn(kLog, "failed to parse contacts directory",
                      {{"error", contacts.error().display()}});
    } else {
      for (const auto& contact : *contacts) {
        if (is_auto_accept_contact(contact.user_id)) out.insert(contact.user_id);
      }
    }
  }
  auto load = direct_contact_members(client);
  auto direct = co_await std::move(load);
  for (const auto& member : direct) {
    if (is_auto_accept_contact(member.user_id)) out.insert(member.user_id);
  }
  co_return out;
}

// Needs two answers to agree: the published configuration must have an allowlist and the user's
// current organisation must be on it. Each failure along the way means no. The configuration is
// asked first, which saves the organisation request when there is no allowlist.
base::Task<bool> is_dingtalk_bridge_allowed(std::shared_ptr<mxc::Client> client) {
  auto fetch = fetch_tamsi_config(client);
  auto config = co_await std::move(fetch);
  if (!config.dingtalk) {
    base::log::debug(kLog, "skipping DingTalk bridge invitation: no allowlist configured");
    co_return false;
  }
  auto request =
      authed_get(client, custom_request_target(upstream::organization_context_request()));
  auto body = co_await std::move(request);
  if (!body) {
    base::log::warn(kLog, "skipping DingTalk bridge invitation: organization request failed");
    co_return false;
  }
  // The answer is the caller's organisation context: the current organisation and a role.
  auto context = upstream::parse_organization_context(*body);
  if (!context) {
    base::log::warn(kLog, "skipping DingTalk bridge invitation: invalid organization response");
    co_return false;
  }
  const auto& allowed = config.dingtalk->allowed_organization_ids;
  const auto& organization = context->organization;
  // An empty organisation id is refused before the search, so it cannot match even an empty entry
  // in the list.
  if (organization && !organization->id.empty() &&
      std::ranges::find(allowed, organization->id) != allowed.end()) {
    co_return true;
  }
  base::log::debug(kLog, "skipping DingTalk bridge invitation: organization is not allowlisted");
  co_return false;
}

// Returns the rooms that were actually joined, in the order of `invited`. `clock` is held by
// reference across suspensions and must outlive the task.
base::Task<std::vector<std::string>> auto_accept_invites_for_client(
    std::vector<std::string> invited, std::shared_ptr<mxc::Client> client, bool auto_accept,
    base::Clock& clock) {
  std::vector<std::string> accepted;
  auto own = client->user_id();
  std::set<std::string> trusted;
  // With `auto_accept` off the contact set stays empty and its requests are saved. Service
  // notifications and an allowed bridge are still accepted.
  if (auto_accept) {
    auto load = contact_candidate_user_ids(client);
    trusted = co_await std::move(load);
  }
  // Empty means not asked yet. The check runs when the first bridge inviter turns up and its
  // answer serves the rest of this call: three bridge invitations cause one check, and none cause
  // no request.
  std::optional<bool> dingtalk_allowed;
  for (const auto& room_id : invited) {
    auto room = sync_detail::known_room(*client, room_id);
    // The list only names rooms. The client's present state decides, so a room that has meanwhile
    // been joined or left is passed over, as is one without a known inviter.
    if (!room || room->state != mxc::RoomState::Invited || !room->inviter) continue;
    const std::string inviter = *room->inviter;
    std::optional<std::string_view> own_view;
    if (own) own_view = *own;
    // Tested first because it needs no request; a match bypasses both the contact set and the
    // bridge check.
    bool accept = service_notification::is_service_notification_inviter(inviter, own_view);
    if (!accept) {
      if (!dingtalk_allowed && is_dingtalk_bridge_inviter(inviter, own)) {
        auto check = is_dingtalk_bridge_allowed(client);
        dingtalk_allowed = co_await std::move(check);
      }
      accept = should_auto_accept_invite(inviter, own, trusted, dingtalk_allowed.value_or(false));
    }
    if (!accept) continue;
    auto join = client->join_room(room_id);
    auto joined = co_await std::move(join);
    if (!joined) {
      // One failure is followed by a pause of kJoinRetryPause and a single further attempt. If
      // that fails too, the room is logged and left out of the result, and the next one is tried.
      base::log::debug(kLog, "retrying automatic invitation acceptance",
                       {{"room_id", room_id}, {"error", joined.error().full_message()}});
      auto pause = clock.sleep_for(kJoinRetryPause);
      co_await std::move(pause);
      auto again = client->join_room(room_id);
      joined = co_await std::move(again);
    }
    if (!joined) {
      base::log::warn(kLog, "failed to auto-accept invitation",
                      {{"room_id", room_id}, {"error", joined.error().full_message()}});
      continue;
    }
    accepted.push_back(room_id);
  }
  co_return accepted;
}

// Runs the acceptance and then tells the read model which rooms changed, once for the whole batch
// and not at all when none was joined. `core` is a by-value parameter and so stays in place while
// the run uses its clock.
base::Task<void> auto_accept_task(std::vector<std::string> invited,
                                  std::shared_ptr<mxc::Client> client, bool auto_accept,
                                  MatrixCore core) {
  auto run = auto_accept_invites_for_client(std::move(invited), client, auto_accept, core.clock());
  auto accepted = co_await std::move(run);
  if (!accepted.empty()) core.read_model()->rooms_changed_elsewhere(std::move(accepted));
}

// A room is stale when it is marked direct but has three or more joined or invited members. Rooms
// are handled one by one, each taking the lock anew, so other users of the lock get a turn in
// between.
base::Task<void> normalize_stale_direct_room_markers(std::vector<std::string> room_ids,
                                                     std::shared_ptr<mxc::Client> client,
                                                     MatrixCore core) {
  for (const auto& room_id : room_ids) {
    auto id = mxc::RoomId::parse(room_id);
    // Sorts out unusable ids and unknown rooms without waiting for the lock.
    if (!id || !client->room(*id)) continue;
    auto lock = core.direct_room_lock().lock();
    auto guard = co_await std::move(lock);
    // The room is fetched again because it may have changed while this coroutine waited for the
    // lock. The decision must rest on the state seen under it.
    auto room = client->room(*id);
    if (!room || room->state != mxc::RoomState::Joined || !room->is_direct()) continue;
    std::optional<std::string> error;
    auto load = client->members(*id, {"join", "invite"});
    auto members = co_await std::move(load);
    if (!members) {
      // Two members still form a direct room and keep the marker; with three it is cleared.
      error = "load direct room members: " + members.error().full_message();
    } else if (members->size() < 3) {
      continue;
    } else {
      auto unmark = client->unmark_direct(*id);
      auto unmarked = co_await std::move(unmark);
      if (!unmarked) error = "clear stale direct room marker: " + unmarked.error().full_message();
    }
    if (error) {
      // The lock is released before logging, as nothing after this point needs it for this room.
      guard.unlock();
      base::log::warn(kLog, "failed to normalize stale direct room marker",
                      {{"error", *error}, {"room_id", room_id}});
      continue;
    }
    // The room list shows it as a group at once, not only after its next summary.
    core.read_model()->regroup_room(room_id);
    // Taken while `guard` is still held, which fixes the order: direct room lock first, then this
    // one. Code that took them the other way round could deadlock with this loop.
    auto chats = core.direct_chat_rooms_lock().lock();
    auto chats_guard = co_await std::move(chats);
    // The room is the value of an entry, not its key, so the whole container is searched and each
    // entry pointing to this room goes. This is reached only after the marker was cleared
    // successfully.
    std::erase_if(core.direct_chat_rooms(),
                  [&](const auto& entry) { return entry.second == room_id; });
  }
}

}  // namespace matrix_core
