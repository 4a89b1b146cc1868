// Backward pagination of one timeline is started by the user scrolling up, by the recovery of a
// gap in a main timeline and by the recovery of a gap in a thread; a PaginationClaim makes sure at
// most one of them paginates a timeline at a time. Also: the writers that publish a timeline's
// pagination state to the read model and tell the front end.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "matrix_core/read_model/timeline_key.hpp"
#include "matrix_core/ui_services/shared_state.hpp"

namespace matrix_core {
class EventSink;
struct TimelinePaginationState;
}  // namespace matrix_core

namespace matrix_core::ui_services {

using PaginationClaims = SharedLocked<TimelineKeySet>;
using PaginationStates = SharedLocked<TimelineKeyMap<TimelinePaginationState>>;

// Empty sets and maps, made where their element types are complete.
PaginationClaims make_pagination_claims();
PaginationStates make_pagination_states();

// The exclusive right to paginate one timeline backwards, released when destroyed (also when the
// task holding it is aborted). It keeps the claim set alive, so it may outlive its UiServices.
class PaginationClaim {
 public:
  PaginationClaim(TimelineKey key, PaginationClaims claims)
      : key_(std::move(key)), claims_(std::move(claims)) {}
  PaginationClaim(PaginationClaim&& other) noexcept
      : key_(other.key_), claims_(std::exchange(other.claims_, nullptr)) {}
  PaginationClaim& operator=(PaginationClaim&& other) noexcept;
  PaginationClaim(const PaginationClaim&) = delete;
  PaginationClaim& operator=(const PaginationClaim&) = delete;
  ~PaginationClaim() { release(); }

  const TimelineKey& key() const { return key_; }

 private:
  void release();
  TimelineKey key_;
  PaginationClaims claims_;
};

// A claim for the key, or none while another claim for it exists (claims are not re-entrant).
std::optional<PaginationClaim> try_claim_pagination(const PaginationClaims& claims,
                                                    const TimelineKey& key);

// Both copies of the key's state become the default; the account state announces the timeline
// under `thread_root_event_id`.
void reset_timeline_pagination(const PaginationStates& states, const SharedReadModel& read_model,
                               const TimelineKey& key,
                               const std::optional<std::string>& thread_root_event_id);

// The account state's copy becomes `state` and is announced. `pagination_states` is left.
void write_pagination_state(const SharedReadModel& read_model, const TimelineKey& key,
                                   const std::optional<std::string>& thread_root_event_id,
                                   TimelinePaginationState state);

}  // namespace matrix_core::ui_services
