// The room list service: every room the client knows (joined, invited and knocked ones by
// default, left ones on request) ordered by recency (newest event first; invites, which carry no
// time of their own, on top), as an observable list
// with a filter and paging: only the first pages are shown, and the window grows a page at a
// time. Fed by the client's sync responses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mxc/ui/diff_stream.hpp"

namespace mxc {
class Client;
struct RoomInfo;
struct SyncResult;
}  // namespace mxc

namespace mxc::ui {

// A room as the list shows it: the client's room info at the time, shared and immutable; a new
// one under the same room id when the room changed.
using RoomListEntry = std::shared_ptr<const RoomInfo>;
using RoomFilter = std::function<bool(const RoomInfo&)>;

// Joined, invited and knocked rooms.
bool active_rooms(const RoomInfo& room);
// Those and rooms the user left or was banned from.
bool all_rooms(const RoomInfo& room);

class RoomListService : public std::enable_shared_from_this<RoomListService> {
 public:
  static constexpr std::size_t kPageSize = 500;

  static std::shared_ptr<RoomListService> create(std::shared_ptr<Client> client,
                                                 std::size_t page_size = kPageSize);
  RoomListService(std::shared_ptr<Client> client, std::size_t page_size);
  ~RoomListService();
  RoomListService(const RoomListService&) = delete;
  RoomListService& operator=(const RoomListService&) = delete;

  // The entries in the window, and every change of them after.
  Subscribed<RoomListEntry> subscribe();
  std::vector<RoomListEntry> entries() const;
  // How many rooms pass the filter, in the window or beyond it.
  std::size_t total() const;
  // Whether a sync response has been seen since the service started.
  bool synced() const;

  void set_filter(RoomFilter filter);
  // The window grows by one page; or shrinks back to the first.
  void add_one_page();
  void reset_to_one_page();

  void receive_sync(const SyncResult& result);
  // Stops following the client's syncs: the list keeps what it holds and changes no more.
  void stop_sync();

 private:
  void refresh_locked();

  std::shared_ptr<Client> client_;
  const std::size_t page_size_;
  std::mutex listener_mu_;
  std::optional<std::uint64_t> listener_;

  mutable std::mutex mu_;
  std::map<std::string, RoomListEntry> rooms_;
  RoomFilter filter_ = active_rooms;
  std::size_t pages_ = 1;
  std::size_t total_ = 0;
  bool synced_ = false;
  std::vector<RoomListEntry> window_;
  DiffPublisher<RoomListEntry> publisher_;
};

}  // namespace mxc::ui
