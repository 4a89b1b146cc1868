// The timeline snapshot writer's first stage, before any load: the library's items mapped to the
// front end's records and de-duplicated, and what the later stages need of the raw items.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"

namespace matrix_core::mapping {
struct AgentAckCandidate;
}  // namespace matrix_core::mapping
namespace matrix_core::trust {
struct SenderTrustPolicy;
}  // namespace matrix_core::trust

namespace matrix_core::ui_services {

struct MappedTimelineSnapshot {
  MappedTimelineSnapshot();
  MappedTimelineSnapshot(MappedTimelineSnapshot&&) noexcept;
  ~MappedTimelineSnapshot();

  std::vector<TimelineItemDto> list;
  // Main timeline only: the thread previews its items show, and the roots to back-fill.
  std::vector<ThreadLatestPreviewUpdate> preview_updates;
  std::vector<std::string> backfill_roots;
  std::vector<mapping::AgentAckCandidate> ack_candidates;
  // The received content of each remote message by event id; it points into the items.
  std::unordered_map<std::string, const base::json::Value*> contents;
};

// The echoes' book-keeping the mapping reads and updates.
struct LocalEchoState {
  const LocalEchoContents& contents;
  const SendHandles& send_handles;
  const RetryableTransactions& retryable;
};

// Also records the retry flags and send handles of the items' echoes. `thread_root` is absent
// for the main timeline.
MappedTimelineSnapshot map_timeline_snapshot(const LocalEchoState& echoes,
                                             const std::vector<mxc::ui::TimelineItemPtr>& items,
                                             const std::string& room_id, bool main,
                                             const trust::SenderTrustPolicy& policy,
                                             const std::string& own_user_id);

}  // namespace matrix_core::ui_services
