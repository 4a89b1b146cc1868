// Contact candidates for the contact picker: room members turned into candidates, the sources
// (contacts directory, shared rooms, direct chats) merged into one sorted entry per user, which
// of them still need an avatar from their profile, and a process-wide cache of resolved profile
// avatars so that the picker does not download them again. Also which rooms of the room list
// lack an avatar that can still be resolved.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/clock.hpp"
#include "matrix_core/dto/contacts.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/types/event.hpp"

namespace matrix_core {

// The user id without its leading "@"s, up to the first ":".
std::string fallback_display_name(std::string_view user_id);
// The trimmed name when it is not blank, else the fallback.
std::string display_name_for(std::string_view user_id, const std::optional<std::string>& name);
// `profile` is the member's current stored m.room.member state when the client keeps one.
ContactCandidate contact_candidate_from_sdk_member(const mxc::Event& member,
                                                   const mxc::Event* profile = nullptr);
// One candidate per user (the first, completed by later ones), without the own user, the
// bridge's relayed users, service accounts and static agents; sorted by lower-cased name.
std::vector<ContactCandidate> merge_contact_candidates(
    std::vector<ContactCandidate> candidates, const std::optional<std::string>& own_user_id);
// Users without an avatar that are no platform assistants, once each; only those of
// `restrict_to` when given.
std::vector<std::string> contact_avatar_enrichment_candidates(
    const std::vector<ContactCandidate>& candidates,
    const std::optional<std::set<std::string>>& restrict_to);
bool apply_contact_avatar(std::vector<ContactCandidate>& candidates, std::set<std::string>& waiting,
                          const std::string& user_id, const std::optional<std::string>& avatar);
// Each listed user once, when in the set, in list order.
std::vector<std::string> intersect_shared_room_users(const std::vector<std::string>& users,
                                                     const std::set<std::string>& in_rooms);
// Whether a room of the list without an avatar may get one resolved: the client knows the room
// (`room`, looked up by the summary's id) and it has an avatar or a direct target, or the summary
// marks it direct.
bool room_missing_resolved_avatar(const RoomSummary& summary,
                                  const std::optional<mxc::RoomInfo>& room);

struct CachedProfileAvatar {
  // The downloaded avatar's file; none when the profile has no avatar.
  std::optional<std::string> path;
  base::Clock::MonotonicTime expires_at;
};

inline constexpr std::size_t kMaxCachedProfileAvatars = 2048;
inline constexpr std::chrono::seconds kProfileAvatarLifetime{86400};
inline constexpr std::chrono::seconds kMissingProfileAvatarLifetime{18000};

class ProfileAvatarCache {
 public:
  explicit ProfileAvatarCache(const base::Clock& clock = base::SystemClock::instance())
      : clock_(&clock) {}
  // The process's cache, shared by every account.
  static ProfileAvatarCache& instance();

  // A valid entry; an expired one, or one whose file is gone, is dropped.
  std::optional<CachedProfileAvatar> get(const std::string& user_id);
  void remember(std::string user_id, std::optional<std::string> path);
  std::size_t size() const;

 private:
  const base::Clock* clock_;
  mutable std::mutex mu_;
  std::map<std::string, CachedProfileAvatar> entries_;
};

inline std::optional<CachedProfileAvatar> cached_profile_avatar(const std::string& user_id) {
  return ProfileAvatarCache::instance().get(user_id);
}
inline void remember_profile_avatar(std::string user_id, std::optional<std::string> path) {
  ProfileAvatarCache::instance().remember(std::move(user_id), std::move(path));
}

}  // namespace matrix_core
