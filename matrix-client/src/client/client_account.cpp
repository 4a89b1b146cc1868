// Profile, devices, account data, to-device messages, push rules and media.
#include <fmt/format.h>

#include <algorithm>

#include "base/crypto/uuid.hpp"
#include "base/log/log.hpp"
#include "client/client_support.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/types/not_found.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using api::segment;
using base::json::Value;
using client_support::invalid;
using client_support::kV3;

}  // namespace

// Any user's profile can be read, so this asks for no session of its own and does not consult
// user_id() as the setters below do. The typed call parses the answer into Profile, and an answer
// that does not fit comes back as the error.
base::Task<std::expected<Profile, Error>> Client::get_profile(UserId user_id) {
  auto request = api_->call<Profile>("GET", std::string(kV3) + "/profile/" + segment(user_id));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(*r);
}

// Reads the same endpoint as get_profile but keeps each top-level field as raw JSON under its own
// name, so fields of any name and shape come through, not just those Profile knows.
base::Task<std::expected<std::map<std::string, Value>, Error>> Client::profile_fields(
    UserId user_id) {
  auto request = api_->call<std::map<std::string, Value>>(
      "GET", std::string(kV3) + "/profile/" + segment(user_id));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(*r);
}

// Writes the account's own profile only: the path is built from the session's user id, never from
// the caller. An absent name and an empty one send the same body.
base::Task<std::expected<void, Error>> Client::set_display_name(std::optional<std::string> name) {
  auto me = user_id();
  if (!me) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  // Servers refuse null: the empty name is how a name is removed.
  Value body = Value::object({{"displayname", name.value_or("")}});
  // The server's answer carries nothing the caller needs, so it is checked for an error and
  // dropped.
  auto r = co_await api_->json(
      "PUT", std::string(kV3) + "/profile/" + segment(*me) + "/displayname", std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<void, Error>> Client::set_avatar_url(std::optional<std::string> url) {
  auto me = user_id();
  if (!me) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  // No URL and the empty one both remove the avatar: servers refuse null, and take "".
  if (url && !url->empty()) {
    // The check runs before the request, so an ordinary web URL fails here and nothing is sent.
    // The empty string would not parse as a media URI, which is why it has to skip this step.
    if (auto m = MxcUri::parse(*url); !m)
      co_return std::unexpected(invalid("invalid avatar URL", m.error()));
  }
  Value body = Value::object({{"avatar_url", url.value_or("")}});
  auto r = co_await api_->json("PUT", std::string(kV3) + "/profile/" + segment(*me) + "/avatar_url",
                               std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

// The endpoint wraps the list in an object; the wrapper is parsed as a whole and only its list is
// moved out to the caller.
base::Task<std::expected<std::vector<Device>, Error>> Client::devices() {
  auto request = api_->call<api::DevicesResponse>("GET", std::string(kV3) + "/devices");
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->devices);
}

// The device id is checked here because it becomes part of the path. The name is sent as given,
// the empty one included.
base::Task<std::expected<void, Error>> Client::rename_device(std::string device_id,
                                                             std::string name) {
  if (auto d = DeviceId::parse(device_id); !d)
    co_return std::unexpected(invalid("invalid device id", d.error()));
  Value body = Value::object({{"display_name", name}});
  auto r = co_await api_->json("PUT", std::string(kV3) + "/devices/" + segment(device_id),
                               std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

// Deleting devices usually takes two calls, as the server asks for user-interactive
// authentication. The first call goes out without auth and fails with the server's challenge in
// the error; the caller then repeats it with the same ids and the completed auth object.
base::Task<std::expected<void, Error>> Client::delete_devices(std::vector<std::string> device_ids,
                                                              std::optional<Value> auth) {
  Value ids = Value::array({});
  for (const auto& d : device_ids) {
    // One malformed id ends the call before anything is sent, so a list is never deleted in part
    // because of a bad entry. With ids A, bad, B neither A nor B is requested.
    if (auto ok = DeviceId::parse(d); !ok)
      co_return std::unexpected(invalid("invalid device id", ok.error()));
    ids.push_back(d);
  }
  Value body = Value::object({{"devices", std::move(ids)}});
  // Without auth the key is left out of the body altogether rather than sent as null.
  if (auth) body.set("auth", *auth);
  auto r = co_await api_->json("POST", std::string(kV3) + "/delete_devices", std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

// Has three outcomes: the content, an empty optional when the server has nothing of this type, and
// an error for everything else. Callers must test both the expected and the optional before they
// use the value, as mark_direct and unmark_direct do.
base::Task<std::expected<std::optional<Value>, Error>> Client::global_account_data(
    std::string type) {
  auto me = user_id();
  if (!me) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  auto r = co_await api_->json(
      "GET", std::string(kV3) + "/user/" + segment(*me) + "/account_data/" + segment(type));
  if (!r) {
    // Never having set a type is an ordinary state, so not-found becomes a success without a
    // value. Turned into an error, it would stop mark_direct from creating the first m.direct.
    if (is_not_found(r.error())) co_return std::optional<Value>{};
    co_return std::unexpected(std::move(r.error()));
  }
  co_return std::optional<Value>{std::move(*r)};
}

// Like global_account_data, but goes through send() instead of json(), so the body is handed over
// as the text the server sent, neither parsed nor written out again.
base::Task<std::expected<std::optional<std::string>, Error>> Client::global_account_data_text(
    std::string type) {
  auto me = user_id();
  if (!me) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  auto r = co_await api_->send(
      "GET", std::string(kV3) + "/user/" + segment(*me) + "/account_data/" + segment(type),
      std::nullopt);
  if (!r) {
    if (is_not_found(r.error())) co_return std::optional<std::string>{};
    co_return std::unexpected(std::move(r.error()));
  }
  co_return std::optional<std::string>{std::move(r->body)};
}

// Writes to the homeserver first and to the local store second. If the server refuses, the store
// is left untouched, so it does not get content the account does not have.
base::Task<std::expected<void, Error>> Client::set_global_account_data(std::string type,
                                                                       Value content) {
  auto me = user_id();
  if (!me) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  // The content is copied into the request, not moved, because the local save below needs it
  // again.
  auto r = co_await api_->json(
      "PUT", std::string(kV3) + "/user/" + segment(*me) + "/account_data/" + segment(type),
      content);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // Without a state there is nowhere to store a copy, and the server's acceptance alone makes the
  // call succeed.
  if (auto b = state()) {
    // The job owns copies of all it uses, the state handle included, since it runs apart from this
    // coroutine.
    auto job1 = [b, type, content] { return b->save_global_account_data(type, content); };
    auto job1_task = blocking_job(std::move(job1));
    // The homeserver holds the new content: the change is made, and the next sync the store can
    // take brings it here. Failing it now would have the caller undo a change that stands.
    if (auto saved = co_await std::move(job1_task); !saved) {
      base::log::warn(client_support::kLog, "account data set at the homeserver is not stored here",
                      {{"error", saved.error().full_message()}, {"type", type}});
    }
  }
  co_return std::expected<void, Error>{};
}

// The per-room counterpart of global_account_data, with the same three outcomes: content, empty
// optional, error.
base::Task<std::expected<std::optional<Value>, Error>> Client::room_account_data(RoomId room_id,
                                                                                 std::string type) {
  auto me = user_id();
  if (!me) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  auto r = co_await api_->json("GET", std::string(kV3) + "/user/" + segment(*me) + "/rooms/" +
                                          segment(room_id) + "/account_data/" + segment(type));
  if (!r) {
    if (is_not_found(r.error())) co_return std::optional<Value>{};
    co_return std::unexpected(std::move(r.error()));
  }
  co_return std::optional<Value>{std::move(*r)};
}

// Follows the order of set_global_account_data: server first, then the local copy, which is what
// stored_room_account_data and set_unread_flag read back.
base::Task<std::expected<void, Error>> Client::set_room_account_data(RoomId room_id,
                                                                     std::string type,
                                                                     Value content) {
  auto me = user_id();
  if (!me) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  auto r = co_await api_->json("PUT",
                               std::string(kV3) + "/user/" + segment(*me) + "/rooms/" +
                                   segment(room_id) + "/account_data/" + segment(type),
                               content);
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (auto b = state()) {
    auto job2 = [b, room_id, type, content] {
      return b->save_room_account_data(room_id.str(), type, content);
    };
    auto job2_task = blocking_job(std::move(job2));
    // As with global account data, a failed local save is logged and the call still succeeds,
    // because the server already holds the change.
    if (auto saved = co_await std::move(job2_task); !saved) {
      base::log::warn(
          client_support::kLog, "room account data set at the homeserver is not stored here",
          {{"error", saved.error().full_message()}, {"room_id", room_id.str()}, {"type", type}});
    }
  }
  co_return std::expected<void, Error>{};
}

// Rebuilds m.direct, a map from user id to a list of room ids, without this room under any user.
// With {A: [r1, r2], B: [r1]}, unmarking r1 writes {A: [r2]}. The write goes out even when no list
// named the room.
base::Task<std::expected<void, Error>> Client::unmark_direct(RoomId room_id) {
  // Read the server's newest m.direct, so that entries another device added are kept.
  auto current = co_await global_account_data("m.direct");
  if (!current) co_return std::unexpected(std::move(current.error()));
  Value next = Value::empty_object();
  // With no m.direct at the server, or one that is not an object, the loop is skipped and an empty
  // object is written.
  if (*current && (*current)->as_object()) {
    for (const auto& [user, rooms] : *(*current)->as_object()) {
      // An entry whose value is not a list is left out of the rewritten map.
      if (!rooms.as_array()) continue;
      Value kept = Value::array({});
      for (const auto& r : *rooms.as_array()) {
        if (!(r.as_string() && *r.as_string() == room_id.str())) kept.push_back(r);
      }
      // A user whose last direct room was removed loses the whole entry instead of keeping an
      // empty list.
      if (!kept.as_array()->empty()) next.set(user, std::move(kept));
    }
  }
  co_return co_await set_global_account_data("m.direct", std::move(next));
}

// Adds the room to the user's list in m.direct and leaves other users' entries as they are. With
// {A: [r1]}, marking r2 for A writes {A: [r1, r2]}, and marking r1 for A writes nothing.
base::Task<std::expected<void, Error>> Client::mark_direct(RoomId room_id, UserId user_id) {
  auto reading = global_account_data("m.direct");
  auto current = co_await std::move(reading);
  if (!current) co_return std::unexpected(std::move(current.error()));
  // The whole existing map is copied because the PUT replaces the content as a whole: entries
  // missing from next would be lost at the server.
  Value next = *current && (*current)->as_object() ? **current : Value::empty_object();
  Value rooms = Value::array({});
  // A missing entry, or one that is not a list, is treated as an empty list, so the loop below can
  // rely on rooms being an array.
  if (const Value* listed = next.find(user_id.str()); listed && listed->as_array()) rooms = *listed;
  for (const auto& r : *rooms.as_array()) {
    // The room is already listed, so the call succeeds without a request. This also keeps
    // duplicates out of the list.
    if (r.as_string() && *r.as_string() == room_id.str()) co_return std::expected<void, Error>{};
  }
  rooms.push_back(room_id.str());
  next.set(user_id.str(), std::move(rooms));
  auto writing = set_global_account_data("m.direct", std::move(next));
  co_return co_await std::move(writing);
}

// Turns the nested map into a body of the form {messages: {user: {device: content}}}. User ids are
// checked and one bad id stops the whole send; device keys are passed on unchecked, so the
// wildcard "*" for all of a user's devices gets through.
base::Task<std::expected<void, Error>> Client::send_to_device(
    std::string type, std::map<std::string, std::map<std::string, Value>> messages,
    std::optional<std::string> txn_id) {
  Value by_user = Value::empty_object();
  for (const auto& [user, devices] : messages) {
    if (auto u = UserId::parse(user); !u)
      co_return std::unexpected(invalid("invalid user id", u.error()));
    Value by_device = Value::empty_object();
    for (const auto& [device, content] : devices) by_device.set(device, content);
    by_user.set(user, std::move(by_device));
  }
  // A fresh random UUID for each to-device request, as 32 lower-case hex digits.
  std::string txn;
  // Servers use the transaction id to recognise a repeated request. A caller that may have to
  // retry should pass its own id and reuse it, so that the messages are not delivered twice;
  // without one, each call counts as a new send.
  if (txn_id) {
    txn = *txn_id;
  } else if (auto uuid = base::crypto::Uuid::generate()) {
    txn = uuid->to_simple();
  } else {
    // Without randomness the send is given up rather than made with an id that might repeat: the
    // server would take a reused id for a retry and drop the messages.
    co_return std::unexpected(
        Error::make(ErrorKind::Crypto, "no random transaction id: " + uuid.error().message));
  }
  Value body = Value::object({{"messages", std::move(by_user)}});
  auto r = co_await api_->json(
      "PUT", std::string(kV3) + "/sendToDevice/" + segment(type) + "/" + segment(txn),
      std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<void, Error>> Client::set_push_rule_enabled(std::string kind,
                                                                     std::string rule_id,
                                                                     bool enabled) {
  static constexpr std::string_view kKinds[] = {"override", "underride", "sender", "room",
                                                "content"};
  // The kind becomes a path segment, so only the five kinds listed above are let through; the
  // comparison is exact, and "Room" is refused.
  if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) {
    co_return std::unexpected(Error::make(ErrorKind::InvalidInput, "unknown push rule kind"));
  }
  Value body = Value::object({{"enabled", enabled}});
  auto r = co_await api_->json(
      "PUT",
      std::string(kV3) + "/pushrules/global/" + segment(kind) + "/" + segment(rule_id) + "/enabled",
      std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

// Posts the raw bytes and returns the parsed answer. The progress callback is held by pointer, so
// it must stay alive until the task has finished; null is the way to ask for no progress.
base::Task<std::expected<MediaUpload, Error>> Client::upload(std::string content_type,
                                                             std::string bytes,
                                                             std::optional<std::string> filename,
                                                             const UploadProgressFn* progress) {
  std::string path = "/_matrix/media/v3/upload";
  // The name travels in the query, as the body is the file itself. Without a name the path has no
  // query at all.
  if (filename) {
    std::vector<std::pair<std::string, std::string>> q;
    q.emplace_back("filename", *filename);
    path += api::query(q);
  }
  api::RequestOptions opts;
  opts.content_type = content_type;
  opts.upload_progress = progress;
  auto r = co_await api_->send("POST", path, std::move(bytes), opts);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // send() returns the body as text, so it is parsed here. The parse error is passed to bad_answer
  // together with that body.
  auto v = base::json::read<MediaUpload>(r->body);
  if (!v) co_return std::unexpected(api::Api::bad_answer(r->body, v.error()));
  // An answer can be well-formed JSON and still carry an unusable URI. Checking it here means the
  // URI of a successful upload will also parse in media_path later.
  if (!MxcUri::parse(v->content_uri)) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the upload answer has no valid content_uri"));
  }
  co_return std::move(*v);
}

// Builds the path that download and thumbnail share. For server s and media id m, "download" gives
// /_matrix/client/v1/media/download/s/m or /_matrix/media/v3/download/s/m. Both arguments are
// borrowed and kind is read after the await, so callers must keep them alive until the task is
// done.
base::Task<std::expected<std::string, Error>> Client::media_path(std::string_view kind,
                                                                 const std::string& mxc_uri) {
  auto m = MxcUri::parse(mxc_uri);
  if (!m) co_return std::unexpected(invalid("invalid media URI", m.error()));
  // If the versions cannot be fetched, no error is returned: v tests false and the unauthenticated
  // path is chosen.
  auto v = co_await api_->versions();
  // Authenticated media came with version 1.11; older servers serve the unauthenticated paths.
  bool authenticated = v && v->supports(11);
  std::string prefix = authenticated ? "/_matrix/client/v1/media/" : "/_matrix/media/v3/";
  co_return prefix + std::string(kind) + "/" + segment(m->server_name()) + "/" +
      segment(m->media_id());
}

base::Task<std::expected<std::string, Error>> Client::download(std::string mxc_uri) {
  auto path = co_await media_path("download", mxc_uri);
  if (!path) co_return std::unexpected(std::move(path.error()));
  // The choice made in media_path is read back from the path's prefix. Changing the prefixes there
  // means changing this test and the one in thumbnail too, or requests go out with the wrong
  // authentication setting.
  bool authenticated = path->starts_with("/_matrix/client/");
  api::RequestOptions opts;
  opts.authenticated = authenticated;
  // Media may be larger than ordinary API answers, so the request carries its own size limit;
  // thumbnails have a separate one.
  opts.max_body_size = api::limits::kMediaBody;
  auto r = co_await api_->send("GET", *path, std::nullopt, opts);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->body);
}

base::Task<std::expected<std::string, Error>> Client::thumbnail(std::string mxc_uri, unsigned width,
                                                                unsigned height,
                                                                std::string method) {
  // Checked before media_path, so a wrong method costs no request, not even the one for the
  // versions.
  if (method != "scale" && method != "crop") {
    co_return std::unexpected(Error::make(ErrorKind::InvalidInput, "unknown thumbnail method"));
  }
  auto path = co_await media_path("thumbnail", mxc_uri);
  if (!path) co_return std::unexpected(std::move(path.error()));
  bool authenticated = path->starts_with("/_matrix/client/");
  api::RequestOptions opts;
  opts.authenticated = authenticated;
  opts.max_body_size = api::limits::kThumbnailBody;
  std::vector<std::pair<std::string, std::string>> q;
  q.emplace_back("width", std::to_string(width));
  q.emplace_back("height", std::to_string(height));
  q.emplace_back("method", method);
  // The query is added after the prefix test and leaves the start of the path unchanged.
  std::string full = *path + api::query(q);
  auto r = co_await api_->send("GET", full, std::nullopt, opts);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->body);
}

}  // namespace mxc
