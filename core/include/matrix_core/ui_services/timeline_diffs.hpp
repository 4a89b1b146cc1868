// Keeping a stream's copy of an observable list of the Matrix client library (a timeline's items,
// the room list's rooms) in step with it, and the bookkeeping around each batch: which events a
// batch made disappear, and whether the batch is unusual enough to be logged with diagnostics.
// Nothing here keeps state of its own or takes a lock.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "matrix_core/dto/timeline_fwd.hpp"
#include "mxc/ui/timeline_item.hpp"
#include "mxc/ui/vector_diff.hpp"

// A room list entry (mxc::ui::RoomListEntry) is a shared pointer to the room's info; the room
// list's header is left to the file that applies its diffs.
namespace mxc {
struct RoomInfo;
}  // namespace mxc

namespace matrix_core::ui_services {

// Whether a batch could be applied: `diverged` when a change did not fit the copy (an insert past
// its end). The copy then no longer follows the library's list and must be read again from it;
// the changes after the one that did not fit are not applied.
struct DiffApplyOutcome {
  bool diverged = false;
  // The position of the change that did not fit, within its batch.
  std::size_t failed_change = 0;
  friend bool operator==(const DiffApplyOutcome&, const DiffApplyOutcome&) = default;
};

namespace detail {

template <class T>
DiffApplyOutcome apply_list_diffs(std::vector<T>& list, mxc::ui::DiffBatch<T> batch) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    auto& d = batch[i];
    const std::size_t n = list.size();
    switch (d.kind) {
      case mxc::ui::DiffKind::Append:
        for (auto& v : d.values) list.push_back(std::move(v));
        break;
      case mxc::ui::DiffKind::Clear:
        list.clear();
        break;
      case mxc::ui::DiffKind::PushFront:
        list.insert(list.begin(), std::move(d.values.front()));
        break;
      case mxc::ui::DiffKind::PushBack:
        list.push_back(std::move(d.values.front()));
        break;
      case mxc::ui::DiffKind::PopFront:
        if (n > 0) list.erase(list.begin());
        break;
      case mxc::ui::DiffKind::PopBack:
        if (n > 0) list.pop_back();
        break;
      case mxc::ui::DiffKind::Insert:
        if (d.index > n) return DiffApplyOutcome{true, i};
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(d.index),
                    std::move(d.values.front()));
        break;
      case mxc::ui::DiffKind::Set:
        if (d.index < n) list[d.index] = std::move(d.values.front());
        break;
      case mxc::ui::DiffKind::Remove:
        if (d.index < n) list.erase(list.begin() + static_cast<std::ptrdiff_t>(d.index));
        break;
      case mxc::ui::DiffKind::Truncate:
        if (d.index <= n) list.resize(d.index);
        break;
      case mxc::ui::DiffKind::Reset:
        list.clear();
        for (auto& v : d.values) list.push_back(std::move(v));
        break;
    }
  }
  return {};
}

}  // namespace detail

// Applies the batch in order to the copy. On `diverged` the caller logs and reads the whole list
// again from the library.
DiffApplyOutcome apply_timeline_diffs(std::vector<mxc::ui::TimelineItemPtr>& items,
                                      mxc::ui::DiffBatch<mxc::ui::TimelineItemPtr> batch);
DiffApplyOutcome apply_room_list_diffs(
    std::vector<std::shared_ptr<const mxc::RoomInfo>>& rooms,
    mxc::ui::DiffBatch<std::shared_ptr<const mxc::RoomInfo>> batch);

// The positions in `rooms` that a room list flush must read again: a room the last flush did not
// see, a room whose info is new since (the library gives every changed info a new entry), and a
// room `recompute` names. `flushed` holds each room's entry as the last flush saw it.
std::vector<std::size_t> room_list_rooms_to_read(
    const std::vector<std::shared_ptr<const mxc::RoomInfo>>& rooms,
    const std::unordered_map<std::string, std::shared_ptr<const mxc::RoomInfo>>& flushed,
    const std::set<std::string>& recompute);

// The texts of `before` missing from `after`, in order and as often as they occur in `before`.
std::vector<std::string> lost_event_ids(const std::vector<std::string>& before,
                                        const std::vector<std::string>& after);

// The shape of one batch, for the log.
struct TimelineDiffDiagnostics {
  std::vector<std::size_t> append_lengths;
  std::size_t clear = 0;
  std::size_t push_front = 0;
  std::size_t push_back = 0;
  std::size_t pop_front = 0;
  std::size_t pop_back = 0;
  std::size_t insert = 0;
  std::size_t set = 0;
  std::size_t remove = 0;
  std::vector<std::size_t> truncate_lengths;
  std::vector<std::size_t> reset_lengths;

  // A clear, a truncate or a reset.
  bool destructive() const {
    return clear > 0 || !truncate_lengths.empty() || !reset_lengths.empty();
  }
};

TimelineDiffDiagnostics timeline_diff_diagnostics(
    const mxc::ui::DiffBatch<mxc::ui::TimelineItemPtr>& batch);

// One item list as the library holds it.
struct SdkTimelineDiagnostics {
  std::size_t item_count = 0;
  std::size_t event_count = 0;
  std::size_t virtual_count = 0;
  // The event ids of remote events and of local echoes already sent, in list order.
  std::vector<std::string> event_ids;
};

SdkTimelineDiagnostics collect_event_id_texts(const std::vector<mxc::ui::TimelineItemPtr>& items);

// The read model's snapshot of a timeline: its item count, how many are no state items, the event
// id of every item in snapshot order (a state item's that of its event), and the snapshot's
// latest live event and pagination state.
struct ReadModelTimelineDiagnostics {
  std::size_t item_count = 0;
  std::size_t message_count = 0;
  std::vector<std::string> event_ids;
  std::optional<std::string> latest_live_event_id;
  TimelinePaginationState pagination;
};

// Whether the batch is destructive, shrank the list or made an event disappear.
bool should_log_timeline_diff(const TimelineDiffDiagnostics& diffs,
                              const SdkTimelineDiagnostics& before,
                              const SdkTimelineDiagnostics& after);

// The forms written into the log records: JSON, but the timeline's own diagnostics are printed
// by record name with their four fields in order.
std::string diff_diagnostics_json(const TimelineDiffDiagnostics& diffs);
std::string sdk_diagnostics_text(const SdkTimelineDiagnostics& sdk);
std::string read_model_diagnostics_json(const ReadModelTimelineDiagnostics& view);
std::string event_ids_json(const std::vector<std::string>& ids);

}  // namespace matrix_core::ui_services
