// The platform caches one core shares: platform sessions, organisation origins, platform user ids
// and confirmed workspace accesses, each keyed by the client generation so that nothing cached
// for one active client serves the next. Times are on the clock's monotonic time. The two
// asynchronous locks serialise token exchanges and origin lookups.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/runtime/clock.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/url/url.hpp"
#include "matrix_core/locked.hpp"

namespace matrix_core::platform_api {

using Instant = base::Clock::MonotonicTime;

// One platform session of the signed-in account. The token is a secret: it goes into the
// "Authorization" header and nowhere else.
struct PlatformSession {
  std::string access_token;
  base::url::Url api_base;
  std::string organization_id;
  Instant expiry;
  std::uint64_t generation = 0;
};

class PlatformSessionStore {
 public:
  // A session is handed out only while this much of its lifetime is left.
  static constexpr std::chrono::seconds kExpiryMargin{30};
  static constexpr std::chrono::seconds kOriginLifetime{600};
  static constexpr std::chrono::seconds kAbsentOriginLifetime{60};
  static constexpr std::chrono::seconds kUserIdLifetime{600};
  static constexpr std::chrono::seconds kWorkspaceAccessLifetime{60};

  explicit PlatformSessionStore(base::Clock& clock) : clock_(&clock) {}
  PlatformSessionStore(const PlatformSessionStore&) = delete;
  PlatformSessionStore& operator=(const PlatformSessionStore&) = delete;

  base::Clock& clock() const { return *clock_; }

  std::optional<PlatformSession> get(std::uint64_t generation, const std::string& platform) const;
  void put(std::uint64_t generation, const std::string& platform, PlatformSession session);
  // Every session and user id of the platform, whatever the generation, and every origin.
  void invalidate_platform(const std::string& platform);
  void clear();

  // An origin, or the recorded absence of one (a value holding nothing); nothing when unknown or
  // expired.
  std::optional<std::optional<base::url::Url>> get_tovra_origin(
      std::uint64_t generation, const std::string& organization_id) const;
  void put_tovra_origin(std::uint64_t generation, const std::string& organization_id,
                        std::optional<base::url::Url> origin);

  std::optional<std::string> get_platform_user_id(std::uint64_t generation,
                                                  const std::string& platform) const;
  void put_platform_user_id(std::uint64_t generation, const std::string& platform,
                            std::string user_id);

  bool workspace_was_accessed(std::uint64_t generation, const std::string& workspace_id) const;
  void remember_workspace_access(std::uint64_t generation, const std::string& workspace_id);

  base::AsyncMutex& exchange_lock() { return exchange_lock_; }
  base::AsyncMutex& origin_lock() { return origin_lock_; }

 private:
  using Key = std::pair<std::uint64_t, std::string>;
  struct TovraOriginEntry {
    std::optional<base::url::Url> origin;
    Instant until;
  };
  struct PlatformUserIdEntry {
    std::string user_id;
    Instant until;
  };
  struct Maps {
    std::map<Key, PlatformSession> sessions;
    std::map<Key, TovraOriginEntry> origins;
    std::map<Key, PlatformUserIdEntry> user_ids;
    std::map<Key, Instant> workspace_accesses;
  };

  base::Clock* clock_;
  Locked<Maps> maps_;
  base::AsyncMutex exchange_lock_;
  base::AsyncMutex origin_lock_;
};

}  // namespace matrix_core::platform_api
