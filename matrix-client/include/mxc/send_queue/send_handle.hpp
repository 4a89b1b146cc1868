// The handle of one request in the send queue.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "mxc/types/error.hpp"

namespace mxc {

namespace detail {
struct SendQueueState;
}

// One queued request, for retrying, aborting or editing it while it waits. Copyable; outlives
// the queue harmlessly (its calls then fail).
class SendHandle {
 public:
  SendHandle() = default;
  const std::string& room_id() const { return room_id_; }
  const std::string& transaction_id() const { return transaction_id_; }
  // When it was queued, in milliseconds since the Unix epoch; unique within one queue.
  std::int64_t created_at() const { return created_at_; }

  // Drops the request. False when it is too late: already sent, or its PUT is under way.
  base::Task<std::expected<bool, Error>> abort() const;
  // Replaces the content to send. False when it is too late, as for abort().
  base::Task<std::expected<bool, Error>> edit(base::json::Value content) const;
  // Sends a parked or failed request again and enables its room's queue.
  base::Task<std::expected<void, Error>> retry() const;

  friend bool operator==(const SendHandle& a, const SendHandle& b) {
    return a.room_id_ == b.room_id_ && a.transaction_id_ == b.transaction_id_;
  }

 private:
  friend struct detail::SendQueueState;
  static base::Task<std::expected<bool, Error>> abort_request(SendHandle h);
  static base::Task<std::expected<bool, Error>> edit_request(SendHandle h,
                                                             base::json::Value content);
  static base::Task<std::expected<void, Error>> retry_request(SendHandle h);
  SendHandle(std::weak_ptr<detail::SendQueueState> queue, std::string room_id,
             std::string transaction_id, std::int64_t created_at)
      : queue_(std::move(queue)),
        room_id_(std::move(room_id)),
        transaction_id_(std::move(transaction_id)),
        created_at_(created_at) {}

  std::weak_ptr<detail::SendQueueState> queue_;
  std::string room_id_;
  std::string transaction_id_;
  std::int64_t created_at_ = 0;
};

}  // namespace mxc
