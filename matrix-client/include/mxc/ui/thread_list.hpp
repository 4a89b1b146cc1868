// The threads of one room, newest activity first, as an observable list filled page by page
// from the server's thread list, with a pagination state (idle, with or without the end reached,
// or loading). Replies that sync brings to a listed thread update its item and move it to the
// front, and a thread whose root and reply come in one sync response joins at the front; a reset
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

#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "base/runtime/watch.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/event_options.hpp"
#include "mxc/ui/diff_stream.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace mxc::ui {

struct ThreadEventDetails {
  std::string event_id;
  std::string sender;
  std::uint64_t timestamp = 0;
  std::shared_ptr<const base::json::Value> raw;
  // The sender's display name and avatar from their member event in the room; none when the
  // client knows no member event of the sender with either.
  std::optional<Profile> sender_profile;
};

struct ThreadListItem {
  ThreadEventDetails root;
  // None when the server named no latest reply.
  std::optional<ThreadEventDetails> latest_event;
  std::uint64_t reply_count = 0;
};

using ThreadListItemPtr = std::shared_ptr<const ThreadListItem>;

struct ThreadListPaginationState {
  enum class Kind { Idle, Loading };
  Kind kind = Kind::Idle;
  bool end_reached = false;  // Idle only
  friend bool operator==(const ThreadListPaginationState&,
                         const ThreadListPaginationState&) = default;
};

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
  ThreadListPaginationState pagination_state() const;
  base::watch::Receiver<ThreadListPaginationState> subscribe_pagination_state() const;

  // Loads the next page when idle with more to load; in any other state it returns at once.
  // After an error the state is idle again, with more to load.
  base::Task<std::expected<void, Error>> paginate();
  // Waits for a running pagination, then empties the list and starts again from the first page.
  base::Task<void> reset();

  void receive_sync(const SyncResult& result);

 private:
  void set_state_locked(ThreadListPaginationState s);
  void publish_locked();
  // Learns display names and avatars from member events; gives the users whose profile changed.
  std::vector<std::string> learn_profiles_locked(std::span<const Event> member_events);
  ThreadListItem with_profiles_locked(ThreadListItem item) const;
  // The stored members, then the server's member event of each sender still unknown.
  base::Task<void> load_profiles(std::vector<std::string> senders);

  std::shared_ptr<Client> client_;
  const RoomId room_id_;
  const ThreadListOptions options_;
  std::optional<std::uint64_t> listener_;
  base::AsyncMutex pagination_;

  mutable std::mutex mu_;
  std::vector<ThreadListItemPtr> items_, published_;
  std::optional<std::string> token_;
  std::map<std::string, Profile> profiles_;
  bool members_loaded_ = false;
  base::watch::Sender<ThreadListPaginationState> state_;
  DiffPublisher<ThreadListItemPtr> publisher_;
};

}  // namespace mxc::ui
