/*
 * Drives a chat client from plain blocking calls, running each client coroutine on a runtime the
 * bot owns. After connect has built the client and restored the session, next does one sync per
 * call, joins the rooms it was invited to and returns other users' messages. The first successful
 * sync only sets the starting point, so its messages are dropped. send tries encryption before it
 * posts, and sign_out ends the session on the server.
 */
#include "bot_client.hpp"

#include <chrono>
#include <cstdio>
#include <set>
#include <utility>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"

namespace testkit::services {

using base::json::Value;

struct BotClient::State {
  base::Runtime runtime{base::RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
  // Declared after the runtime, so it is destroyed before the runtime it was built on.
  std::shared_ptr<mxc::Client> client;
  std::string user_id;
  bool synced = false;
  // Rooms joined from an invitation to a direct chat; m.direct names them too once the join
  // has recorded them there.
  std::set<std::string> direct_rooms;

  template <class T>
  auto run(base::Task<T> task) {
    return base::testing::block_on(runtime, std::move(task));
  }

  // Checks the local set first, so a room joined from a direct invitation counts as direct even if
  // the client's own room info does not say so. An unparsable id or an unknown room gives false.
  bool is_direct(const std::string& room_id) const {
    if (direct_rooms.contains(room_id)) return true;
    auto id = mxc::RoomId::parse(room_id);
    if (!id) return false;
    auto info = client->room(*id);
    return info && info->is_direct();
  }

  // A message of another user worth handing to the bot: a readable m.room.message.
  std::optional<BotMessage> message_of(const std::string& room_id, const mxc::Event& event) const {
    if (event.type() != "m.room.message") return std::nullopt;
    auto sender = event.sender();
    auto id = event.event_id();
    // Dropping the bot's own events keeps it from answering itself.
    if (!sender || !id || *sender == user_id || !event.content().is_object()) return std::nullopt;
    return BotMessage{room_id, std::string(*id), std::string(*sender), event.content(),
                      is_direct(room_id)};
  }
};

BotClient::BotClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

BotClient::~BotClient() {
  // Shutdown comes while the client still exists, since state_ is destroyed only after this body.
  if (state_) state_->runtime.shutdown();
}

std::expected<std::unique_ptr<BotClient>, std::string> BotClient::connect(
    const BotSession& session) {
  auto state = std::make_unique<State>();
  state->user_id = session.user_id;
  base::http::ClientOptions http;
  if (!session.ca_file.empty()) http.ca_file = session.ca_file;
  // A device made for this run: its keys live in memory and go with the session when it ends.
  using Built = std::expected<std::shared_ptr<mxc::Client>, mxc::Error>;
  // The coroutine reads its captures through a temporary closure that lives until the end of this
  // statement, so its result must be waited for here.
  auto built = state->run([&]() -> base::Task<Built> {
    mxc::ClientBuilder builder(state->runtime.executor());
    builder.homeserver_url(session.homeserver).in_memory_store().http_options(http);
    co_return co_await builder.build();
  }());
  if (!built) return std::unexpected("building the client: " + built.error().full_message());
  state->client = std::move(*built);
  auto restored = state->run(state->client->restore_session(
      mxc::Session{session.user_id, session.device_id, session.access_token, std::nullopt}));
  if (!restored) return std::unexpected("starting the session: " + restored.error().full_message());
  return std::unique_ptr<BotClient>(new BotClient(std::move(state)));
}

std::expected<std::vector<BotMessage>, BotError> BotClient::next() {
  State& s = *state_;
  mxc::SyncSettings settings;
  // The first sync asks for an immediate answer; later ones let the server hold the request for up
  // to 30 seconds. A failed first sync leaves synced false, so the next call again uses 0.
  settings.timeout = std::chrono::milliseconds(s.synced ? 30'000 : 0);
  auto synced = s.run(s.client->sync_once(settings));
  if (!synced) {
    const mxc::Error& e = synced.error();
    // The flag is true for status 401 or an invalid session and false for other sync errors.
    return std::unexpected(BotError{e.full_message(), e.status == 401 || e.is_invalid_session()});
  }
  // Read before synced is set; otherwise the first sync would count as live and its backlog would
  // be returned.
  const bool live = s.synced;
  s.synced = true;

  for (const auto& [room_id, invited] : synced->response.rooms.invite) {
    (void)invited;
    // Asked before the join and recorded only if the join succeeds.
    const bool direct = s.is_direct(room_id);
    auto joined = s.run(s.client->join_room(room_id));
    if (!joined) {
      std::fprintf(stderr, "%s: joining %s failed: %s\n", s.user_id.c_str(), room_id.c_str(),
                   joined.error().full_message().c_str());
      continue;
    }
    if (direct) s.direct_rooms.insert(room_id);
  }

  std::vector<BotMessage> messages;
  if (!live) return messages;
  for (const auto& [room_id, room] : synced->response.rooms.join) {
    for (const mxc::Event& event : room.timeline.events) {
      if (auto m = s.message_of(room_id, event)) messages.push_back(std::move(*m));
    }
  }
  // These follow all timeline messages, so the result is not strictly in time order.
  for (const mxc::LateDecryption& late : synced->late_decryptions) {
    if (auto m = s.message_of(late.room_id, late.event.event)) messages.push_back(std::move(*m));
  }
  return messages;
}

std::expected<std::string, std::string> BotClient::send(const std::string& room_id,
                                                        Value content) {
  State& s = *state_;
  auto id = mxc::RoomId::parse(room_id);
  if (!id) return std::unexpected("not a room id: " + room_id);
  std::string type = "m.room.message";
  // Asked of every room, not only those the sync said are encrypted: nothing goes out in the
  // clear to a room whose encryption the bot has not heard of yet.
  auto encrypted = s.run(s.client->encrypt_room_event(*id, type, content));
  if (encrypted) {
    type = encrypted->type;
    content = std::move(encrypted->content);
  } else if (encrypted.error().kind != mxc::ErrorKind::InvalidInput) {
    return std::unexpected("encrypting: " + encrypted.error().full_message());
  }
  auto sent = s.run(s.client->send_raw(*id, std::move(type), std::move(content)));
  if (!sent) return std::unexpected(sent.error().full_message());
  return *sent;
}

void BotClient::sign_out() {
  State& s = *state_;
  auto ended = s.run(base::timeout(std::chrono::seconds(3), s.client->logout()));
  // The outer result fails when the three seconds run out, the inner one when logout itself fails.
  if (!ended || !*ended) std::fprintf(stderr, "%s: signing out failed\n", s.user_id.c_str());
}

}  // namespace testkit::services
