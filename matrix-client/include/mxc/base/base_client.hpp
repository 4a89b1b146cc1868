// The state machine under the client: applies sync responses (and /members answers, account data
// writes) to the state store and to the in-memory room infos, and says what changed. It does no
// I/O of its own besides the store calls, which block: call it on the blocking pool.
#pragma once

#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mxc/base/push_rules.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/store/state_store.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/event.hpp"

namespace mxc {

struct SyncResponse;

struct SyncChanges {
  std::string next_batch;
  // Rooms this response spoke of, by their membership in it.
  std::vector<std::string> joined, invited, left, knocked;
  // The room infos that changed, as they are now.
  std::map<std::string, RoomInfo> rooms;
  std::vector<std::string> global_account_data_types;
  std::size_t timeline_events = 0;
  std::size_t to_device_events = 0;
  // The timeline events of other users in joined rooms that the account's push rules notify
  // of, in response order.
  std::vector<Notification> notifications;
};

class BaseClient {
 public:
  BaseClient(std::shared_ptr<store::StateStore> store, std::string own_user_id);
  // Waits for the batch of the last large response to be freed.
  ~BaseClient();
  BaseClient(const BaseClient&) = delete;
  BaseClient& operator=(const BaseClient&) = delete;

  // Reads the room infos from the store.
  std::expected<void, Error> load();
  const std::string& own_user_id() const { return own_user_id_; }
  store::StateStore& store() { return *store_; }
  const std::shared_ptr<store::StateStore>& store_ptr() const { return store_; }

  // Applies the response and stores it with its next_batch token in one transaction; the room
  // infos in memory change only once that has been committed.
  // `also` joins that transaction (the crypto store's writes for the same response).
  // `before_save` runs once the response has been read, just before that transaction; when it
  // fails, nothing is stored and its error is returned.
  // With sync writes handed off (see hand_off_sync_writes), the batch is handed to the store's
  // writer thread instead, and the call returns once the room infos in memory and the
  // notifications are done: the store's next call waits for the batch, and a batch that fails
  // there is reported by the store (its failure handler, and every later write of it,
  // receive_sync_response's included).
  using BeforeSave = std::function<std::expected<void, Error>()>;
  std::expected<SyncChanges, Error> receive_sync_response(const SyncResponse& response,
                                                          store::ConnectionAccess also = {},
                                                          const BeforeSave& before_save = {});
  // Replaces the member list with a /members answer and marks the members as synced.
  std::expected<RoomInfo, Error> receive_members(const std::string& room_id,
                                                 const std::vector<Event>& members);
  // Marks the room's member list as not synced (the next sync_members asks the server), in
  // memory at once and then in the store; a room the client does not know is left alone.
  std::expected<void, Error> mark_members_missing(const std::string& room_id);
  // Stores account data the client has just written to the server.
  std::expected<void, Error> save_global_account_data(const std::string& type,
                                                      const base::json::Value& content);
  std::expected<void, Error> save_room_account_data(const std::string& room_id,
                                                    const std::string& type,
                                                    const base::json::Value& content);
  // A room the client has just joined, left or created, before sync tells of it; `encryption`
  // is the room's m.room.encryption content when the client knows it (it is kept once set).
  std::expected<RoomInfo, Error> set_room_state(
      const std::string& room_id, RoomState state,
      std::optional<base::json::Value> encryption = std::nullopt);
  // The room's notification mode after the client changed its push rules; a room the client
  // does not know is left alone.
  std::expected<void, Error> set_room_notification_mode(const std::string& room_id,
                                                        std::optional<RoomNotificationMode> mode);

  // Whether receive_sync_response hands its batch to the store's writer thread rather than
  // waiting for its commit. Off until set.
  void hand_off_sync_writes(bool on) { hand_off_ = on; }

  std::optional<RoomInfo> room(std::string_view room_id) const;
  std::vector<RoomInfo> rooms() const;

 private:
  // Frees a large batch of writes once it is stored, on a thread of its own, so that the
  // response's changes are handed back without waiting for it.
  void retire(store::StateChanges changes);

  std::shared_ptr<store::StateStore> store_;
  std::string own_user_id_;
  // Guards rooms_ for readers. Writers also hold write_mu_ from the moment they read a room's
  // info until their new info is in rooms_: each works from the one before, so a /members answer
  // and a sync response of the same room, applied at once, both keep their changes.
  mutable std::mutex mu_;
  std::mutex write_mu_;
  std::map<std::string, RoomInfo, std::less<>> rooms_;
  bool hand_off_ = false;
  // The freeing of the last large batch; joined before the next and when the client goes.
  std::mutex retired_mu_;
  std::future<void> retired_;
};

}  // namespace mxc
