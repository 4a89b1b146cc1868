// The platform caches one core shares: platform sessions, organisation origins, platform user ids
// and confirmed workspace accesses, each keyed by the client generation so that nothing cached
// for one active client serves the next. Times are on the clock's monotonic time. Each of the four
// caches has a lock of its own, and no operation holds two at once. The two asynchronous locks
// serialise token exchanges and origin lookups.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/runtime/clock.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/url/url.hpp"
#include "matrix_core/locked.hpp"

namespace matrix_core::platform_auth {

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
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      std::size_t h = std::hash<std::string>{}(key.second);
      return h ^
             (std::hash<std::uint64_t>{}(key.first) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
  };
  template <class V>
  using Cache = Locked<std::unordered_map<Key, V, KeyHash>>;
  struct TovraOriginEntry {
    std::optional<base::url::Url> origin;
    Instant until;
  };
  struct PlatformUserIdEntry {
    std::string user_id;
    Instant until;
  };

  base::Clock* clock_;
  Cache<PlatformSession> sessions_;
  Cache<TovraOriginEntry> origins_;
  Cache<PlatformUserIdEntry> user_ids_;
  Cache<Instant> workspace_accesses_;
  base::AsyncMutex exchange_lock_;
  base::AsyncMutex origin_lock_;
};

}  // namespace matrix_core::platform_auth
