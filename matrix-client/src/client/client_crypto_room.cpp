// The client's room encryption: device lists of users, and encrypting and decrypting room events.

#include <chrono>
#include <set>

#include "client_crypto.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using base::json::Value;
using crypto_detail::batches;
using crypto_detail::DeviceMessages;
using crypto_detail::not_logged_in;
using crypto_detail::str;

// Wall-clock time rather than a monotonic count, so that values stay comparable after a restart;
// setting the system clock moves them too.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// A period that is absent, not an unsigned integer or zero leaves the default of RotationSettings
// in place. For example, a rotation_period_ms of 0 with a rotation_period_msgs of 50 changes
// period_msgs alone.
crypto::RotationSettings rotation_of(const Value& encryption) {
  crypto::RotationSettings s;
  if (const Value* ms = encryption.find("rotation_period_ms");
      ms && ms->as_u64() && *ms->as_u64() > 0) {
    s.period_ms = *ms->as_u64();
  }
  if (const Value* n = encryption.find("rotation_period_msgs");
      n && n->as_u64() && *n->as_u64() > 0) {
    s.period_msgs = *n->as_u64();
  }
  return s;
}

}  // namespace

// The order matters: the user is tracked first so that the key query can take them in, and the
// list is read from the machine only once that query has succeeded.
base::Task<std::expected<std::vector<crypto::DeviceKeys>, Error>> Client::user_devices(
    UserId user_id) {
  auto c = crypto();
  if (!c) co_return std::unexpected(not_logged_in());
  // The closure holds its own copies of the crypto pointer and the user id, so the job does not
  // lean on this coroutine's frame.
  auto track = [c, user = user_id.str()] {
    return c->run([&](crypto::OlmMachine& m) { m.track_users({user}); });
  };
  auto track_task = blocking_job(std::move(track));
  if (auto t = co_await std::move(track_task); !t) co_return std::unexpected(t.error());
  if (auto q = co_await query_keys(); !q) co_return std::unexpected(std::move(q.error()));
  co_return c->machine()->devices_of(user_id.str());
}

// Settles the room's settings, shares the room key with the devices that lack it, then encrypts.
// The event itself is not sent here: the caller gets the encrypted content to send. Errors before
// the lock leave the room session untouched.
base::Task<std::expected<EncryptedEvent, Error>> Client::encrypt_room_event(RoomId room_id,
                                                                            std::string event_type,
                                                                            Value content) {
  auto c = crypto();
  auto b = state();
  if (!c || !b) co_return std::unexpected(not_logged_in());
  auto info = b->room(room_id.str());
  std::optional<Value> encryption = info ? info->encryption : std::nullopt;
  if (!encryption) {
    // Sync may not have told of the room's encryption yet: the server says.
    auto learning = learn_room_encryption(room_id);
    auto learned = co_await std::move(learning);
    if (!learned) co_return std::unexpected(std::move(learned.error()));
    encryption = std::move(*learned);
  }
  // Neither the local state nor the server knows of encryption: the call fails instead of handing
  // back readable content.
  if (!encryption) {
    co_return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "the room is not an encrypted room of this account"));
  }
  if (str(*encryption, "algorithm") != crypto::kMegolmAlgorithm) {
    co_return std::unexpected(Error::make(
        ErrorKind::Crypto,
        "the room's encryption algorithm is not supported: " + str(*encryption, "algorithm")));
  }
  // Checked before the lock and the key sharing, so that content which can never be encrypted
  // costs no key traffic.
  if (!content.is_object()) {
    co_return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "the content must be an object"));
  }
  auto settings = rotation_of(*encryption);
  // Held until the coroutine ends, across all the awaits below. Without it two sends could each
  // find the same devices lacking the key and share it twice, or one could rotate the session
  // between the other's sharing and encrypting.
  auto guard = co_await c->share_mutex.lock();

  // Who is to read it: joined members, and invited ones unless the history is for joined
  // members only.
  if (!members_synced(room_id)) {
    if (auto r = co_await sync_members(room_id); !r)
      co_return std::unexpected(std::move(r.error()));
  }
  auto visibility = co_await stored_state_event(room_id, "m.room.history_visibility");
  // Only the value "joined" narrows the readers; a room that has no such event counts its invited
  // users too.
  bool joined_only =
      visibility && *visibility && (*visibility)->content_str("history_visibility") == "joined";
  std::vector<std::string> memberships = {"join"};
  if (!joined_only) memberships.push_back("invite");
  auto members = co_await this->members(room_id, memberships);
  if (!members) co_return std::unexpected(std::move(members.error()));
  std::set<std::string> users;
  for (const auto& e : *members) {
    // The state key of a membership event names the member. Keys that are not valid user ids are
    // passed over, and the set drops repeats.
    if (auto k = e.state_key(); k && UserId::parse(*k)) users.emplace(*k);
  }
  std::vector<std::string> user_list(users.begin(), users.end());
  auto track = [c, user_list] {
    return c->run([&](crypto::OlmMachine& m) { m.track_users(user_list); });
  };
  auto track_task = blocking_job(std::move(track));
  if (auto t = co_await std::move(track_task); !t) co_return std::unexpected(t.error());
  // Must follow the tracking above and precede the plan below, which reads the device lists this
  // query brings up to date.
  if (auto q = co_await query_keys(); !q) co_return std::unexpected(std::move(q.error()));

  // Every device of every member, verified or not, gets the room key.
  std::uint64_t now = now_ms();
  auto plan = [c, room_id = room_id.str(), settings, users, now] {
    return c->run([&](crypto::OlmMachine& m) {
      // Rotation comes before the choice of devices: a new session has been shared with nobody, so
      // the list has to be worked out against it and not against the old one.
      m.rotate_if_needed(room_id, settings, users, now);
      std::vector<crypto::DeviceKeys> devices;
      for (const auto& u : users) {
        for (auto& d : m.devices_of(u)) devices.push_back(std::move(d));
      }
      return m.devices_to_share_with(room_id, devices, now);
    });
  };
  auto plan_task = blocking_job(std::move(plan));
  auto todo = co_await std::move(plan_task);
  // Two layers can fail: the outer result is the job's own, the inner one is the answer of the Olm
  // machine. The same pair of checks follows the sealing and the encrypting.
  if (!todo) co_return std::unexpected(std::move(todo.error()));
  if (!*todo)
    co_return std::unexpected(crypto_error("starting a room session failed", todo->error()));
  std::vector<crypto::DeviceKeys> devices = std::move(**todo);
  // Empty when each device already has the current session, the usual case for a second message
  // soon after the first; all key traffic is then skipped.
  if (!devices.empty()) {
    // Sealing needs an Olm session with each device, so missing ones are claimed first.
    if (auto claimed = co_await claim_sessions(devices); !claimed) {
      co_return std::unexpected(std::move(claimed.error()));
    }
    DeviceMessages messages;
    auto seal = [c, room_id = room_id.str(), devices, &messages] {
      return c->run([&](crypto::OlmMachine& m) -> std::expected<void, crypto::CryptoError> {
        auto key = m.room_key_content(room_id);
        if (!key) return std::unexpected(key.error());
        for (const auto& d : devices) {
          // A device without a session (no one-time key left) cannot get this session.
          if (auto e = m.encrypt_to_device(d, "m.room_key", *key)) {
            messages[d.user_id][d.device_id] = std::move(*e);
          }
        }
        return {};
      });
    };
    auto seal_task = blocking_job(std::move(seal));
    auto sealed = co_await std::move(seal_task);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    if (!*sealed)
      co_return std::unexpected(crypto_error("sharing the room key failed", sealed->error()));
    // The room session and the Olm sessions' new state are stored before the key leaves: one
    // lost in a crash would leave this device unable to read what it sends with it.
    auto kept = blocking_job([c] { return c->written(); });
    if (auto k = co_await std::move(kept); !k) co_return std::unexpected(std::move(k.error()));
    for (auto& batch : batches(std::move(messages))) {
      // A failed batch returns before mark_shared, so the next call lists these devices again,
      // including those that earlier batches reached.
      if (auto sent = co_await send_to_device("m.room.encrypted", std::move(batch)); !sent) {
        co_return std::unexpected(std::move(sent.error()));
      }
    }
    // Marks the whole list, also the devices that were passed over for want of an Olm session.
    auto mark = [c, room_id = room_id.str(), devices] {
      return c->run([&](crypto::OlmMachine& m) { m.mark_shared(room_id, devices); });
    };
    auto mark_task = blocking_job(std::move(mark));
    if (auto marked = co_await std::move(mark_task); !marked) {
      co_return std::unexpected(std::move(marked.error()));
    }
  }
  // The session's new index is stored before the event can leave.
  auto enc = [c, room_id = room_id.str(), event_type, content] {
    return c->run(
        [&](crypto::OlmMachine& m) { return m.encrypt_room_event(room_id, event_type, content); });
  };
  auto enc_task = blocking_job(std::move(enc));
  auto encrypted = co_await std::move(enc_task);
  if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
  if (!*encrypted)
    co_return std::unexpected(crypto_error("encrypting the event failed", encrypted->error()));
  // Stored, not held in memory behind a full disk: after a crash the index would be given to a
  // second event, which its receivers refuse as a replay.
  auto kept = blocking_job([c] { return c->written(); });
  if (auto k = co_await std::move(kept); !k) co_return std::unexpected(std::move(k.error()));
  co_return EncryptedEvent{"m.room.encrypted", std::move(**encrypted)};
}

// A batch of one. The batch gives one result for each event, so front() exists here; it carries
// the event's own error, while the check above it handles a failure of the whole job.
base::Task<std::expected<crypto::DecryptedRoomEvent, Error>> Client::decrypt_room_event(
    RoomId room, Event event) {
  std::vector<Event> one;
  one.push_back(std::move(event));
  auto batch = decrypt_room_events(std::move(room), std::move(one));
  auto r = co_await std::move(batch);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->front());
}

// The outer error means that nothing could be attempted or the job failed; each inner one belongs
// to a single event. Results keep the order and number of the input: of three events whose second
// lacks its session, the answer is value, error, value.
base::Task<std::expected<std::vector<std::expected<crypto::DecryptedRoomEvent, Error>>, Error>>
Client::decrypt_room_events(RoomId room, std::vector<Event> events) {
  auto c = crypto();
  if (!c) co_return std::unexpected(not_logged_in());
  // Refers into the coroutine's own parameter; the by-value capture below copies the string for
  // the job.
  const std::string& room_id = room.str();
  using Outcome = std::expected<crypto::DecryptedRoomEvent, crypto::DecryptError>;
  // One job and one store write for the whole page: what the decryptions change (the replay
  // records) is stored once, not once per event. The job owns the events: it may outlive this
  // task.
  auto job = [c, room_id, events = std::move(events)] {
    auto r = c->run([&](crypto::OlmMachine& m) {
      std::vector<Outcome> out;
      out.reserve(events.size());
      for (const auto& e : events) out.push_back(m.decrypt_room_event(room_id, e));
      return out;
    });
    if (!r) return r;
    for (std::size_t k = 0; k < events.size(); ++k) {
      const Outcome& d = (*r)[k];
      // Only these two failures can be mended by a key that arrives later: the session is unknown,
      // or it is known only from a later message index. Such events are remembered under their
      // session id; other failures are just reported.
      if (!d && (d.error().code == crypto::DecryptErrorCode::MissingSession ||
                 d.error().code == crypto::DecryptErrorCode::UnknownIndex)) {
        c->remember_undecryptable(room_id, d.error().session_id, events[k]);
      }
    }
    return r;
  };
  auto job_task = blocking_job(std::move(job));
  auto r = co_await std::move(job_task);
  if (!r) co_return std::unexpected(std::move(r.error()));
  std::vector<std::expected<crypto::DecryptedRoomEvent, Error>> out;
  out.reserve(r->size());
  for (Outcome& d : *r) {
    if (d) {
      out.emplace_back(std::move(*d));
    } else {
      out.emplace_back(std::unexpected(Error::make(
          ErrorKind::Crypto, "the event could not be decrypted: " + d.error().message)));
    }
  }
  co_return out;
}

}  // namespace mxc
