// Contact candidates: the organisation's contacts directory with the counterparts of the
// account's direct chats, merged into one entry per person; its long poll; and the avatars the
// contact picker shows, from the rooms' members first and the users' profiles otherwise.

#include "matrix_core/contacts/contacts.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/client/contact_rules/contact_rules.hpp"
#include "matrix_core/client/core/contact_directory.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/rooms_people/contact_avatars.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/client/sync_facade/room_tasks.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "mxc/api/api.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::rooms_people {

namespace {

constexpr std::string_view kLog = "matrix_core::client::rooms_people";
constexpr std::uint64_t kMaxDirectoryBody = 8u << 20;
// A listing does not wait longer than this for the directory; without it the list is the direct
// chats' counterparts alone.
constexpr auto kDirectoryTimeout = std::chrono::seconds(30);
// The longest and the shortest wait asked of the directory: the caller's time-out is kept
// within them, so that the service is never asked to hold a poll for days and the request's own
// limit (the wait and the transport's slack) cannot overflow.
constexpr std::uint64_t kMinPollMs = 1'000;
constexpr std::uint64_t kMaxPollMs = 60'000;
constexpr auto kPollSlack = std::chrono::seconds(10);

// The direct-chat counterparts appended, merged without the user, the account checked.
base::Task<CoreResult<ContactsSnapshot>> merged_snapshot(MatrixCore core, ActiveClient active,
                                                         std::vector<ContactCandidate> listed,
                                                         std::optional<std::string> version) {
  auto load = direct_contact_members(active.client);
  auto direct = co_await std::move(load);
  // Made as every member's candidate is: the assistant accounts are agents, and the avatar is
  // left to the avatar enrichment, which resolves it.
  for (const auto& member : direct) {
    listed.push_back(contact_candidate_from_sdk_member(member.member));
  }
  auto check = accounts::ensure_active_account_unchanged(core, active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  ContactsSnapshot merged{merge_contact_candidates(std::move(listed), active.client->user_id()),
                          std::move(version)};
  core.store_contact_candidates(merged.contacts);
  co_return merged;
}

// A directory request sent with the client's access token.
auto send_directory_request(mxc::Client& client, const AuthedCustomRequest& request,
                            std::chrono::milliseconds timeout) {
  mxc::api::RequestOptions options;
  options.max_body_size = kMaxDirectoryBody;
  options.timeout = timeout;
  return client.api().send(request.method(), custom_request_target(request), std::nullopt, options);
}

base::Task<CoreResult<ContactsSnapshot>> snapshot_for(MatrixCore core, ActiveClient active) {
  std::vector<ContactCandidate> listed;
  std::optional<std::string> version;
  auto request = contacts_directory_request();
  if (!request) co_return std::unexpected(std::move(request.error()));
  {
    auto sending = send_directory_request(*active.client, *request, kDirectoryTimeout);
    auto response = co_await std::move(sending);
    if (!response) {
      core.note_upstream_session_rejection(response.error());
      base::log::warn(kLog, "failed to load contacts directory",
                      {{"error", response.error().full_message()}});
    } else if (auto directory = parse_contacts_directory_snapshot(response->body); !directory) {
      base::log::warn(kLog, "failed to parse contacts directory",
                      {{"error", directory.error().display()}});
    } else {
      listed = std::move(directory->contacts);
      version = std::move(directory->version);
    }
  }
  auto merge = merged_snapshot(core, std::move(active), std::move(listed), std::move(version));
  co_return co_await std::move(merge);
}

std::string avatar_key(const mxc::Client& client, std::string_view user_id) {
  return fmt::format("{}|{}", client.homeserver_url(), user_id);
}

// The profile avatar lookup, its outcome remembered for the picker when it is one: a picture or
// none.
base::Task<ProfileAvatarOutcome> profile_avatar(const ActiveClient& active,
                                                const std::string& user_id) {
  auto resolve = resolve_profile_avatar(active.client, user_id, active.media_store());
  auto outcome = co_await std::move(resolve);
  if (const auto* resolved = std::get_if<Resolved>(&outcome)) {
    remember_profile_avatar(avatar_key(*active.client, user_id), resolved->path);
  } else if (std::holds_alternative<NoAvatar>(outcome)) {
    remember_profile_avatar(avatar_key(*active.client, user_id), std::nullopt);
  }
  co_return outcome;
}

}  // namespace

base::Task<CoreResult<ContactsSnapshot>> list_contact_candidates_snapshot(MatrixCore core) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto list = snapshot_for(core, std::move(*active));
  co_return co_await std::move(list);
}

base::Task<CoreResult<std::optional<ContactsSnapshot>>> wait_for_contact_candidates(
    MatrixCore core, std::optional<std::string> since, std::uint64_t timeout_ms) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  timeout_ms = std::clamp(timeout_ms, kMinPollMs, kMaxPollMs);
  auto request = contacts_directory_long_poll_request(since, timeout_ms);
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto sending = send_directory_request(*active->client, *request,
                                        std::chrono::milliseconds(timeout_ms) + kPollSlack);
  auto response = co_await std::move(sending);
  if (!response) {
    core.note_upstream_session_rejection(response.error());
    co_return std::unexpected(from_mxc("wait for contacts", response.error()));
  }
  // A poll that ends without a change answers 204 with no body: nothing new, not a bad answer.
  if (response->status == 204) co_return std::optional<ContactsSnapshot>{};
  auto directory = parse_contacts_directory_snapshot(response->body);
  if (!directory) co_return std::unexpected(std::move(directory.error()));
  auto merge = merged_snapshot(core, std::move(*active), std::move(directory->contacts),
                               std::move(directory->version));
  auto merged = co_await std::move(merge);
  if (!merged) co_return std::unexpected(std::move(merged.error()));
  co_return std::optional<ContactsSnapshot>(std::move(*merged));
}

base::Task<CoreResult<std::optional<std::string>>> refresh_user_avatar(MatrixCore core,
                                                                       std::string user_id) {
  if (!mxc::UserId::parse(user_id)) {
    co_return std::unexpected(CoreError::invalid_argument("invalid user id: " + user_id));
  }
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto resolve = profile_avatar(*active, user_id);
  auto outcome = co_await std::move(resolve);
  if (std::holds_alternative<ProfileUnavailable>(outcome)) {
    co_return std::unexpected(CoreError::matrix("failed to refresh avatar for " + user_id));
  }
  if (std::holds_alternative<DownloadFailed>(outcome)) {
    co_return std::unexpected(CoreError::matrix("failed to download avatar for " + user_id));
  }
  auto check = accounts::ensure_active_account_unchanged(core, *active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  if (const auto* resolved = std::get_if<Resolved>(&outcome)) {
    co_return std::optional<std::string>(resolved->path);
  }
  co_return std::optional<std::string>{};
}

namespace {

// Puts the avatars found into the cached list: an entry without one takes it; a contact the
// cache lacks is added only while the cache still holds the list the refresh began with. The
// cached list afterwards and whether it changed; none when the cache was reset meanwhile.
std::optional<std::pair<ContactsSnapshot, bool>> patch_contact_cache(
    const MatrixCore& core, const std::vector<ContactCandidate>& found, std::uint64_t generation) {
  return core.contact_directory().with(
      [&](ContactDirectoryCache& cache) -> std::optional<std::pair<ContactsSnapshot, bool>> {
        if (!cache.snapshot) return std::nullopt;
        auto& cached = cache.snapshot->contacts;
        bool changed = false;
        for (const auto& candidate : found) {
          if (!candidate.avatar_url) continue;
          auto it = std::find_if(cached.begin(), cached.end(), [&](const ContactCandidate& c) {
            return c.user_id == candidate.user_id;
          });
          if (it != cached.end()) {
            if (!it->avatar_url) {
              it->avatar_url = candidate.avatar_url;
              changed = true;
            }
          } else if (cache.generation == generation) {
            cached.push_back(candidate);
            changed = true;
          }
        }
        return std::pair{*cache.snapshot, changed};
      });
}

// The avatars of pending users from the joined rooms, read from the local state: the
// counterparts of direct chats first, then the members (joined or invited) of every room.
base::Task<void> enrich_contact_avatars_from_joined_rooms(const ActiveClient& active,
                                                          std::vector<ContactCandidate>& contacts,
                                                          std::set<std::string>& waiting) {
  const auto& client = active.client;
  // A room is asked for its counterpart only when one of its direct targets is still wanted; at
  // most one counterpart per room.
  for (const auto& room : client->rooms()) {
    if (room.state != mxc::RoomState::Joined) continue;
    auto id = mxc::RoomId::parse(room.room_id);
    if (!id) continue;
    const bool wanted = std::ranges::any_of(room.direct_targets, [&](const std::string& target) {
      return mxc::UserId::parse(target) && waiting.contains(target);
    });
    if (!wanted || !room.is_direct()) continue;
    auto finding = direct_room_counterpart(client, room, *id);
    auto counterpart = co_await std::move(finding);
    if (!counterpart) continue;
    auto user = counterpart->state_key();
    if (!user || !waiting.contains(std::string(*user))) continue;
    const std::string user_id(*user);
    auto resolve = resolve_contact_avatar(active.media_store(), client, std::move(*counterpart));
    auto path = co_await std::move(resolve);
    apply_contact_avatar(contacts, waiting, user_id, path);
  }
  for (const auto& room : client->rooms()) {
    if (waiting.empty()) co_return;
    if (room.state != mxc::RoomState::Joined) continue;
    auto id = mxc::RoomId::parse(room.room_id);
    if (!id) continue;
    auto load = client->members(*id, {"join", "invite"});
    auto members = co_await std::move(load);
    if (!members) {
      base::log::debug(kLog, "failed to load members while enriching contact avatars",
                       {{"error", members.error().full_message()}, {"room_id", room.room_id}});
      continue;
    }
    for (const auto& member : *members) {
      auto user = member.state_key();
      if (!user || !waiting.contains(std::string(*user))) continue;
      auto resolve = resolve_contact_avatar(active.media_store(), client, member);
      auto path = co_await std::move(resolve);
      apply_contact_avatar(contacts, waiting, std::string(*user), path);
    }
  }
}

constexpr std::size_t kProfileLookupsInFlight = 8;
constexpr auto kProfileLookupTimeout = std::chrono::seconds(15);

// The avatars of users still pending from their profiles: remembered outcomes first, the rest
// looked up at most eight at a time, each given 15 seconds. The avatars found are applied in the
// order the lookups ended.
base::Task<void> enrich_contact_avatars_from_profiles(MatrixCore core, const ActiveClient& active,
                                                      const std::vector<std::string>& enrichment,
                                                      std::vector<ContactCandidate>& contacts,
                                                      std::set<std::string>& waiting) {
  std::vector<std::string> fetch;
  for (const auto& user : enrichment) {
    if (!waiting.contains(user)) continue;
    if (auto cached = cached_profile_avatar(avatar_key(*active.client, user))) {
      if (cached->path) apply_contact_avatar(contacts, waiting, user, cached->path);
    } else {
      fetch.push_back(user);
    }
  }
  // The lookups run on strands of their own, so the avatars found are collected under a lock.
  std::mutex found_mutex;
  std::vector<std::pair<std::string, std::string>> found;
  auto lookup = [&](std::size_t i) -> base::Task<void> {
    const std::string user = fetch[i];
    auto resolve = base::timeout(core.clock(), kProfileLookupTimeout,
                                 profile_avatar(active, user));
    auto resolved = co_await std::move(resolve);
    if (!resolved) {
      base::log::debug(kLog, "timed out loading contact profile avatar",
                       {{"error", "profile lookup took longer than 15 seconds"}, {"user_id", user}});
      co_return;
    }
    if (const auto* avatar = std::get_if<Resolved>(&*resolved)) {
      std::lock_guard lock(found_mutex);
      found.emplace_back(user, avatar->path);
    }
  };
  auto running = ui_services::run_bounded(fetch.size(), kProfileLookupsInFlight, lookup);
  co_await std::move(running);
  for (const auto& [user, path] : found) apply_contact_avatar(contacts, waiting, user, path);
}

}  // namespace

base::Task<CoreResult<ContactsSnapshot>> refresh_contact_avatars(
    MatrixCore core, std::optional<std::vector<std::string>> user_ids) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  // The cached list when there is one: the directory is read again only by a listing.
  auto cached = core.contact_directory().with(
      [](const ContactDirectoryCache& cache)
          -> std::optional<std::pair<std::vector<ContactCandidate>, std::uint64_t>> {
        if (!cache.snapshot) return std::nullopt;
        return std::pair{cache.snapshot->contacts, cache.generation};
      });
  std::optional<ContactsSnapshot> snapshot;
  std::uint64_t generation = 0;
  if (cached) {
    snapshot = ContactsSnapshot{std::move(cached->first), std::nullopt};
    generation = cached->second;
  } else {
    auto list = snapshot_for(core, *active);
    auto listed = co_await std::move(list);
    if (!listed) co_return std::unexpected(std::move(listed.error()));
    snapshot = ContactsSnapshot{std::move(listed->contacts), std::nullopt};
    generation = core.contact_directory().with(
        [](const ContactDirectoryCache& cache) { return cache.generation; });
  }
  std::optional<std::set<std::string>> restrict_to;
  if (user_ids) restrict_to.emplace(user_ids->begin(), user_ids->end());
  auto missing = contact_avatar_enrichment_candidates(snapshot->contacts, restrict_to);
  std::set<std::string> waiting(missing.begin(), missing.end());
  const auto& client = active->client;
  if (!waiting.empty()) {
    auto rooms = enrich_contact_avatars_from_joined_rooms(*active, snapshot->contacts, waiting);
    co_await std::move(rooms);
  }
  if (!waiting.empty()) {
    auto profiles = enrich_contact_avatars_from_profiles(core, *active, missing,
                                                         snapshot->contacts, waiting);
    co_await std::move(profiles);
  }
  auto check = accounts::ensure_active_account_unchanged(core, *active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  auto found = merge_contact_candidates(std::move(snapshot->contacts), client->user_id());
  auto patched = patch_contact_cache(core, found, generation);
  if (!patched) co_return ContactsSnapshot{};
  if (patched->second) core.event_sink()->contacts_updated(patched->first.contacts);
  co_return std::move(patched->first);
}

}  // namespace matrix_core::rooms_people
