/*
 * Keeps sessions, Tovra origins, platform user ids and workspace accesses together in one Maps
 * value, so each operation makes a single with() call on maps_. Entries are found by generation
 * plus a platform, organization or workspace id. Time limits are checked on reading against the
 * monotonic clock; a stale entry is reported as missing but stays stored until it is replaced,
 * invalidated or cleared.
 */
#include "matrix_core/platform_api/session_store.hpp"

namespace matrix_core::platform_api {

std::optional<PlatformSession> PlatformSessionStore::get(std::uint64_t generation,
                                                         const std::string& platform) const {
  Instant now = clock_->monotonic_now();
  return maps_.with([&](const Maps& m) -> std::optional<PlatformSession> {
    auto it = m.sessions.find({generation, platform});
    // The margin is added to the current time, so a session is withheld shortly before its real
    // expiry. If the margin were 30 s, a session expiring at 500 s would be returned at 469 s but
    // not at 470 s.
    if (it == m.sessions.end() || now + kExpiryMargin >= it->second.expiry) return std::nullopt;
    return it->second;
  });
}

void PlatformSessionStore::put(std::uint64_t generation, const std::string& platform,
                               PlatformSession session) {
  maps_.with([&](Maps& m) {
    m.sessions.insert_or_assign({generation, platform}, std::move(session));
  });
}

void PlatformSessionStore::invalidate_platform(const std::string& platform) {
  // Sessions, user ids and origins are dropped within one access to maps_, so keep them in this
  // one callback. Workspace accesses are left alone.
  maps_.with([&](Maps& m) {
    std::erase_if(m.sessions, [&](const auto& entry) { return entry.first.second == platform; });
    std::erase_if(m.user_ids, [&](const auto& entry) { return entry.first.second == platform; });
    // Origins are keyed by organization, with nothing to tie them to a platform, so the whole map
    // is emptied.
    m.origins.clear();
  });
}

void PlatformSessionStore::clear() {
  // Assigning a fresh Maps resets every member, so a map added to the struct later is covered
  // without a change here.
  maps_.with([](Maps& m) { m = Maps{}; });
}

std::optional<std::optional<base::url::Url>> PlatformSessionStore::get_tovra_origin(
    std::uint64_t generation, const std::string& organization_id) const {
  Instant now = clock_->monotonic_now();
  return maps_.with([&](const Maps& m) -> std::optional<std::optional<base::url::Url>> {
    auto it = m.origins.find({generation, organization_id});
    // Callers must test both levels: an empty outer optional is a miss, while an empty inner one
    // is a cached "no origin" answer.
    if (it == m.origins.end() || now >= it->second.until) return std::nullopt;
    return it->second.origin;
  });
}

void PlatformSessionStore::put_tovra_origin(std::uint64_t generation,
                                            const std::string& organization_id,
                                            std::optional<base::url::Url> origin) {
  // The lifetime depends on whether origin is set, so it is chosen before the move below.
  Instant until = clock_->monotonic_now() + (origin ? kOriginLifetime : kAbsentOriginLifetime);
  maps_.with([&](Maps& m) {
    m.origins.insert_or_assign({generation, organization_id},
                               TovraOriginEntry{.origin = std::move(origin), .until = until});
  });
}

std::optional<std::string> PlatformSessionStore::get_platform_user_id(
    std::uint64_t generation, const std::string& platform) const {
  Instant now = clock_->monotonic_now();
  return maps_.with([&](const Maps& m) -> std::optional<std::string> {
    auto it = m.user_ids.find({generation, platform});
    // At exactly until the id is already treated as expired.
    if (it == m.user_ids.end() || now >= it->second.until) return std::nullopt;
    return it->second.user_id;
  });
}

void PlatformSessionStore::put_platform_user_id(std::uint64_t generation,
                                                const std::string& platform, std::string user_id) {
  Instant until = clock_->monotonic_now() + kUserIdLifetime;
  maps_.with([&](Maps& m) {
    m.user_ids.insert_or_assign({generation, platform},
                                PlatformUserIdEntry{.user_id = std::move(user_id), .until = until});
  });
}

bool PlatformSessionStore::workspace_was_accessed(std::uint64_t generation,
                                                  const std::string& workspace_id) const {
  Instant now = clock_->monotonic_now();
  return maps_.with([&](const Maps& m) {
    auto it = m.workspace_accesses.find({generation, workspace_id});
    return it != m.workspace_accesses.end() && now < it->second;
  });
}

void PlatformSessionStore::remember_workspace_access(std::uint64_t generation,
                                                     const std::string& workspace_id) {
  Instant until = clock_->monotonic_now() + kWorkspaceAccessLifetime;
  maps_.with([&](Maps& m) {
    // Remembering the same workspace again replaces its deadline rather than adding to it.
    m.workspace_accesses.insert_or_assign({generation, workspace_id}, until);
  });
}

}  // namespace matrix_core::platform_api
