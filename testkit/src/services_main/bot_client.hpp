#pragma once
// The Matrix side of a bot of testkit-services: a device of the bot's user on the project's client
// library, so that the bot takes part in encrypted rooms as any member does. Its device keys and
// one-time keys are uploaded when it starts, room keys reach it over Olm, what it reads comes
// decrypted and what it sends to an encrypted room goes out Megolm-encrypted for the members'
// devices. Its calls block the calling thread (which must not be a worker of the runtime).

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"

namespace testkit::services {

struct BotSession {
  std::string homeserver;  // "https://127.0.0.1:8008"
  std::string ca_file;     // PEM of the authority its certificate comes from; none: system roots
  std::string user_id;
  std::string device_id;
  std::string access_token;
};

// A message of another member that a sync brought, decrypted when it was encrypted.
struct BotMessage {
  std::string room_id;
  std::string event_id;
  std::string sender;
  base::json::Value content;
  // The room is a direct chat of the bot (the invitation asked for one, or m.direct lists it).
  bool direct = false;
};

struct BotError {
  std::string message;
  // The homeserver refused the access token: trying again will not help.
  bool session_ended = false;
};

class BotClient {
 public:
  // Starts the device on the signed-in session: its keys uploaded, nothing synced yet.
  static std::expected<std::unique_ptr<BotClient>, std::string> connect(const BotSession& session);
  ~BotClient();
  BotClient(const BotClient&) = delete;
  BotClient& operator=(const BotClient&) = delete;

  // The next sync (a long poll of up to 30 s): the rooms the bot is invited to are joined; the
  // messages of other users that came in joined rooms are answered, those of the first sync (the
  // past) are not. Also the messages whose room keys came only now. An error when the request
  // failed (the caller waits and tries again, unless the session ended).
  std::expected<std::vector<BotMessage>, BotError> next();

  // Sends an m.room.message, encrypted when the room is; the event id.
  std::expected<std::string, std::string> send(const std::string& room_id,
                                               base::json::Value content);

  // Ends the device's session on the server (its keys go with it), within a few seconds.
  void sign_out();

  struct State;

 private:
  explicit BotClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace testkit::services
