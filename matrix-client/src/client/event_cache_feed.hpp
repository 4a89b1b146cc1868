// How the client opens its event cache and feeds it from sync responses.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "mxc/base/base_client.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/types/sync.hpp"

namespace mxc {

// The cache file next to the state store in `folder`, or one in memory without a folder.
std::expected<std::shared_ptr<store::EventCache>, Error> open_event_cache(
    const std::optional<std::filesystem::path>& folder, const store::StoreSecret& secret);
std::shared_ptr<store::EventCache> in_memory_event_cache();

// The room version whose redaction rules apply to a room: from an m.room.create event among
// `events` when there is one, else from the stored room info (none without a session); "1" (the
// version of a create event without one) when neither knows.
std::string room_version_of(const BaseClient* base, const std::string& room_id,
                            const std::vector<Event>& events = {});

// Appends the timeline of every joined and left room of the response, in one transaction:
// when one fails to be stored, none is. Blocking.
std::expected<void, Error> cache_sync_timelines(store::EventCache& cache, const BaseClient& base,
                                                const SyncResponse& response);

}  // namespace mxc
