// The client's server-side key backup (/room_keys/*).

#include <fmt/format.h>

#include <iterator>
#include <limits>

#include "client/event_cache_feed.hpp"
#include "client_crypto.hpp"
#include "mxc/api/api.hpp"
#include "mxc/crypto/backup.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using base::json::Value;
using crypto_detail::kV3;
using crypto_detail::not_logged_in;
using crypto_detail::str;

// Sessions sent in one request at the most: 450 waiting sessions go out as 200, 200 and 50, each
// group marked before the next is picked.
constexpr std::size_t kBackupBatch = 200;
// Sessions read from one restore at the most (a backup of years of heavy use holds fewer).
constexpr std::size_t kMaxRestoredSessions = 500'000;

}  // namespace

// Makes the key pair, registers a new version on the server, stores its details in the machine,
// then uploads the waiting sessions. The order matters: the version comes from the server's
// answer, and `backup_room_keys` reads it from the stored info.
base::Task<std::expected<std::string, Error>> Client::create_key_backup() {
  auto c = crypto();
  if (!c) co_return std::unexpected(not_logged_in());
  auto key = crypto::BackupKey::generate();
  if (!key) co_return std::unexpected(crypto_error("creating a backup key failed", key.error()));
  // Only the public half goes to the server. The private half appears later, in the info kept by
  // the machine.
  Value auth = Value::object({{"public_key", key->public_key()}});
  if (auto s = c->machine()->sign(auth); !s)
    co_return std::unexpected(crypto_error("signing the backup failed", s.error()));
  Value body =
      Value::object({{"algorithm", crypto::kBackupAlgorithm}, {"auth_data", std::move(auth)}});
  auto request = api_->json("POST", std::string(kV3) + "/room_keys/version", std::move(body));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  std::string version = str(*r, "version");
  // Checked before the machine is touched, so an answer without a usable version leaves the local
  // backup state as it was.
  if (version.empty()) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the server gave no backup version"));
  }
  Value info = Value::object({{"version", version},
                              {"public_key", key->public_key()},
                              {"private_key", crypto::encode_base64(key->private_key())}});
  // A new version starts empty on the server, so what was marked for an earlier backup is reset
  // together with setting the new info. Both happen in one `run`, so one save covers them.
  auto job = [c, info] {
    return c->run([&](crypto::OlmMachine& m) {
      m.set_backup_info(info);
      m.reset_backup_state();
    });
  };
  auto job_task = blocking_job(std::move(job));
  if (auto s = co_await std::move(job_task); !s) co_return std::unexpected(s.error());
  if (auto b = co_await backup_room_keys(); !b) co_return std::unexpected(std::move(b.error()));
  co_return key->recovery_key();
}

// Repeats pick, encrypt, send and mark until no session is waiting, and returns how many were
// sent, 0 if none were. A failure part way returns the error instead of the count, but batches
// already marked stay marked, so a later call goes on from there.
base::Task<std::expected<std::size_t, Error>> Client::backup_room_keys() {
  auto c = crypto();
  if (!c) co_return std::unexpected(not_logged_in());
  auto info = c->machine()->backup_info();
  if (!info)
    co_return std::unexpected(Error::make(ErrorKind::InvalidInput, "no key backup is set up"));
  // Read once before the loop, so all batches of a call are encrypted to the same key and
  // addressed to the same version.
  std::string version = str(*info, "version"), public_key = str(*info, "public_key");
  std::size_t total = 0;
  for (;;) {
    auto sessions = c->machine()->sessions_to_back_up(kBackupBatch);
    if (sessions.empty()) break;
    Value rooms = Value::empty_object();
    for (const auto& s : sessions) {
      auto data = crypto::encrypt_for_backup(public_key, s.session_data.to_string());
      if (!data)
        co_return std::unexpected(
            crypto_error("encrypting a room key for the backup failed", data.error()));
      // Sessions of one room gather under one entry: the room is copied out, extended and set
      // back. The first session of a room starts from an empty `sessions` object, the second from
      // a copy that already holds the first.
      Value room = rooms.find(s.room_id) ? *rooms.find(s.room_id)
                                         : Value::object({{"sessions", Value::empty_object()}});
      Value entries = *room.find("sessions");
      entries.set(s.session_id,
                  Value::object({{"first_message_index", std::uint64_t(s.first_message_index)},
                                 {"forwarded_count", std::uint64_t(s.forwarded_count)},
                                 {"is_verified", s.is_verified},
                                 {"session_data", std::move(*data)}}));
      room.set("sessions", std::move(entries));
      rooms.set(s.room_id, std::move(room));
    }
    std::vector<std::pair<std::string, std::string>> q = {{"version", version}};
    Value body = Value::object({{"rooms", std::move(rooms)}});
    auto request =
        api_->json("PUT", std::string(kV3) + "/room_keys/keys" + api::query(q), std::move(body));
    auto r = co_await std::move(request);
    if (!r) {
      if (r.error().is("M_WRONG_ROOM_KEYS_VERSION")) {
        // Another device replaced the backup: stop writing to the old one.
        auto off = [c] {
          // With the info cleared, `key_backup_enabled` answers false and later calls stop at "no
          // key backup is set up". The caller still gets the server's error, whatever becomes of
          // this write.
          return c->run([](crypto::OlmMachine& m) { m.set_backup_info(std::nullopt); });
        };
        auto off_task = blocking_job(std::move(off));
        (void)co_await std::move(off_task);
      }
      co_return std::unexpected(std::move(r.error()));
    }
    // Marked only after the server took the batch: a crash in between costs a repeated upload, not
    // a key missing from the backup. The list is the one that was sent, so sessions that arrived
    // meanwhile stay waiting.
    auto mark = [c, sessions] {
      return c->run([&](crypto::OlmMachine& m) { m.mark_backed_up(sessions); });
    };
    auto mark_task = blocking_job(std::move(mark));
    // Going on without saved marks would pick the same sessions again, as a failed save returns
    // the machine to its stored state.
    if (auto s = co_await std::move(mark_task); !s) co_return std::unexpected(s.error());
    total += sessions.size();
  }
  co_return total;
}

// Answers from the machine's own info without asking the server, so a backup replaced elsewhere
// still counts until an upload is refused.
bool Client::key_backup_enabled() const {
  auto c = crypto();
  return c && c->machine()->backup_info().has_value();
}

// An empty optional means the server has no backup, or named no version; other failures come back
// as errors, so callers can tell "none" from "not known".
base::Task<std::expected<std::optional<std::string>, Error>> Client::server_key_backup_version() {
  if (!session()) co_return std::unexpected(not_logged_in());
  auto current = co_await api_->json("GET", std::string(kV3) + "/room_keys/version");
  if (!current) {
    if (current.error().is("M_NOT_FOUND")) co_return std::optional<std::string>{};
    co_return std::unexpected(std::move(current.error()));
  }
  std::string version = str(*current, "version");
  if (version.empty()) co_return std::optional<std::string>{};
  co_return std::optional<std::string>(std::move(version));
}

base::Task<std::expected<RestoredKeys, Error>> Client::restore_key_backup(
    std::string recovery_key) {
  auto c = crypto();
  if (!c) co_return std::unexpected(not_logged_in());
  auto key = crypto::BackupKey::from_recovery_key(recovery_key);
  if (!key) co_return std::unexpected(crypto_error("the recovery key is not valid", key.error()));
  auto current = co_await api_->json("GET", std::string(kV3) + "/room_keys/version");
  if (!current) co_return std::unexpected(std::move(current.error()));
  const Value* auth = current->find("auth_data");
  // Compared before the keys are downloaded. With a key of another backup, each session would fail
  // to decrypt and be skipped below, and the restore would look like a success with nothing
  // imported.
  if (str(*current, "algorithm") != crypto::kBackupAlgorithm || !auth ||
      str(*auth, "public_key") != key->public_key()) {
    co_return std::unexpected(
        Error::make(ErrorKind::Crypto, "the recovery key does not belong to the current backup"));
  }
  std::string version = str(*current, "version");
  std::vector<std::pair<std::string, std::string>> q = {{"version", version}};
  auto all = co_await api_->json("GET", std::string(kV3) + "/room_keys/keys" + api::query(q));
  if (!all) co_return std::unexpected(std::move(all.error()));
  Value info = Value::object({{"version", version},
                              {"public_key", key->public_key()},
                              {"private_key", crypto::encode_base64(key->private_key())}});
  auto backup = *key;
  // The whole import is one `run`: the machine lock is held throughout and a single save follows,
  // so if that save fails the call returns its error and the machine goes back to its stored
  // state.
  auto job = [c, backup, info, answer = std::move(*all)] {
    return c->run([&](crypto::OlmMachine& m) {
      std::vector<crypto::RoomKeyInfo> keys;
      std::size_t seen = 0;
      const Value* rooms = answer.find("rooms");
      if (rooms && rooms->is_object()) {
        for (const auto& r : *rooms->as_object()) {
          const Value* sessions = r.value.find("sessions");
          if (!sessions || !sessions->is_object()) continue;
          for (const auto& s : *sessions->as_object()) {
            // Counts entries looked at, including those skipped below. The break leaves only the
            // current room, but `seen` stays above the limit, so each later room stops at its
            // first session.
            if (++seen > kMaxRestoredSessions) break;
            const Value* data = s.value.find("session_data");
            if (!data) continue;
            // One session that does not decrypt costs that session only.
            auto plain = backup.decrypt(*data);
            if (!plain) continue;
            auto parsed = base::json::parse(*plain);
            if (!parsed) continue;
            if (auto k = m.import_backup_session(r.key, s.key, *parsed))
              keys.push_back(std::move(*k));
          }
        }
      }
      // Set even when no session could be imported: from here on this device uploads its own
      // sessions to the restored backup.
      m.set_backup_info(info);
      return keys;
    });
  };
  auto job_task = blocking_job(std::move(job));
  auto imported = co_await std::move(job_task);
  if (!imported) co_return std::unexpected(std::move(imported.error()));
  RestoredKeys out;
  // Counts the sessions the machine accepted, not all those in the answer.
  out.imported = imported->size();
  // Queued before the cache is read further down, so that `open_cached_sealed` has these keys to
  // work through.
  c->queue_cached(*imported);
  // First the events remembered in memory as undecryptable; what opens is also handed to the event
  // cache, in the same blocking job.
  auto retry = [c, cache = event_cache_, keys = *imported] {
    auto late = c->retry(keys);
    cache_late_decryptions(*cache, late);
    return late;
  };
  auto retry_task = blocking_job(std::move(retry));
  out.late_decryptions = co_await std::move(retry_task);
  // Open timelines show these events as keys from a sync would have them shown.
  notify_late_decryptions(out.late_decryptions);
  // Then what the event cache holds encrypted with these keys, from this run or an earlier
  // one: all of it, as the restore is the user's own long task.
  auto cached = open_cached_sealed(std::numeric_limits<std::size_t>::max());
  auto opened = co_await std::move(cached);
  out.late_decryptions.insert(out.late_decryptions.end(), std::make_move_iterator(opened.begin()),
                              std::make_move_iterator(opened.end()));
  co_return out;
}

}  // namespace mxc
