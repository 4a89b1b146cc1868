// The room list's read-back of rooms with nothing to preview: a joined room whose cached timeline
// holds no previewable event and starts with a gap has one page read back from the server, as
// opening the room would read it, so that the list shows its latest message without the room
// being opened. A few rooms are read at a time on the account's supervised tasks; each gap is read
// at most once per run (a read that fails or brings nothing to preview is not tried again), and a
// room whose cache changed is handed back to the list to be mapped again.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "matrix_core/ui_services/task_supervisor.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core::ui_services::room_list {

// Rooms read back at the same time.
inline constexpr std::size_t kPreviewReadsAtOnce = 3;

class PreviewReads {
 public:
  // `changed` is woken (with no room queued) when a read changed a room's cache.
  PreviewReads(std::shared_ptr<mxc::Client> client, AccountTaskSupervisor supervisor,
               AvatarMemberRefreshState changed);

  // Reads the room back from the top of its cache, whose gap has `prev_batch`: at once when
  // fewer than kPreviewReadsAtOnce reads run, else after them. Nothing when this gap was read
  // already or the room is being read.
  void request(const std::string& room_id, const std::string& prev_batch) const;
  // Rooms whose cache changed otherwise (a late key opened their events there): handed back
  // with the rooms a read changed.
  void cache_changed(const std::set<std::string>& room_ids) const;
  // The rooms whose cache a read changed since the last call.
  std::set<std::string> take_changed() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace matrix_core::ui_services::room_list
