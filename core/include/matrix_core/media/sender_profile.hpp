// Which display name and avatar picture to show for the sender of a timeline item. Each field is
// taken from the first source that has it: the sender's member state in the item's room, then
// in the account's other joined rooms (the cross-room scan), then the sender's global profile
// (asked within 2 seconds). The scan's and the profile's answers are cached, absences included,
// for fixed lifetimes; the avatar URL found becomes an avatar file of the media store. The room's
// own member state is read from the store on every lookup. Lookups of one sender made together
// share one cross-room scan; each asks for the global profile itself, and takes the first answer
// any of them stored.
//
// The caches belong to one account: a resolver is made with the account's client and dropped
// with it, so that no profile of one account is shown for, or kept after, another.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/mpsc.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/media/media_store.hpp"
#include "mxc/types/ids.hpp"

namespace base {
class SemaphorePermit;
}
namespace mxc {
class Client;
struct Error;
struct SyncResponse;
}

namespace matrix_core::media {

struct SenderIdentity {
  std::optional<std::string> display_name;  // trimmed, never empty
  std::optional<std::string> avatar_url;    // as the source gave it
  friend bool operator==(const SenderIdentity&, const SenderIdentity&) = default;
};

struct SenderProfile {
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_path;  // a file of the media store
  friend bool operator==(const SenderProfile&, const SenderProfile&) = default;
};

// The text trimmed of Unicode white space; nothing when none remains.
std::optional<std::string> non_empty(const std::optional<std::string>& text);

// A cache of profile answers with lifetimes, on the resolver's clock.
class ProfileCache {
 public:
  static constexpr std::size_t kMaxEntries = 2048;

  struct Miss {};
  struct Negative {};
  using Outcome = std::variant<Miss, Negative, SenderIdentity>;

  explicit ProfileCache(base::Clock& clock) : clock_(clock) {}

  // An entry counts while the clock is strictly before its expiry.
  Outcome get(const std::string& key) const;
  // Absent `identity`: the source was asked and had nothing. At the size limit the expired
  // entries go first, and all of them when none had expired.
  void put(const std::string& key, std::optional<SenderIdentity> identity,
           base::Clock::Duration lifetime);
  std::size_t size() const;

 private:
  struct Entry {
    std::optional<SenderIdentity> identity;
    base::Clock::MonotonicTime expires_at;
  };
  base::Clock& clock_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
};

inline constexpr std::chrono::seconds kCrossRoomLifetime{60};
inline constexpr std::chrono::seconds kGlobalFoundLifetime{600};
inline constexpr std::chrono::seconds kGlobalEmptyLifetime{300};
inline constexpr std::chrono::seconds kGlobalFailedLifetime{60};
inline constexpr std::chrono::seconds kGlobalProfileTimeout{2};
inline constexpr std::size_t kConcurrentSenderResolutions = 8;

// Made with std::make_shared: the concurrent runs of `resolve_sender_profiles` keep it alive.
// `clock` must outlive it.
class SenderProfileResolver : public std::enable_shared_from_this<SenderProfileResolver> {
 public:
  SenderProfileResolver(std::shared_ptr<mxc::Client> client, media_store::MediaStore store,
                        base::Clock& clock);
  ~SenderProfileResolver();
  SenderProfileResolver(const SenderProfileResolver&) = delete;
  SenderProfileResolver& operator=(const SenderProfileResolver&) = delete;

  base::Task<SenderIdentity> resolve_sender_identity(mxc::RoomId room, std::string sender);
  base::Task<std::optional<std::string>> resolve_sender_display_name(mxc::RoomId room,
                                                                     std::string sender);
  base::Task<SenderProfile> resolve_sender_profile(mxc::RoomId room, std::string sender);
  // The avatar path alone.
  base::Task<std::optional<std::string>> resolve_item_sender_profile(mxc::RoomId room,
                                                                     std::string sender);
  // Each distinct sender once, at most 8 at a time.
  base::Task<std::unordered_map<std::string, SenderProfile>> resolve_sender_profiles(
      mxc::RoomId room, std::vector<std::string> senders);

  const ProfileCache& cross_room_profiles() const { return cross_room_; }
  const ProfileCache& global_profiles() const { return global_; }

 private:
  static base::Task<std::pair<std::string, SenderProfile>> resolve_one(
      std::shared_ptr<SenderProfileResolver> self, mxc::RoomId room, std::string sender,
      base::SemaphorePermit slot);
  // The name and avatar of the sender's member event in the room, from the cache or the store;
  // nothing when there is none.
  base::Task<std::expected<std::optional<SenderIdentity>, mxc::Error>> room_member_identity(
      mxc::RoomId room, std::string sender);
  base::Task<ProfileCache::Outcome> cross_room_profile(const std::string& sender,
                                                       const std::string& key);
  base::Task<ProfileCache::Outcome> global_profile(const mxc::UserId& sender,
                                                   const std::string& key);
  base::Task<ProfileCache::Outcome> global_profile_request(const mxc::UserId& sender,
                                                           const std::string& key);
  // One cross-room scan per sender at a time: the lookups that ask while it runs share it.
  struct ScanFlight;
  std::shared_ptr<ScanFlight> scan_flight(const std::string& key);
  // One lookup's own profile request, answering it with its outcome.
  static base::Task<void> ask_profile(std::shared_ptr<SenderProfileResolver> self,
                                      mxc::UserId sender, std::string key,
                                      base::mpsc::UnboundedSender<ProfileCache::Outcome> answer);
  // Stores a profile answer and hands it to the lookups of the sender still waiting for theirs.
  void put_global(const std::string& key, std::optional<SenderIdentity> identity,
                  base::Clock::Duration lifetime);
  // A lookup waiting for a profile answer, from the moment it asks until it has one.
  class ProfileWaiter {
   public:
    ProfileWaiter(SenderProfileResolver& resolver, std::string key,
                  base::mpsc::UnboundedSender<ProfileCache::Outcome> answer);
    ~ProfileWaiter();
    ProfileWaiter(const ProfileWaiter&) = delete;
    ProfileWaiter& operator=(const ProfileWaiter&) = delete;

   private:
    SenderProfileResolver& resolver_;
    std::string key_;
    std::uint64_t id_ = 0;
  };

  std::shared_ptr<mxc::Client> client_;
  media_store::MediaStore store_;
  base::Clock& clock_;
  ProfileCache cross_room_;
  ProfileCache global_;
  std::mutex scans_mu_;
  std::unordered_map<std::string, std::weak_ptr<ScanFlight>> scans_;
  std::mutex waiters_mu_;
  std::uint64_t last_waiter_ = 0;
  std::unordered_map<
      std::string,
      std::vector<std::pair<std::uint64_t, base::mpsc::UnboundedSender<ProfileCache::Outcome>>>>
      profile_waiters_;
};

}  // namespace matrix_core::media
