// The threads of one room, newest activity first, as an observable list filled page by page
// from the server's thread list (or from a scan of the room's history where the server has none),
// with a pagination state (idle, with or without the end reached, or loading). Replies that sync
// brings to a listed thread update its item and move it to the front, and a thread whose root and
// reply come in one sync response joins at the front; a reply to a thread the list misses whose
// root came earlier has the server's first page read again, which brings the thread in. A reset
// forgets every page, so that the next one is the first again.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/runtime/task.hpp"
#include "mxc/client/thread_list_include.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/diff_stream.hpp"
#include "mxc/ui/profile.hpp"
#include "mxc/ui/thread_list_item.hpp"

namespace base::watch {
template <class T>
class Receiver;
}  // namespace base::watch

namespace mxc {
class Client;
class Event;
struct LateDecryption;
struct SyncResult;
}  // namespace mxc

namespace mxc::ui {

// Events read from the server or the cache (thread roots of the server's thread list, pages of a
// timeline) as they show: each encrypted event, and the encrypted latest reply and newest edit
// bundled with it, decrypted in one batch; what cannot be decrypted stays as it came (and opens
// through the client's late decryptions once its key comes).
base::Task<std::vector<Event>> readable_thread_roots(std::shared_ptr<Client> client,
                                                     RoomId room_id, std::vector<Event> roots);

struct ThreadListOptions {
  ThreadListInclude include = ThreadListInclude::All;
  std::uint32_t page_size = 20;
};

class ThreadListService : public std::enable_shared_from_this<ThreadListService> {
 public:
  static std::expected<std::shared_ptr<ThreadListService>, Error> create(
      std::shared_ptr<Client> client, RoomId room_id, ThreadListOptions options = {});
  ThreadListService(std::shared_ptr<Client> client, RoomId room_id, ThreadListOptions options);
  ~ThreadListService();
  ThreadListService(const ThreadListService&) = delete;
  ThreadListService& operator=(const ThreadListService&) = delete;

  std::vector<ThreadListItemPtr> items() const;
  Subscribed<ThreadListItemPtr> subscribe_items();
  // Ends the item subscriptions taken so far (their streams end); the service itself goes on,
  // and a follower that wants it further subscribes again.
  void end_item_subscriptions();
  ThreadListPaginationState pagination_state() const;
  base::watch::Receiver<ThreadListPaginationState> subscribe_pagination_state() const;
  // Ends the pagination state subscriptions taken so far, as end_item_subscriptions does for
  // the items.
  void end_pagination_subscriptions();

  // Loads the next page when idle with more to load; in any other state it returns at once.
  // After an error the state is idle again, with more to load.
  base::Task<std::expected<void, Error>> paginate();
  // Waits for a running pagination, then empties the list and starts again from the first page.
  base::Task<void> reset();

  void receive_sync(const SyncResult& result);
  // Events opened by a late key: a listed root, its bundled edit or its latest reply shows them.
  void receive_late_decryptions(const std::vector<LateDecryption>& late);

 private:
  void set_state_locked(ThreadListPaginationState s);
  void publish_locked();
  // Learns display names and avatars from member events; gives the users whose profile changed.
  std::vector<std::string> learn_profiles_locked(std::span<const Event> member_events);
  ThreadListItem with_profiles_locked(ThreadListItem item) const;
  // The stored members, then the server's member event of each sender still unknown.
  base::Task<void> load_profiles(std::vector<std::string> senders);
  // The server's first page read again, its threads that the list misses merged in.
  base::Task<void> merge_first_page();
  // Reads the first page again while syncs keep naming threads the list misses.
  static base::Task<void> follow_first_page(std::weak_ptr<ThreadListService> weak);

  std::shared_ptr<Client> client_;
  const RoomId room_id_;
  const ThreadListOptions options_;
  std::optional<std::uint64_t> listener_;
  // The pagination lock and state (in the source).
  struct Private;
  const std::unique_ptr<Private> p_;

  mutable std::mutex mu_;
  std::vector<ThreadListItemPtr> items_, published_;
  std::optional<std::string> token_;
  std::map<std::string, Profile> profiles_;
  bool members_loaded_ = false;
  DiffPublisher<ThreadListItemPtr> publisher_;
};

}  // namespace mxc::ui
