// The local state store's copy of the account's account data, global and per room, and the
// room's marked-unread flag set from it, and the room's notification mode the client set.
#include "base/json/value.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {

// Answers from the local store alone, without a request, so it may lag behind the server. A
// missing state is reported as not logged in.
base::Task<std::expected<std::optional<std::string>, Error>> Client::stored_global_account_data(
    std::string type) {
  auto b = state();
  if (!b) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  // The store is read on a blocking job to keep its I/O off the coroutine's thread; the captured
  // state handle stays valid for as long as the job runs.
  auto job = [b, type] { return b->store().global_account_data(type); };
  auto job_task = blocking_job(std::move(job));
  co_return co_await std::move(job_task);
}

// Writes the local copy only and sends nothing. Unlike in set_global_account_data, a failed save
// is the caller's error, since no server change stands behind it.
base::Task<std::expected<void, Error>> Client::store_global_account_data_locally(
    std::string type, base::json::Value content) {
  auto b = state();
  if (!b) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  auto job = [b, type, content] { return b->save_global_account_data(type, content); };
  auto job_task = blocking_job(std::move(job));
  co_return co_await std::move(job_task);
}

base::Task<std::expected<void, Error>> Client::set_room_notification_mode(
    RoomId room_id, std::optional<RoomNotificationMode> mode) {
  auto b = state();
  if (!b) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  // The room id is copied into a string the job owns.
  auto job = [b, room = std::string(room_id.str()), mode] {
    return b->set_room_notification_mode(room, mode);
  };
  auto job_task = blocking_job(std::move(job));
  co_return co_await std::move(job_task);
}

base::Task<std::expected<std::optional<std::string>, Error>> Client::stored_room_account_data(
    RoomId room_id, std::string type) {
  auto b = state();
  if (!b) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  auto job = [b, room = std::string(room_id.str()), type] {
    return b->store().room_account_data(room, type);
  };
  auto job_task = blocking_job(std::move(job));
  co_return co_await std::move(job_task);
}

// Sends the flag only if it differs from the stored one. With nothing stored, false returns at
// once and true sends {"unread": true}; set_room_account_data then saves it, so repeating the call
// sends nothing.
base::Task<std::expected<void, Error>> Client::set_unread_flag(RoomId room_id, bool unread) {
  auto reading = stored_room_account_data(room_id, "m.marked_unread");
  auto stored = co_await std::move(reading);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // Missing content, text that does not parse and a flag that is not a boolean all count as not
  // marked.
  bool current = false;
  if (*stored) {
    if (auto content = base::json::parse(**stored)) {
      if (const base::json::Value* flag = content->find("unread"); flag && flag->as_bool()) {
        current = *flag->as_bool();
      }
    }
  }
  if (current == unread) co_return std::expected<void, Error>{};
  auto setting = set_room_account_data(
      std::move(room_id), "m.marked_unread",
      base::json::Value::object({{"unread", base::json::Value(unread)}}));
  co_return co_await std::move(setting);
}

}  // namespace mxc
