/*
 * Lets one caller at a time paginate a timeline, and sets the pagination state shown for it. A
 * claim is the presence of the timeline's key in a shared set; it is taken by inserting the key
 * and given up by erasing it.
 */
#include "matrix_core/ui_services/pagination_state.hpp"

#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"

namespace matrix_core::ui_services {

PaginationClaim& PaginationClaim::operator=(PaginationClaim&& other) noexcept {
  if (this != &other) {
    // The claim held so far is given up before the new one is taken over. The self-assignment
    // check matters, as without it the object would release its own claim.
    release();
    key_ = other.key_;
    claims_ = std::exchange(other.claims_, nullptr);
  }
  return *this;
}

void PaginationClaim::release() {
  // Clearing the pointer first makes a second call do nothing. A moved-from claim has a null
  // pointer too, so it cannot erase the key its new owner holds.
  if (auto claims = std::exchange(claims_, nullptr)) {
    claims->with([&](TimelineKeySet& set) { set.erase(key_); });
  }
}

std::optional<PaginationClaim> try_claim_pagination(const PaginationClaims& claims,
                                                    const TimelineKey& key) {
  // Test and insertion are one step inside `with`, so of two callers with the same key only one
  // gets a claim; the other gets nullopt at once, without waiting.
  bool inserted = claims->with([&](TimelineKeySet& set) { return set.insert(key).second; });
  if (!inserted) return std::nullopt;
  return PaginationClaim(key, claims);
}

void reset_timeline_pagination(const PaginationStates& states, const SharedReadModel& read_model,
                               const TimelineKey& key,
                               const std::optional<std::string>& thread_root_event_id) {
  states->with([&](TimelineKeyMap<TimelinePaginationState>& map) {
    map.insert_or_assign(key, TimelinePaginationState{});
  });
  read_model->set_timeline_pagination(key, thread_root_event_id, TimelinePaginationState{});
}

// Changes the read model only; unlike the reset above, it leaves the shared states map alone.
void write_pagination_state(const SharedReadModel& read_model, const TimelineKey& key,
                                   const std::optional<std::string>& thread_root_event_id,
                                   TimelinePaginationState state) {
  read_model->set_timeline_pagination(key, thread_root_event_id, std::move(state));
}

PaginationClaims make_pagination_claims() { return make_shared_locked<TimelineKeySet>(); }
PaginationStates make_pagination_states() {
  return make_shared_locked<TimelineKeyMap<TimelinePaginationState>>();
}

}  // namespace matrix_core::ui_services
