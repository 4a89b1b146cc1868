// The agent and the bot of testkit-services in encrypted rooms, met by a device of bob's on the
// project's client library: a direct chat with either is answered message by message, an
// encrypted group room when it mentions them; what they send there is Megolm-encrypted and
// decrypts on bob's device.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "room_bot.hpp"
#include "services_program.hpp"
#include "testkit/temp_dir.hpp"

namespace testkit::services_test {
namespace {

using base::json::Value;

std::string text_of(const Value* v) {
  return v && v->as_string() ? v->as_string()->str() : std::string();
}

Value encryption_state() {
  return Value::array(
      {Value::object({{"type", "m.room.encryption"},
                      {"state_key", ""},
                      {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})}})});
}

// A message of the room as bob's device read it.
struct Seen {
  std::string sender;
  Value content;
  bool decrypted = false;
};

class EncryptedBots : public ::testing::Test {
 protected:
  template <class T>
  auto run(base::Task<T> task) {
    return base::testing::block_on(rt_, std::move(task));
  }

  void SetUp() override {
    program_.emplace(std::vector<std::string>{"--port", "0", "--data", (dir_ / "hs").string()});
    ASSERT_TRUE(program_->wait_ready());
    ASSERT_NO_FATAL_FAILURE(start_bob());
    auto login = run(bob_->login_password("bob", "bob-password"));
    ASSERT_TRUE(login) << login.error().full_message();
    sync(std::chrono::milliseconds(0));
  }

  // Bob's device on its store, trusting the authority of the running program (a new one at
  // every start).
  void start_bob() {
    bob_ = base::testing::block_on(rt_, [this]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt_.executor());
      base::http::ClientOptions http;
      http.ca_file = program_->line("test-ca");
      builder.homeserver_url(program_->line("homeserver"))
          .store_folder(dir_ / "bob", mxc::store::Passphrase{"bob's store"})
          .http_options(http);
      auto built = co_await builder.build();
      EXPECT_TRUE(built) << built.error().full_message();
      co_return built ? *built : nullptr;
    }());
    ASSERT_TRUE(bob_);
  }

  void sync(std::chrono::milliseconds timeout) {
    mxc::SyncSettings settings;
    settings.timeout = timeout;
    auto r = run(bob_->sync_once(settings));
    ASSERT_TRUE(r) << r.error().full_message();
    for (const auto& [room_id, room] : r->response.rooms.join) {
      for (const mxc::Event& e : room.timeline.events) {
        if (e.type() != "m.room.message") continue;
        bool decrypted = false;
        for (const auto& d : r->decryption) {
          if (d.event_id == e.event_id() && d.decrypted) decrypted = true;
        }
        seen_[room_id].push_back({std::string(e.sender().value_or("")), e.content(), decrypted});
      }
    }
    for (const auto& late : r->late_decryptions) {
      const mxc::Event& e = late.event.event;
      if (e.type() == "m.room.message") {
        seen_[late.room_id].push_back({std::string(e.sender().value_or("")), e.content(), true});
      }
    }
  }

  std::string create_room(Value body) {
    auto room = run(bob_->create_room(std::move(body)));
    EXPECT_TRUE(room) << room.error().full_message();
    return room ? *room : std::string();
  }

  // Sends the text encrypted, as the app's send queue does.
  void say(const std::string& room, const std::string& text) {
    say_content(room, Value::object({{"msgtype", "m.text"}, {"body", text}}));
  }
  void say_content(const std::string& room, Value content) {
    auto id = *mxc::RoomId::parse(room);
    auto enc = run(bob_->encrypt_room_event(id, "m.room.message", std::move(content)));
    ASSERT_TRUE(enc) << enc.error().full_message();
    send_as_is(room, enc->type, enc->content);
  }
  // Sends an event as it stands, encrypted or not.
  void send_as_is(const std::string& room, std::string type, Value content) {
    auto sent = run(bob_->send_raw(*mxc::RoomId::parse(room), std::move(type), std::move(content)));
    ASSERT_TRUE(sent) << sent.error().full_message();
  }

  // A direct chat of bob's with `user` as the app opens it: encrypted from the start, the user
  // only invited.
  std::string direct_chat_with(const std::string& user) {
    return create_room(Value::object({{"preset", "trusted_private_chat"},
                                      {"is_direct", true},
                                      {"invite", Value::array({Value(user)})},
                                      {"initial_state", encryption_state()}}));
  }

  // The messages of `sender` in the room, once there is one (waiting up to 30 s).
  std::vector<Seen> answers_of(const std::string& room, const std::string& sender) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      std::vector<Seen> out;
      for (const Seen& s : seen_[room]) {
        if (s.sender == sender) out.push_back(s);
      }
      if (!out.empty() || std::chrono::steady_clock::now() > deadline) return out;
      sync(std::chrono::milliseconds(2000));
    }
  }

  TempDir dir_{"encrypted-bots"};
  std::optional<Program> program_;
  base::Runtime rt_;
  std::shared_ptr<mxc::Client> bob_;
  std::map<std::string, std::vector<Seen>> seen_;
};

TEST_F(EncryptedBots, ADirectChatIsAnsweredWithoutAMentionAndTheAnswerDecrypts) {
  struct Case {
    const char* who;          // the program's line naming the user
    const char* words;        // what bob writes, naming nobody
    const char* answer_key;   // a key of the answer's content
    const char* answer_body;  // the answer's body, when it is a fixed text
  };
  const Case cases[] = {
      {"bot", "hello, is the build green?", "body", testkit::services::kBotAnswer},
      {"agent", "a card please", "tamsi.card", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const std::string user = program_->line(c.who);
    ASSERT_FALSE(user.empty());
    // The direct chat as the app opens it: encrypted from the start, the message sent at once,
    // while the bot is still only invited.
    Value state = encryption_state();
    const std::string room = create_room(Value::object({{"preset", "trusted_private_chat"},
                                                        {"is_direct", true},
                                                        {"invite", Value::array({Value(user)})},
                                                        {"initial_state", std::move(state)}}));
    ASSERT_FALSE(room.empty());
    say(room, c.words);
    auto answers = answers_of(room, user);
    ASSERT_FALSE(answers.empty()) << c.who << " did not answer in the direct chat";
    EXPECT_TRUE(answers.front().decrypted) << "the answer was not encrypted";
    EXPECT_TRUE(answers.front().content.find(c.answer_key)) << answers.front().content.to_string();
    if (c.answer_body) {
      EXPECT_EQ(text_of(answers.front().content.find("body")), c.answer_body);
    }
  }
}

// `make services` again on the data folder of the last run: the bot is a new device in the
// direct chat it already has with bob, whose device hears of it and shares the room's key with
// it, so the bot reads what bob writes there next and bob reads its answer.
TEST_F(EncryptedBots, ADirectChatKeptFromTheLastRunIsAnsweredAgain) {
  const std::string bot = program_->line("bot");
  const std::string room = direct_chat_with(bot);
  ASSERT_FALSE(room.empty());
  say(room, "first run");
  ASSERT_EQ(answers_of(room, bot).size(), 1u) << "the bot did not answer in the first run";
  const std::string homeserver = program_->line("homeserver");
  const std::string port = homeserver.substr(homeserver.rfind(':') + 1);
  ASSERT_EQ(program_->interrupt(), 0);
  program_.emplace(std::vector<std::string>{"--port", port, "--data", (dir_ / "hs").string()});
  ASSERT_TRUE(program_->wait_ready());
  ASSERT_EQ(program_->line("homeserver"), homeserver);
  // Bob's app, started again as it must be for the new certificate, on the same device.
  const auto session = bob_->session();
  ASSERT_TRUE(session);
  bob_.reset();
  ASSERT_NO_FATAL_FAILURE(start_bob());
  auto restored = run(bob_->restore_session(*session));
  ASSERT_TRUE(restored) << restored.error().full_message();
  sync(std::chrono::milliseconds(0));
  say(room, "second run");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<Seen> answers;
  while (answers.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    sync(std::chrono::milliseconds(2000));
    answers.clear();
    for (const Seen& s : seen_[room]) {
      if (s.sender == bot) answers.push_back(s);
    }
  }
  ASSERT_EQ(answers.size(), 2u) << "the bot did not answer after the restart";
  EXPECT_TRUE(answers.back().decrypted) << "the answer was not encrypted";
  EXPECT_EQ(text_of(answers.back().content.find("body")), testkit::services::kBotAnswer);
}

// Events the bot cannot read or that are not what it expects cost only themselves: what comes
// after them is still answered.
TEST_F(EncryptedBots, ABadEventCostsOnlyThatEvent) {
  const std::string agent = program_->line("agent");
  ASSERT_FALSE(agent.empty());
  const std::string room = direct_chat_with(agent);
  ASSERT_FALSE(room.empty());
  // Ciphertexts that decrypt with nothing: of a session nobody shared, not base64, of an
  // algorithm nobody speaks, without the fields they need.
  const Value undecryptable[] = {
      Value::object({{"algorithm", "m.megolm.v1.aes-sha2"},
                     {"sender_key", "dGhpcyBpcyBub3QgYSBjdXJ2ZTI1NTE5IGtleQ"},
                     {"session_id", "c2Vzc2lvbiB0aGF0IG5ldmVyIHdhcyBzaGFyZWQ"},
                     {"device_id", "NOWHERE"},
                     {"ciphertext", "AwgAEnABAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}}),
      Value::object({{"algorithm", "m.megolm.v1.aes-sha2"},
                     {"sender_key", "!!"},
                     {"session_id", "!!"},
                     {"ciphertext", "%%% not base64 %%%"}}),
      Value::object({{"algorithm", "m.unknown.v9"}, {"ciphertext", "x"}}),
      Value::object({{"algorithm", 7}}),
  };
  for (const Value& content : undecryptable) send_as_is(room, "m.room.encrypted", content);
  // Messages that decrypt but whose fields have the wrong shapes.
  const Value odd[] = {
      Value::object({{"msgtype", "m.text"}, {"body", 12}}),
      Value::object({{"msgtype", "m.text"}, {"body", "x"}, {"m.relates_to", "a thread"}}),
      Value::object({{"msgtype", "m.text"}, {"body", "x"}, {"tamsi.tool_approval", true}}),
      Value::object({{"msgtype", "m.text"}, {"body", "x"}, {"tamsi.card_receipt", "ship"}}),
      Value::object({{"m.new_content", Value::array({})}}),
  };
  for (const Value& content : odd) say_content(room, content);
  say(room, "last words");
  const std::string wanted = "I read \"last words\"";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    sync(std::chrono::milliseconds(2000));
    for (const Seen& s : seen_[room]) {
      if (s.sender == agent && text_of(s.content.find("body")).starts_with(wanted)) {
        answered = true;
        EXPECT_TRUE(s.decrypted) << "the answer was not encrypted";
      }
    }
  }
  EXPECT_TRUE(answered) << "the agent did not answer the message after the bad ones";
}

TEST_F(EncryptedBots, AnEncryptedGroupRoomIsAnsweredWhenItMentionsThem) {
  const std::string bot = program_->line("bot");
  const std::string agent = program_->line("agent");
  Value state = encryption_state();
  const std::string room =
      create_room(Value::object({{"name", "Encrypted release"},
                                 {"invite", Value::array({Value(bot), Value(agent)})},
                                 {"initial_state", std::move(state)}}));
  ASSERT_FALSE(room.empty());
  // Both join before anything is said, as members of a room do.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    auto joined = run(bob_->sync_members(*mxc::RoomId::parse(room)));
    ASSERT_TRUE(joined) << joined.error().full_message();
    std::size_t in = 0;
    for (const mxc::Event& m : *joined) {
      const bool one_of_them = m.state_key() == bot || m.state_key() == agent;
      if (one_of_them && m.content_str("membership") == "join") ++in;
    }
    if (in == 2) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the bots did not join";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  say(room, "nobody is asked anything here");
  say(room, "release bot, is the build green?");
  auto answers = answers_of(room, bot);
  ASSERT_FALSE(answers.empty()) << "the bot did not answer its mention";
  EXPECT_TRUE(answers.front().decrypted) << "the answer was not encrypted";
  EXPECT_EQ(text_of(answers.front().content.find("body")), testkit::services::kBotAnswer);
  // The bot answers in order: had it taken the first message for itself, that answer would be
  // here before this one. The agent, never mentioned, said nothing.
  EXPECT_EQ(answers.size(), 1u);
  for (const Seen& s : seen_[room]) EXPECT_NE(s.sender, agent) << s.content.to_string();
}

}  // namespace
}  // namespace testkit::services_test
