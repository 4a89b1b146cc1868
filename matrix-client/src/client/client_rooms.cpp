// Rooms: joining, leaving and membership changes, state events, sending and redacting.
#include <fmt/format.h>

#include "base/log/log.hpp"
#include "client/client_support.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/types/not_found.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using api::segment;
using base::json::Value;
using client_support::invalid;
using client_support::kV3;

// An m.room.encryption content worth recording: one that names its algorithm.
bool names_algorithm(const Value& content) {
  const Value* a = content.find("algorithm");
  // The algorithm's value is not compared with known names, so a room with an unfamiliar algorithm
  // still counts as encrypted.
  return content.is_object() && a && a->is_string();
}

// The m.room.encryption content a createRoom body starts the room with (the last one wins, as
// the server applies them in order).
std::optional<Value> initial_encryption(const Value& body) {
  const Value* initial = body.find("initial_state");
  if (!initial || !initial->is_array()) return std::nullopt;
  std::optional<Value> found;
  for (const Value& e : *initial->as_array()) {
    const Value* type = e.find("type");
    const Value* key = e.find("state_key");
    const Value* content = e.find("content");
    // Entries of other types are passed over, and so are malformed ones, without failing the call:
    // the server judges the body itself.
    if (!type || !type->is_string() || *type->as_string() != "m.room.encryption") continue;
    // A missing state key means the empty one. An entry with a non-empty key is a different piece
    // of state and does not encrypt the room.
    if (key && (!key->is_string() || !key->as_string()->empty())) continue;
    // An entry without an algorithm does not undo an earlier one: a valid entry followed by an
    // empty content still yields the valid one.
    if (content && names_algorithm(*content)) found = *content;
  }
  return found;
}

// Who a createRoom body makes the room a direct chat with: its invitees, when it asks for a
// direct room.
std::vector<UserId> direct_invitees(const Value& body) {
  std::vector<UserId> out;
  const Value* direct = body.find("is_direct");
  const Value* invite = body.find("invite");
  // is_direct has to be present, a boolean and true, and invite has to be an array; otherwise no
  // one is returned and no direct chat is recorded.
  if (!direct || !direct->as_bool() || !*direct->as_bool() || !invite || !invite->is_array()) {
    return out;
  }
  for (const Value& user : *invite->as_array()) {
    if (!user.as_string()) continue;
    // Invitees with malformed ids are left out here only. The body still goes to the server as the
    // caller gave it.
    if (auto id = UserId::parse(*user.as_string())) out.push_back(std::move(*id));
  }
  return out;
}

}  // namespace

// An empty result means either that the room is not known or that there is no base client yet.
std::optional<RoomInfo> Client::room(const RoomId& room_id) const {
  auto b = state();
  return b ? b->room(room_id.str()) : std::nullopt;
}

std::vector<RoomInfo> Client::rooms() const {
  auto b = state();
  return b ? b->rooms() : std::vector<RoomInfo>{};
}

// Creates the room on the server, then records it locally, then marks direct chats. Only a failed
// request or an unusable room id is an error. A failed local write is reported through unrecorded,
// next to the room id.
base::Task<std::expected<Client::CreatedRoom, Error>> Client::create_room_noting_store(Value body) {
  // Recorded with the room, so that a message sent before the next sync is encrypted.
  std::optional<Value> encryption = initial_encryption(body);
  // Taken from body now, because body is moved into the request below and must not be read after
  // that.
  std::vector<UserId> direct_with = direct_invitees(body);
  auto request =
      api_->call<api::RoomIdResponse>("POST", std::string(kV3) + "/createRoom", std::move(body));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  CreatedRoom created{.room_id = std::move(r->room_id), .unrecorded = std::nullopt};
  // This check is also what allows the later code to dereference RoomId::parse(created.room_id)
  // without testing it again.
  if (!RoomId::parse(created.room_id)) {
    co_return std::unexpected(Error::make(ErrorKind::Deserialization,
                                          "the server's createRoom answer has no valid room_id"));
  }
  if (auto b = state()) {
    auto job4 = [b, id = created.room_id, encryption] {
      return b->set_room_state(id, RoomState::Joined, encryption);
    };
    auto job4_task = blocking_job(std::move(job4));
    auto set = co_await std::move(job4_task);
    // The homeserver made the room: from here on it is the caller's, stored or not. A send into
    // it before it is stored asks the server whether it is encrypted.
    if (!set) {
      base::log::warn(client_support::kLog, "the created room could not be stored on this device",
                      {{"error", set.error().full_message()}, {"room_id", created.room_id}});
      // Success with unrecorded set means that the room exists on the server and this device could
      // not store it.
      created.unrecorded = std::move(set.error());
    }
  }
  // A direct room is listed in m.direct as the direct chat with its invitees; the room stands
  // without it.
  for (const auto& user : direct_with) {
    // The invitees are marked one after another. A failure is logged and the loop goes on to the
    // next one.
    auto marking = mark_direct(*RoomId::parse(created.room_id), user);
    if (auto marked = co_await std::move(marking); !marked) {
      base::log::warn(client_support::kLog, "failed to record the created direct chat",
                      {{"error", marked.error().full_message()}, {"room_id", created.room_id}});
    }
  }
  co_return created;
}

// For callers that need just the id. A failed local write does not show here;
// create_room_noting_store reports it.
base::Task<std::expected<std::string, Error>> Client::create_room(Value body) {
  auto create = create_room_noting_store(std::move(body));
  auto created = co_await std::move(create);
  if (!created) co_return std::unexpected(std::move(created.error()));
  co_return std::move(created->room_id);
}

// Leave, invite and kick answer an empty object.
base::Task<std::expected<void, Error>> Client::membership_call(std::string path, Value body) {
  // Used by leave, forget, invite and kick. The parsed answer is dropped, and only success or the
  // error is passed on.
  auto request = api_->json("POST", std::move(path), std::move(body));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

// Gives the id alone, as create_room does; a join that could not be stored still returns its room
// id.
base::Task<std::expected<std::string, Error>> Client::join_room(std::string room_id_or_alias) {
  auto join = join_room_noting_store(std::move(room_id_or_alias));
  auto joined = co_await std::move(join);
  if (!joined) co_return std::unexpected(std::move(joined.error()));
  co_return std::move(joined->room_id);
}

// Notes who a direct invitation came from, joins on the server, records the room, learns its
// encryption and last marks the direct chat. Once the server has accepted the join, failures in
// the later steps do not turn it into an error.
base::Task<std::expected<Client::JoinedRoom, Error>> Client::join_room_noting_store(
    std::string room_id_or_alias) {
  auto id = parse_room_or_alias(room_id_or_alias);
  if (!id) co_return std::unexpected(invalid("invalid room id or alias", id.error()));
  // An invitation to a direct chat: the inviter is who the chat is with.
  std::optional<UserId> direct_with;
  // Read before the join, because recording the room as Joined further down replaces the Invited
  // state this depends on.
  if (auto b = state()) {
    auto info = b->room(*id);
    if (info && info->state == RoomState::Invited && info->invite_is_direct && info->inviter) {
      // An invitation that names the user as their own inviter gives no one to have a direct chat
      // with.
      if (auto inviter = UserId::parse(*info->inviter); inviter && *info->inviter != user_id()) {
        direct_with = std::move(*inviter);
      }
    }
  }
  auto request = api_->call<api::RoomIdResponse>("POST", std::string(kV3) + "/join/" + segment(*id),
                                                 Value::empty_object());
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // From here on the id from the answer is used, since the caller may have passed an alias. The
  // check also covers the RoomId::parse(joined) dereferences below.
  if (!RoomId::parse(r->room_id)) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the server's join answer has no valid room_id"));
  }
  JoinedRoom out{.room_id = std::move(r->room_id), .unrecorded = std::nullopt};
  const std::string& joined = out.room_id;
  if (auto b = state()) {
    std::string rid = joined;
    // No encryption content is passed, as none is known yet. The returned room tells whether the
    // store already has it as encrypted, and if not, the server is asked.
    auto job5 = [b, rid] { return b->set_room_state(rid, RoomState::Joined); };
    auto job5_task = blocking_job(std::move(job5));
    auto set = co_await std::move(job5_task);
    if (!set) {
      // The server has the user in the room: the join stands, stored or not, and the next sync
      // the store can write brings the room. A send into it before then asks the server whether
      // it is encrypted.
      base::log::warn(client_support::kLog, "the joined room could not be stored on this device",
                      {{"error", set.error().full_message()}, {"room_id", joined}});
      // The encryption question is skipped in this case, because its answer would have to go into
      // the same store.
      out.unrecorded = std::move(set.error());
    } else if (!set->is_encrypted()) {
      // The room's encryption, before anything can be sent into it. When the server cannot say,
      // it stays unknown: a send asks again rather than taking the room for a clear one.
      auto learning = learn_room_encryption(*RoomId::parse(joined));
      (void)co_await std::move(learning);
    }
  }
  if (direct_with) {
    // Done whether or not the room could be stored. A failure is only logged, because the join
    // does not depend on m.direct.
    auto marking = mark_direct(*RoomId::parse(joined), *direct_with);
    if (auto marked = co_await std::move(marking); !marked) {
      base::log::warn(client_support::kLog, "failed to record the joined direct chat",
                      {{"error", marked.error().full_message()}, {"room_id", joined}});
    }
  }
  co_return out;
}

// Has three outcomes. A content means the room is encrypted, an empty optional means the server
// has no usable encryption event, and an error means it is not known. A caller must not take the
// error for an unencrypted room.
base::Task<std::expected<std::optional<Value>, Error>> Client::learn_room_encryption(
    RoomId room_id) {
  auto asking = get_state_event(room_id, "m.room.encryption", "");
  auto r = co_await std::move(asking);
  if (!r) {
    // Not found is a definite answer: the room has no encryption event.
    if (is_not_found(r.error())) co_return std::optional<Value>{};
    co_return std::unexpected(std::move(r.error()));
  }
  // An event that names no algorithm counts as no encryption and is not recorded.
  if (!names_algorithm(*r)) co_return std::optional<Value>{};
  auto b = state();
  // The room is looked up after the request so that its present state is written back with the
  // encryption, and a room that is not joined does not turn into one. For a room the store does
  // not know, nothing is written and the content is still returned.
  if (auto info = b ? b->room(room_id.str()) : std::nullopt) {
    auto job = [b, room = room_id.str(), state = info->state, content = *r] {
      return b->set_room_state(room, state, content);
    };
    auto job_task = blocking_job(std::move(job));
    auto set = co_await std::move(job_task);
    // A failed write is an error even though the server has answered, so the caller does not go on
    // as if the encryption were recorded.
    if (!set) co_return std::unexpected(std::move(set.error()));
  }
  co_return std::optional<Value>{std::move(*r)};
}

// The server comes first, so a refused leave keeps the room's local state. Unlike a join, a failed
// local write is returned as the error, although the user has left by then.
base::Task<std::expected<void, Error>> Client::leave_room(RoomId room_id) {
  auto call = membership_call(std::string(kV3) + "/rooms/" + segment(room_id) + "/leave",
                              Value::empty_object());
  auto r = co_await std::move(call);
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (auto b = state()) {
    auto job6 = [b, room_id] { return b->set_room_state(room_id.str(), RoomState::Left); };
    auto job6_task = blocking_job(std::move(job6));
    auto set = co_await std::move(job6_task);
    if (!set) co_return std::unexpected(std::move(set.error()));
  }
  co_return std::expected<void, Error>{};
}

// Once the server has forgotten the room, its cached events are removed as well. Matrix servers
// refuse this for a room the user is still in, so leave_room comes first. The room's entry in the
// state store is not touched here.
base::Task<std::expected<void, Error>> Client::forget_room(RoomId room_id) {
  auto call = membership_call(std::string(kV3) + "/rooms/" + segment(room_id) + "/forget",
                              Value::empty_object());
  auto r = co_await std::move(call);
  if (!r) co_return std::unexpected(std::move(r.error()));
  auto job = [cache = event_cache_, room = room_id.str()] { return cache->remove_room(room); };
  auto job_task = blocking_job(std::move(job));
  co_return co_await std::move(job_task);
}

// Changes nothing locally: success means that the server accepted the invitation.
base::Task<std::expected<void, Error>> Client::invite_user(RoomId room_id, UserId user_id) {
  Value body = Value::object({{"user_id", user_id.str()}});
  auto call =
      membership_call(std::string(kV3) + "/rooms/" + segment(room_id) + "/invite", std::move(body));
  auto r = co_await std::move(call);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<void, Error>> Client::kick_user(RoomId room_id, UserId user_id,
                                                         std::optional<std::string> reason) {
  Value body = Value::object({{"user_id", user_id.str()}});
  // The key is left out when there is no reason, so that "none given" and an empty text remain
  // different.
  if (reason) body.set("reason", *reason);
  auto call =
      membership_call(std::string(kV3) + "/rooms/" + segment(room_id) + "/kick", std::move(body));
  auto r = co_await std::move(call);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

// Asks the server for the room's complete current state. Nothing is written to the store.
base::Task<std::expected<std::vector<Value>, Error>> Client::get_room_state(RoomId room_id) {
  auto request = api_->json("GET", std::string(kV3) + "/rooms/" + segment(room_id) + "/state");
  auto answered = co_await std::move(request);
  if (!answered) co_return std::unexpected(std::move(answered.error()));
  const auto* list = answered->as_array();
  // A successful answer can still be some other JSON value, such as an object, and that is
  // reported as a decoding error.
  if (!list) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "invalid type: expected a sequence"));
  }
  // Each event copied out of the parsed tree's arena.
  co_return std::vector<Value>(list->begin(), list->end());
}

// Returns the content of the event and not the event itself, which is why learn_room_encryption
// can pass the result straight to names_algorithm. The slash before the state key stays even when
// the key is empty.
base::Task<std::expected<Value, Error>> Client::get_state_event(RoomId room_id, std::string type,
                                                                std::string state_key) {
  auto request = api_->json("GET", std::string(kV3) + "/rooms/" + segment(room_id) + "/state/" +
                                       segment(type) + "/" + segment(state_key));
  co_return co_await std::move(request);
}

namespace {

// The stored state event (full, else stripped) of a room; none when it has none or it cannot be
// parsed.
std::expected<std::optional<Event>, Error> read_stored_state(store::StateStore& store,
                                                             const std::string& room_id,
                                                             const std::string& type,
                                                             const std::string& state_key) {
  // The full event wins, and stripped state is read only when there is none. A full event that
  // does not parse gives an empty result and does not fall back to the stripped one.
  auto full = store.state_event(room_id, type, state_key);
  if (!full) return std::unexpected(full.error());
  auto raw = *full;
  if (!raw) {
    auto stripped = store.stripped_state_event(room_id, type, state_key);
    if (!stripped) return std::unexpected(stripped.error());
    raw = *stripped;
  }
  // Absent and unparsable look the same to the caller; an error is returned only when the store
  // itself could not be read.
  if (!raw) return std::optional<Event>{};
  auto v = base::json::parse(*raw);
  if (!v) return std::optional<Event>{};
  return std::optional<Event>{Event(std::move(*v))};
}

}  // namespace

// Runs read_stored_state on a blocking job and does not ask the server; get_state_event does that.
base::Task<std::expected<std::optional<Event>, Error>> Client::stored_state_event(
    RoomId room_id, std::string type, std::string state_key) {
  auto store = store_;
  auto job7 = [store, room_id = room_id.str(), type,
               state_key]() -> std::expected<std::optional<Event>, Error> {
    return read_stored_state(*store, room_id, type, state_key);
  };
  auto job7_task = blocking_job(std::move(job7));
  co_return co_await std::move(job7_task);
}

// Reads the store directly on the calling thread, one room after another, so it belongs where
// blocking is allowed.
std::vector<std::optional<Event>> Client::read_stored_state_events(
    const std::vector<std::string>& room_ids, const std::string& type,
    const std::string& state_key) const {
  // The result has one slot for each requested room, in the same order. If the second of three
  // rooms has no event or its read fails, slot 1 is empty while slots 0 and 2 keep their own
  // rooms' events. Errors are not told apart from absence.
  std::vector<std::optional<Event>> out(room_ids.size());
  for (std::size_t i = 0; i < room_ids.size(); ++i) {
    if (auto read = read_stored_state(*store_, room_ids[i], type, state_key)) {
      out[i] = std::move(*read);
    }
  }
  return out;
}

// The content goes out as given, without encryption. The path holds the type and state key and no
// transaction id, so sending again replaces the state under that same key.
base::Task<std::expected<std::string, Error>> Client::send_state_event(RoomId room_id,
                                                                       std::string type,
                                                                       Value content,
                                                                       std::string state_key) {
  auto r = co_await api_->call<api::EventIdResponse>("PUT",
                                                     std::string(kV3) + "/rooms/" +
                                                         segment(room_id) + "/state/" +
                                                         segment(type) + "/" + segment(state_key),
                                                     std::move(content));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->event_id);
}

// Sends the content exactly as given and does not encrypt it; a caller that needs encryption has
// to do that first.
base::Task<std::expected<std::string, Error>> Client::send_raw(RoomId room_id, std::string type,
                                                               Value content,
                                                               std::optional<std::string> txn_id) {
  // The server uses the transaction id to recognize a repeated send. To retry without a duplicate
  // message, pass the same txn_id again; without one, each call counts as a new message.
  std::string txn = txn_id ? *txn_id : new_txn_id();
  auto r =
      co_await api_->call<api::EventIdResponse>("PUT",
                                                std::string(kV3) + "/rooms/" + segment(room_id) +
                                                    "/send/" + segment(type) + "/" + segment(txn),
                                                std::move(content));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->event_id);
}

// Asks the server to strip the event and returns the id of the redaction event, not of the event
// redacted. The transaction id is new on each call, so calling again is a separate request.
base::Task<std::expected<std::string, Error>> Client::redact(RoomId room_id, EventId event_id,
                                                             std::optional<std::string> reason) {
  Value body = Value::empty_object();
  if (reason) body.set("reason", *reason);
  auto r = co_await api_->call<api::EventIdResponse>(
      "PUT",
      std::string(kV3) + "/rooms/" + segment(room_id) + "/redact/" + segment(event_id) + "/" +
          segment(new_txn_id()),
      std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->event_id);
}

}  // namespace mxc
