// The Matrix client: built for a homeserver (given by URL or found from a server name through
// /.well-known/matrix/client) with its state store in a folder or in memory; logs in or restores
// a native session; runs the sync loop and one-off syncs; and offers rooms, profile, devices,
// account data, to-device messages, push rules and media. Everything asynchronous is a Task on
// the runtime; store work runs on the blocking pool.
//
// This header declares the client and the options of its calls; the records its calls answer
// with come with their own headers (mxc/client/results.hpp for SyncResult, mxc/api/responses.hpp,
// mxc/api/events.hpp, mxc/base/room_info.hpp, mxc/crypto/machine.hpp, ...), which a caller that
// reads them includes.
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http/client.hpp"
#include "base/json/value.hpp"
#include "base/runtime/broadcast.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "mxc/api/session.hpp"
#include "mxc/client/event_options.hpp"
#include "mxc/send_queue/send_queue_options.hpp"
#include "mxc/store/send_queue_recovery.hpp"
#include "mxc/store/store_secret.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {

namespace api {
class Api;
struct ContextResponse;
struct Device;
struct MediaUpload;
struct MessagesResponse;
struct Profile;
struct RelationsResponse;
struct RoomAliasResponse;
struct ThreadsResponse;
struct WhoAmI;
}  // namespace api
namespace crypto {
struct DecryptedRoomEvent;
struct DeviceKeys;
}  // namespace crypto
namespace store {
struct CachedPage;
class EventCache;
struct EventPosition;
struct TimelineGap;
class SendQueueStore;
class StateStore;
}  // namespace store
class BaseClient;
struct EncryptedEvent;
struct Notification;
struct ReceiptInfo;
struct RoomInfo;
enum class RoomNotificationMode;
struct SyncResponse;
class SendQueue;
// mxc/client/results.hpp
struct EncryptedUpload;
struct LateDecryption;
struct RestoredKeys;
struct SyncResult;

using api::Session;
using api::SessionChange;

struct SyncSettings {
  // A filter definition (sent inline by sync_once, uploaded once by the sync loop), or the id of
  // an uploaded filter.
  std::optional<base::json::Value> filter;
  std::optional<std::string> filter_id;
  std::chrono::milliseconds timeout{30'000};
  bool full_state = false;
  std::string set_presence = "online";
  // Overrides the stored token (an empty string asks for an initial sync).
  std::optional<std::string> since;
};

enum class LoopControl { Continue, Stop };

struct LoginOptions {
  std::optional<std::string> device_id;
  std::optional<std::string> initial_device_display_name;
  bool request_refresh_token = true;
};

using api::Device;
using api::MediaUpload;
using api::Profile;
using api::WhoAmI;

class Client;
namespace oauth {
class OAuth;
}
class ClientCrypto;

class ClientBuilder {
 public:
  explicit ClientBuilder(asio::any_io_executor executor) : executor_(std::move(executor)) {}
  ClientBuilder& homeserver_url(std::string url);
  // Looks up /.well-known/matrix/client at https://<server_name> (or `well_known_base`, for
  // tests that serve it over http).
  ClientBuilder& server_name(std::string name, std::optional<std::string> well_known_base = {});
  ClientBuilder& store_folder(std::filesystem::path folder, store::StoreSecret secret);
  ClientBuilder& in_memory_store();
  ClientBuilder& http_options(base::http::ClientOptions options);
  // The clock the client's back-offs wait on (the system clock unless given).
  ClientBuilder& clock(base::Clock& clock);
  base::Task<std::expected<std::shared_ptr<Client>, Error>> build();

 private:
  asio::any_io_executor executor_;
  std::optional<std::string> url_;
  std::optional<std::string> server_name_;
  std::optional<std::string> well_known_base_;
  std::optional<std::filesystem::path> folder_;
  store::StoreSecret secret_;
  base::http::ClientOptions http_;
  base::Clock* clock_ = &base::SystemClock::instance();
};

class Client : public std::enable_shared_from_this<Client> {
 public:
  // Without an event cache the client keeps one in memory.
  Client(asio::any_io_executor executor, std::unique_ptr<api::Api> api,
         std::shared_ptr<store::StateStore> store,
         std::shared_ptr<store::EventCache> event_cache = nullptr);

  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& homeserver_url() const;
  api::Api& api();
  // The clock the client's back-offs wait on; it must outlive the client.
  // The clock of back-offs and of the watch for requests the server leaves unanswered.
  void set_clock(base::Clock& clock);
  std::optional<Session> session() const;
  std::optional<std::string> user_id() const;
  // Whether the store holds a whole sync: a token restored with the session or one a sync of this
  // client stored with its response.
  bool has_sync_token() const;
  base::broadcast::Receiver<SessionChange> subscribe_session_changes() const;
  void set_session_hooks(api::SessionHooks hooks);

  // Sessions.
  base::Task<std::expected<Session, Error>> login_password(std::string user, std::string password,
                                                           LoginOptions options = {});
  base::Task<std::expected<Session, Error>> login_token(std::string token,
                                                        LoginOptions options = {});
  // The address that starts single sign-on and comes back to `redirect_url` with a login token.
  std::string sso_login_url(std::string_view redirect_url,
                            std::optional<std::string_view> idp_id = {}) const;
  // Takes a saved session and the store's rooms and sync token. A device whose crypto state is
  // gone from the store while its keys are published is refused with CryptoStateLost: it must
  // sign in again as a new device.
  base::Task<std::expected<void, Error>> restore_session(Session session);
  // Ends the session on the server, then on the client, and empties the event cache.
  base::Task<std::expected<void, Error>> logout();
  base::Task<std::expected<WhoAmI, Error>> whoami();

  // Sync.
  base::Task<std::expected<SyncResult, Error>> sync_once(SyncSettings settings = {});
  // Uploads a filter definition (POST /user/{userId}/filter) and returns its id; the same
  // definition is uploaded once per client and its id reused.
  base::Task<std::expected<std::string, Error>> upload_filter(base::json::Value filter);

  // Called with each notification a sync response raised (see SyncChanges::notifications),
  // awaited one after another before the response reaches the sync callback.
  using NotificationHandler = std::function<base::Task<void>(Notification)>;
  void set_notification_handler(NotificationHandler handler);

  // Called with each sync response once it has been applied, before sync_once returns it, on
  // the syncing task; a listener must not block. The id removes it again.
  using SyncListener = std::function<void(const SyncResult&)>;
  std::uint64_t add_sync_listener(SyncListener listener);
  // A listener for one room, for what shows the room's events: called only with the responses
  // that carry the room (in any membership), as soon as one has been read and decrypted, while
  // it is being stored, before the sync listeners. Its token is stored after these listeners
  // ran, and only once the response is; when storing fails, the next response brings the same
  // events again. The listeners of different rooms run side by side, so one must touch nothing
  // that another room's listener does without a lock; those of one room run one after another,
  // in the order they were added. remove_sync_listener removes it.
  using RoomSyncListener = std::function<void(const SyncResponse&)>;
  std::uint64_t add_room_sync_listener(std::string room_id, RoomSyncListener listener);
  void remove_sync_listener(std::uint64_t id);
  // Called with the events that were undecryptable until their keys came: keys of a sync
  // response (before its sync listeners, with the same events as its SyncResult) and keys
  // restored from the key backup. A listener must not block. The id removes it again.
  using LateDecryptionListener = std::function<void(const std::vector<LateDecryption>&)>;
  std::uint64_t add_late_decryption_listener(LateDecryptionListener listener);
  void remove_late_decryption_listener(std::uint64_t id);

  // Requests one after another; the callback is awaited after each and decides whether the
  // next request is made. Ends with Stop's value, never by itself. The notification handler
  // runs first for a successful response. A filter definition in the settings is uploaded
  // and used by its id (a failed upload reaches the callback like a failed request).
  base::Task<void> sync(
      SyncSettings settings,
      std::function<base::Task<LoopControl>(const std::expected<SyncResult, Error>&)> callback);

  // The state store the client writes, for work beside it on the same file.
  const std::shared_ptr<store::StateStore>& state_store() const { return store_; }

  // Rooms.
  std::optional<RoomInfo> room(const RoomId& room_id) const;
  std::vector<RoomInfo> rooms() const;
  // Replaces the room's cached notification mode (none: the account's default) after the client
  // changed its push rules, until the next push rules from sync say otherwise.
  base::Task<std::expected<void, Error>> set_room_notification_mode(
      RoomId room_id, std::optional<RoomNotificationMode> mode);
  // The room the homeserver made, with `unrecorded` when this device's store could not take
  // it: the room exists all the same (it must not be made again), and the next sync the store
  // can write brings it. A room asked for as direct ("is_direct" with invitees) is also recorded
  // in m.direct as the direct chat with each invitee; a failure of that is logged and does not
  // fail the creation.
  struct CreatedRoom {
    std::string room_id;
    std::optional<Error> unrecorded;
  };
  base::Task<std::expected<CreatedRoom, Error>> create_room_noting_store(base::json::Value body);
  // The made room's id; a store that could not take it is only logged.
  base::Task<std::expected<std::string, Error>> create_room(base::json::Value body);
  // The room the server joined, with `unrecorded` when this device's store could not take the
  // join: the user is in the room all the same, and the next sync the store can write brings
  // it. Joining an invitation to a direct chat also records the room in m.direct as the direct
  // chat with the inviter; a failure of that is logged and does not fail the join.
  struct JoinedRoom {
    std::string room_id;
    std::optional<Error> unrecorded;
  };
  base::Task<std::expected<JoinedRoom, Error>> join_room_noting_store(
      std::string room_id_or_alias);
  // The joined room's id; a store that could not take it is only logged.
  base::Task<std::expected<std::string, Error>> join_room(std::string room_id_or_alias);
  base::Task<std::expected<void, Error>> leave_room(RoomId room_id);
  // POST /rooms/{roomId}/forget, for a room the user has left; its cached events go with it.
  base::Task<std::expected<void, Error>> forget_room(RoomId room_id);
  base::Task<std::expected<void, Error>> invite_user(RoomId room_id, UserId user_id);
  base::Task<std::expected<void, Error>> kick_user(RoomId room_id, UserId user_id,
                                                   std::optional<std::string> reason = {});
  // Every current state event of the room, as the server holds them, in its order; an answer that
  // is not a list of events is a Deserialization error.
  base::Task<std::expected<std::vector<base::json::Value>, Error>> get_room_state(RoomId room_id);
  // The state event's content from the server.
  base::Task<std::expected<base::json::Value, Error>> get_state_event(RoomId room_id,
                                                                      std::string type,
                                                                      std::string state_key = "");
  // The stored state event (full or stripped) as raw JSON.
  base::Task<std::expected<std::optional<Event>, Error>> stored_state_event(
      RoomId room_id, std::string type, std::string state_key = "");
  // The stored state event (full or stripped) of each room, in their order; none for a room
  // without it or whose event cannot be read. Reads the store on the calling thread: for work
  // that already runs on the blocking pool (as the event cache's reads do).
  std::vector<std::optional<Event>> read_stored_state_events(const std::vector<std::string>& room_ids,
                                                             const std::string& type,
                                                             const std::string& state_key = "") const;
  base::Task<std::expected<std::string, Error>> send_state_event(RoomId room_id, std::string type,
                                                                 base::json::Value content,
                                                                 std::string state_key = "");
  // PUT /send with the transaction id given or a new one; returns the event id.
  base::Task<std::expected<std::string, Error>> send_raw(RoomId room_id, std::string type,
                                                         base::json::Value content,
                                                         std::optional<std::string> txn_id = {});
  base::Task<std::expected<std::string, Error>> redact(RoomId room_id, EventId event_id,
                                                       std::optional<std::string> reason = {});
  // /members, stored, and the room marked as members-synced.
  base::Task<std::expected<std::vector<Event>, Error>> sync_members(RoomId room_id);
  // The m.room.member event of one user: the stored one; else none when the room's members are
  // synced; else the server's (GET /rooms/{roomId}/state/m.room.member/{userId}), without a sync.
  base::Task<std::expected<std::optional<Event>, Error>> member(RoomId room_id, UserId user_id);
  // Whether the stored member list is the server's whole list (sync_members ran).
  bool members_synced(const RoomId& room_id) const;
  // The stored member list no longer counts as the server's whole list, until the next
  // sync_members; the mark is gone at once, also when the store cannot record it.
  base::Task<std::expected<void, Error>> mark_members_missing(RoomId room_id);
  // Stored members of these memberships (all when empty).
  base::Task<std::expected<std::vector<Event>, Error>> members(
      RoomId room_id, std::vector<std::string> memberships = {});
  // The members an invitation brought (its stripped state) of these memberships (all when
  // empty): what an invitee knows of the room's members before joining.
  base::Task<std::expected<std::vector<Event>, Error>> invitation_members(
      RoomId room_id, std::vector<std::string> memberships = {});
  // The stored m.read receipts in the main timeline (unthreaded, or in "main": the newer of the
  // two) of the room's joined members, by user id, as the last syncs left them.
  base::Task<std::expected<std::map<std::string, ReceiptInfo>, Error>> stored_read_receipts(
      RoomId room_id);
  base::Task<std::expected<std::string, Error>> resolve_alias(std::string alias);
  // The room id and the servers that know the alias.
  base::Task<std::expected<api::RoomAliasResponse, Error>> resolve_alias_servers(std::string alias);
  base::Task<std::expected<void, Error>> delete_alias(std::string alias);

  // Profile. No name (or "") removes the display name, no URL (or "") the avatar.
  base::Task<std::expected<Profile, Error>> get_profile(UserId user_id);
  // The user's global profile as it came: each field name with its JSON value.
  base::Task<std::expected<std::map<std::string, base::json::Value>, Error>> profile_fields(
      UserId user_id);
  base::Task<std::expected<void, Error>> set_display_name(std::optional<std::string> name);
  base::Task<std::expected<void, Error>> set_avatar_url(std::optional<std::string> url);

  // Devices; deleting may answer UiaRequired with the challenge, to be repeated with `auth`.
  base::Task<std::expected<std::vector<Device>, Error>> devices();
  base::Task<std::expected<void, Error>> rename_device(std::string device_id, std::string name);
  base::Task<std::expected<void, Error>> delete_devices(std::vector<std::string> device_ids,
                                                        std::optional<base::json::Value> auth = {});

  // Account data.
  base::Task<std::expected<std::optional<base::json::Value>, Error>> global_account_data(
      std::string type);
  // The same content as the homeserver sent it, byte for byte (none when it holds none).
  base::Task<std::expected<std::optional<std::string>, Error>> global_account_data_text(
      std::string type);
  base::Task<std::expected<void, Error>> set_global_account_data(std::string type,
                                                                 base::json::Value content);
  // The local state store's copy of a global account data content (none when it holds none),
  // and storing one there without sending it.
  base::Task<std::expected<std::optional<std::string>, Error>> stored_global_account_data(
      std::string type);
  base::Task<std::expected<void, Error>> store_global_account_data_locally(
      std::string type, base::json::Value content);
  base::Task<std::expected<std::optional<base::json::Value>, Error>> room_account_data(
      RoomId room_id, std::string type);
  base::Task<std::expected<void, Error>> set_room_account_data(RoomId room_id, std::string type,
                                                               base::json::Value content);
  // The local state store's copy of a room account data content (none when it holds none).
  base::Task<std::expected<std::optional<std::string>, Error>> stored_room_account_data(
      RoomId room_id, std::string type);
  // Sets the room's marked-unread flag (m.marked_unread {"unread": flag}); nothing is sent when
  // the stored flag already has that value (an absent flag counts as false).
  base::Task<std::expected<void, Error>> set_unread_flag(RoomId room_id, bool unread);
  // Rewrites m.direct without this room.
  base::Task<std::expected<void, Error>> unmark_direct(RoomId room_id);
  // Adds the room to m.direct as a direct chat with the user, keeping what other devices wrote.
  base::Task<std::expected<void, Error>> mark_direct(RoomId room_id, UserId user_id);

  // To-device: user id -> device id (or "*") -> content.
  base::Task<std::expected<void, Error>> send_to_device(
      std::string type, std::map<std::string, std::map<std::string, base::json::Value>> messages,
      std::optional<std::string> txn_id = {});

  base::Task<std::expected<void, Error>> set_push_rule_enabled(std::string kind,
                                                               std::string rule_id, bool enabled);

  // Media.
  base::Task<std::expected<MediaUpload, Error>> upload(std::string content_type, std::string bytes,
                                                       std::optional<std::string> filename = {},
                                                       const UploadProgressFn* progress = nullptr);
  base::Task<std::expected<std::string, Error>> download(std::string mxc_uri);
  base::Task<std::expected<std::string, Error>> thumbnail(std::string mxc_uri, unsigned width,
                                                          unsigned height,
                                                          std::string method = "scale");

  // Room events (client_events.cpp). Every answer's events are kept in the event cache.
  const std::shared_ptr<store::EventCache>& event_cache() const { return event_cache_; }
  base::Task<std::expected<api::MessagesResponse, Error>> messages(RoomId room_id,
                                                                   MessagesOptions options = {});
  base::Task<std::expected<api::ContextResponse, Error>> context(
      RoomId room_id, EventId event_id, std::uint32_t limit = 10,
      std::optional<base::json::Value> filter = {});
  base::Task<std::expected<api::RelationsResponse, Error>> relations(RoomId room_id,
                                                                     EventId event_id,
                                                                     RelationsOptions options = {});
  // GET /threads; from servers without it (before version 1.4), the thread roots among the
  // room's /messages, the page token then being a /messages token.
  base::Task<std::expected<api::ThreadsResponse, Error>> threads(RoomId room_id,
                                                                 ThreadsOptions options = {});
  // One event from the event cache, else from the server (then cached), with its related events
  // of `rel_types` (every type when empty): the cached ones for a cached event, the server's
  // (/relations, one request per type) for a fetched one.
  base::Task<std::expected<LoadedEvent, Error>> load_event(RoomId room_id, EventId event_id,
                                                           std::vector<std::string> rel_types = {});
  // Up to `limit` events older than `before` from the event cache, filling the gaps it meets
  // from the server's /messages (or /context, for a gap where the cache dropped unreadable
  // events). When the server (or the cache) fails on the way, the events read before come with
  // the failure in the page's `failure`; with none read, the failure is the answer.
  base::Task<std::expected<store::CachedPage, Error>> paginate_backwards(
      RoomId room_id, std::optional<store::EventPosition> before, std::size_t limit);
  // POST /receipt/{type}/{eventId}, in `thread_id` ("main" or a thread root) when given; the room
  // is then no longer marked unread (set_unread_flag false).
  base::Task<std::expected<void, Error>> send_receipt(RoomId room_id, ReceiptType type,
                                                      EventId event_id,
                                                      std::optional<std::string> thread_id = {});
  base::Task<std::expected<void, Error>> set_read_markers(RoomId room_id, ReadMarkers markers);
  // PUT /typing/{userId} for the signed-in user: typing for `timeout` (at most two minutes), or
  // stopped.
  base::Task<std::expected<void, Error>> send_typing(RoomId room_id, bool typing,
                                                     std::chrono::milliseconds timeout);
  // PUT /directory/room/{alias}.
  base::Task<std::expected<void, Error>> create_alias(RoomAliasId alias, RoomId room_id);

  // Sessions from an OAuth 2.0 authorisation server (see mxc/client/oauth.hpp).
  oauth::OAuth& oauth();
  // The OAuth client the session was issued to; none for a native session.
  std::optional<std::string> oauth_client_id() const;
  // End-to-end encryption (client_crypto.cpp). The device's keys are uploaded when the session
  // starts and one-time keys topped up after each sync.
  //
  // Encrypts an event for an encrypted room, sharing the room's Megolm session with the devices
  // of its members (joined, and invited unless the history is visible to joined members only)
  // that do not have it yet; the session is replaced as the room's rotation settings say and
  // when a member it was shared with left.
  base::Task<std::expected<EncryptedEvent, Error>> encrypt_room_event(RoomId room_id,
                                                                      std::string event_type,
                                                                      base::json::Value content);
  // Decrypts an m.room.encrypted event of a room (from /messages or a timeline); an event that
  // cannot be decrypted yet is retried when its key arrives (reported as a late decryption).
  base::Task<std::expected<crypto::DecryptedRoomEvent, Error>> decrypt_room_event(RoomId room_id,
                                                                                  Event event);
  // The same for the events of one page (a /messages, context or relations answer), in one job
  // and one store write; each result stands in the place of its event. The outer error is the
  // page's (not logged in, or the store write failed, when nothing of the page is kept).
  base::Task<std::expected<std::vector<std::expected<crypto::DecryptedRoomEvent, Error>>, Error>>
  decrypt_room_events(RoomId room_id, std::vector<Event> events);
  // The devices of a user with their checked keys (fetched when out of date).
  base::Task<std::expected<std::vector<crypto::DeviceKeys>, Error>> user_devices(UserId user_id);
  // Sends an event Olm-encrypted to every device of these users whose keys are known
  // (client_to_device.cpp); a device without a session and no one-time key left is skipped.
  base::Task<std::expected<void, Error>> send_encrypted_to_device(std::string event_type,
                                                                  std::vector<UserId> user_ids,
                                                                  base::json::Value content);
  // The same with a content of each user's own, all in one to-device request.
  base::Task<std::expected<void, Error>> send_encrypted_to_device(
      std::string event_type, std::vector<std::pair<UserId, base::json::Value>> contents);
  // The same with each content given as JSON text (one object), sent with its keys in the order
  // written; refused whole when a text is not one JSON object.
  base::Task<std::expected<void, Error>> send_encrypted_to_device_as_written(
      std::string event_type, std::vector<std::pair<UserId, std::string>> contents);
  // This device's Curve25519 and Ed25519 keys; empty when no session runs.
  std::optional<std::pair<std::string, std::string>> identity_keys() const;
  // Encrypted attachments: the bytes are encrypted before upload, and checked and decrypted
  // after download.
  base::Task<std::expected<EncryptedUpload, Error>> upload_encrypted(
      std::string bytes, std::optional<std::string> filename = {});
  base::Task<std::expected<std::string, Error>> download_encrypted(base::json::Value file);
  // Key backup: a new backup version with a new recovery key (returned), to which every room
  // key is then uploaded; room keys that arrive later are uploaded after each sync.
  base::Task<std::expected<std::string, Error>> create_key_backup();
  base::Task<std::expected<std::size_t, Error>> backup_room_keys();
  // Imports the keys of the current backup with its recovery key, and goes on backing up to it.
  base::Task<std::expected<RestoredKeys, Error>> restore_key_backup(std::string recovery_key);
  // Whether this device writes its room keys to a backup (one it made or restored).
  bool key_backup_enabled() const;
  // The version of the backup the homeserver holds; none when it holds none.
  base::Task<std::expected<std::optional<std::string>, Error>> server_key_backup_version();
  // Closes every store connection; the next store use opens them again. The send queue is
  // disabled until it is enabled again. Everything is let go also on a failure, which tells that
  // the crypto store's last records could not be written first.
  base::Task<std::expected<void, Error>> pause();

  // The persistent send queue; it starts sending when the session starts.
  SendQueue& send_queue();
  // Keeps the send queue's requests in `store` (the builder opens one next to the state store;
  // without it they are kept in memory).
  void use_send_queue_store(std::shared_ptr<store::SendQueueStore> store,
                            SendQueueOptions options = {});
  // What the builder recovered of a damaged send queue file (set aside, with the requests that
  // could not be read counted); none when the file was sound.
  std::optional<store::SendQueueRecovery> send_queue_recovery() const;

 private:
  // Starts a session on this client's stores. A device signed in just now (`new_device`) gets
  // a new crypto account when the store holds none; a restored one only when the homeserver never
  // received its keys (otherwise the restore fails with CryptoStateLost).
  base::Task<std::expected<void, Error>> start_session(Session session, bool new_device);
  // POST /login with this body and the options' fields, then the session started.
  base::Task<std::expected<Session, Error>> login(base::json::Value body, LoginOptions options);
  // After a logout: the event cache emptied, or the error that it could not be.
  base::Task<std::expected<void, Error>> clear_event_cache();
  // The server's events for a gap of the event cache, newest first as /messages?dir=b gives
  // them (from its token, or for a gap without one, from /context), with the token before them.
  base::Task<std::expected<api::MessagesResponse, Error>> gap_events(RoomId room_id,
                                                                     store::TimelineGap gap,
                                                                     std::uint32_t limit);
  friend class oauth::OAuth;
  base::Task<std::expected<SyncResult, Error>> sync_with_uploaded_filter(SyncSettings settings);
  base::Task<std::expected<void, Error>> membership_call(std::string path, base::json::Value body);
  // The room's m.room.encryption content as the server has it, recorded for a room the account
  // knows; nullopt when the room has none (or none with an algorithm), an error when the server
  // could not say.
  base::Task<std::expected<std::optional<base::json::Value>, Error>> learn_room_encryption(
      RoomId room_id);
  base::Task<std::expected<std::string, Error>> media_path(std::string_view kind,
                                                           const std::string& mxc_uri);
  std::shared_ptr<BaseClient> state() const;
  std::string new_txn_id();
  std::shared_ptr<ClientCrypto> crypto() const;
  base::Task<std::expected<void, Error>> start_crypto(bool new_device);
  // Whether this device has published its keys: the store folder's record of the first upload,
  // else the homeserver's /keys/query answer for the device. A query that met a network failure,
  // a time-out or a 5xx (or 429) is asked again with back-off; the last failure is returned when
  // every attempt failed.
  base::Task<std::expected<bool, Error>> device_keys_published(std::string user_id,
                                                               std::string device_id);
  // Outside the store that can be lost: the record that this device's keys were uploaded.
  base::Task<void> record_device_keys_published();
  // Lets the send queue encrypt through this client's end-to-end encryption.
  void install_send_queue_encryptor();
  base::Task<void> after_sync_crypto(const SyncResult& result);
  void notify_late_decryptions(const std::vector<LateDecryption>& late);
  // Opens what the event cache holds encrypted with the keys queued on the crypto state (those
  // that arrived), in batches, each told to the late decryption listeners as it is done; at
  // most `budget` events, the rest left queued. Answers what it opened.
  base::Task<std::vector<LateDecryption>> open_cached_sealed(std::size_t budget);
  base::Task<std::expected<void, Error>> upload_keys();
  base::Task<std::expected<void, Error>> query_keys();
  base::Task<std::expected<void, Error>> claim_sessions(std::vector<crypto::DeviceKeys> devices);
  base::Task<std::expected<void, Error>> mend_wedged_sessions();

  asio::any_io_executor executor_;
  std::unique_ptr<api::Api> api_;
  std::shared_ptr<store::StateStore> store_;
  std::shared_ptr<store::EventCache> event_cache_;
  base::Clock* clock_ = &base::SystemClock::instance();
  mutable std::mutex mu_;
  std::shared_ptr<BaseClient> base_;
  std::shared_ptr<ClientCrypto> crypto_;
  std::optional<std::string> since_;
  std::uint64_t txn_counter_ = 0;
  NotificationHandler notification_handler_;
  std::map<std::uint64_t, SyncListener> sync_listeners_;
  std::map<std::uint64_t, std::pair<std::string, RoomSyncListener>> room_sync_listeners_;
  // The room listeners with an id in [from, below), by room, in the order they were added.
  std::map<std::string, std::vector<RoomSyncListener>, std::less<>> room_listeners(
      std::uint64_t from, std::uint64_t below = UINT64_MAX) const;
  std::uint64_t next_sync_listener_ = 0;
  std::map<std::uint64_t, LateDecryptionListener> late_decryption_listeners_;
  std::uint64_t next_late_decryption_listener_ = 0;
  // Filter definition (JSON text) -> the id the server gave it.
  std::map<std::string, std::string> filter_ids_;
  std::shared_ptr<oauth::OAuth> oauth_;
  std::shared_ptr<SendQueue> send_queue_;
  std::optional<store::SendQueueRecovery> send_queue_recovery_;
};

}  // namespace mxc
