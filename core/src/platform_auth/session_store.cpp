/*
 * Caches platform sessions, Tovra origins, platform user ids and workspace accesses in four
 * separate maps, each reached through its own with() call. Keys pair a generation with a platform,
 * organization or workspace id, so an entry stored under one generation is not found under
 * another. Writers stamp entries with a deadline from the monotonic clock, except sessions, which
 * bring their own expiry. Readers compare that deadline with the current time and report a late
 * entry as missing without erasing it.
 */
#include "matrix_core/platform_auth/session_store.hpp"

namespace matrix_core::platform_auth {

std::optional<PlatformSession> PlatformSessionStore::get(std::uint64_t generation,
                                                         const std::string& platform) const {
  Instant now = clock_->monotonic_now();
  return sessions_.with([&](const auto& m) -> std::optional<PlatformSession> {
    auto it = m.find({generation, platform});
    // A session counts as gone once it is within kExpiryMargin of its expiry, so callers don't
    // receive one about to lapse. With a margin of 60 s, say, an expiry at 1000 s is refused from
    // 940 s on.
    if (it == m.end() || now + kExpiryMargin >= it->second.expiry) return std::nullopt;
    return it->second;
  });
}

void PlatformSessionStore::put(std::uint64_t generation, const std::string& platform,
                               PlatformSession session) {
  sessions_.with([&](auto& m) { m.insert_or_assign({generation, platform}, std::move(session)); });
}

void PlatformSessionStore::invalidate_platform(const std::string& platform) {
  // One cache at a time, each released before the next; workspace accesses stay.
  auto of_platform = [&](const auto& entry) { return entry.first.second == platform; };
  // The match ignores the generation, so the platform's entries go for every generation.
  sessions_.with([&](auto& m) { std::erase_if(m, of_platform); });
  user_ids_.with([&](auto& m) { std::erase_if(m, of_platform); });
  // Origin keys hold an organization id and no platform, so they can't be filtered and all are
  // dropped.
  origins_.with([](auto& m) { m.clear(); });
}

void PlatformSessionStore::clear() {
  sessions_.with([](auto& m) { m.clear(); });
  user_ids_.with([](auto& m) { m.clear(); });
  origins_.with([](auto& m) { m.clear(); });
  workspace_accesses_.with([](auto& m) { m.clear(); });
}

std::optional<std::optional<base::url::Url>> PlatformSessionStore::get_tovra_origin(
    std::uint64_t generation, const std::string& organization_id) const {
  Instant now = clock_->monotonic_now();
  return origins_.with([&](const auto& m) -> std::optional<std::optional<base::url::Url>> {
    auto it = m.find({generation, organization_id});
    // The outer nullopt means nothing live is cached; a hit holding an inner nullopt means the
    // organization is remembered as having no origin.
    if (it == m.end() || now >= it->second.until) return std::nullopt;
    return it->second.origin;
  });
}

void PlatformSessionStore::put_tovra_origin(std::uint64_t generation,
                                            const std::string& organization_id,
                                            std::optional<base::url::Url> origin) {
  // Absent origins get their own lifetime. This must be worked out before the lambda moves origin
  // away.
  Instant until = clock_->monotonic_now() + (origin ? kOriginLifetime : kAbsentOriginLifetime);
  origins_.with([&](auto& m) {
    m.insert_or_assign({generation, organization_id},
                       TovraOriginEntry{.origin = std::move(origin), .until = until});
  });
}

std::optional<std::string> PlatformSessionStore::get_platform_user_id(
    std::uint64_t generation, const std::string& platform) const {
  Instant now = clock_->monotonic_now();
  return user_ids_.with([&](const auto& m) -> std::optional<std::string> {
    auto it = m.find({generation, platform});
    // The deadline is exclusive: an entry whose until equals now has already expired.
    if (it == m.end() || now >= it->second.until) return std::nullopt;
    return it->second.user_id;
  });
}

void PlatformSessionStore::put_platform_user_id(std::uint64_t generation,
                                                const std::string& platform, std::string user_id) {
  Instant until = clock_->monotonic_now() + kUserIdLifetime;
  user_ids_.with([&](auto& m) {
    m.insert_or_assign({generation, platform},
                       PlatformUserIdEntry{.user_id = std::move(user_id), .until = until});
  });
}

bool PlatformSessionStore::workspace_was_accessed(std::uint64_t generation,
                                                  const std::string& workspace_id) const {
  Instant now = clock_->monotonic_now();
  return workspace_accesses_.with([&](const auto& m) {
    auto it = m.find({generation, workspace_id});
    // Unknown and expired accesses both give false.
    return it != m.end() && now < it->second;
  });
}

void PlatformSessionStore::remember_workspace_access(std::uint64_t generation,
                                                     const std::string& workspace_id) {
  Instant until = clock_->monotonic_now() + kWorkspaceAccessLifetime;
  // A repeated access overwrites the old deadline, restarting the full lifetime.
  workspace_accesses_.with([&](auto& m) { m.insert_or_assign({generation, workspace_id}, until); });
}

}  // namespace matrix_core::platform_auth
