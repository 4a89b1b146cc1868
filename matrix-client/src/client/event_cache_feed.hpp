// How the client opens its event cache and feeds it from sync responses.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime/task.hpp"
#include "mxc/api/api.hpp"
#include "mxc/api/events.hpp"
#include "mxc/base/base_client.hpp"
#include "mxc/client/event_options.hpp"
#include "mxc/client/results.hpp"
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

// Puts the cleartext of events that a late key opened in place of their sealed copies in the
// cache, so that whatever reads the cache later (a room's preview, a timeline opened again)
// reads them opened. Blocking. A cache that fails to take them is logged and keeps its copies.
void cache_late_decryptions(store::EventCache& cache, const std::vector<LateDecryption>& late);

namespace events_detail {

// /messages without touching the cache.
base::Task<std::expected<api::MessagesResponse, Error>> get_messages(api::Api& api,
                                                                     std::string path,
                                                                     MessagesOptions options);

// Keeps fetched events in the cache. A cache that fails to take them costs the cache's copy,
// not the answer the caller asked for.
base::Task<void> keep_in_cache(std::shared_ptr<store::EventCache> cache,
                               std::shared_ptr<BaseClient> base, std::string room,
                               std::vector<Event> events);

}  // namespace events_detail

}  // namespace mxc
