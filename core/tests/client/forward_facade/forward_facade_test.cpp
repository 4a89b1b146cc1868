// Forwarding against the test homeserver: alice forwards bob's messages of a shared room to her
// own room and to a thread in it; what reaches the homeserver is read from its request log.
#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/room_list.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;

constexpr const char* kSendPath = "/_matrix/client/v3/rooms/.*/send/m.room.message/.*";

class ForwardFacadeTest : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    if (HasFatalFailure()) return;
    client_ = login("alice", "pw-a");
    ASSERT_TRUE(client_);
    std::filesystem::create_directories(data_ / "account");
    services_ = std::make_shared<ui_services::UiServices>(ui_services::UiServicesParts{
        .client = client_,
        .room_list_service = mxc::ui::RoomListService::create(client_),
        .read_model = core_->read_model(),
        .event_sink = sink_,
        .media_store = media_store::MediaStore::for_account_dir(data_ / "account"),
        .task_supervisor = AccountTaskSupervisor(rt_.executor()),
        .avatar_member_refresh = AvatarMemberRefreshState(),
        .account_dir = data_ / "account",
        .clock = &base::SystemClock::instance(),
        .sender_trust_policy = {}});

    auto source = hs_->create_room("@bob:localhost", Value::object({{"name", Value("Plans")}}));
    ASSERT_TRUE(source) << source.error();
    source_ = *source;
    ASSERT_TRUE(hs_->invite("@bob:localhost", source_, "@alice:localhost"));
    ASSERT_TRUE(hs_->join_room("@alice:localhost", source_));
    auto first = hs_->send_text("@bob:localhost", source_, "one");
    ASSERT_TRUE(first);
    first_ = *first;
    ASSERT_TRUE(hs_->send_event(
        "@bob:localhost", source_, "m.room.message",
        Value::object({{"msgtype", Value("m.text")},
                       {"body", Value("* one, edited")},
                       {"m.new_content", Value::object({{"msgtype", Value("m.text")},
                                                        {"body", Value("one, edited")}})},
                       {"m.relates_to", Value::object({{"rel_type", Value("m.replace")},
                                                       {"event_id", Value(first_)}})}})));
    auto second = hs_->send_text("@bob:localhost", source_, "two");
    ASSERT_TRUE(second);
    second_ = *second;
    auto reaction = hs_->send_event(
        "@bob:localhost", source_, "m.reaction",
        Value::object({{"m.relates_to", Value::object({{"rel_type", Value("m.annotation")},
                                                       {"event_id", Value(first_)},
                                                       {"key", Value("+1")}})}}));
    ASSERT_TRUE(reaction);
    reaction_ = *reaction;

    auto own = hs_->create_room("@alice:localhost", Value::object({{"name", Value("Mine")}}));
    ASSERT_TRUE(own) << own.error();
    own_ = *own;
    auto root = hs_->send_text("@alice:localhost", own_, "a thread root");
    ASSERT_TRUE(root);
    root_ = *root;

    mxc::SyncSettings settings;
    settings.timeout = std::chrono::milliseconds(0);
    auto synced = run(client_->sync_once(settings));
    ASSERT_TRUE(synced) << synced.error().full_message();
    sign_in();
    hs_->clear_requests();
  }
  void TearDown() override {
    if (services_) run(services_->task_supervisor.shutdown());
    services_.reset();
    client_.reset();
    CoreFixture::TearDown();
  }

  void sign_in() {
    run([&]() -> base::Task<void> {
      auto inner = co_await core_->lock_inner();
      inner->client = client_;
      inner->ui_services = services_;
    }());
  }

  CoreResult<std::vector<ForwardTargetResult>> forward(std::vector<ForwardTarget> targets,
                                                       std::vector<std::string> event_ids,
                                                       ForwardMode mode,
                                                       std::optional<std::string> source = {}) {
    return run(forward_messages(*core_, ForwardMessagesRequest{.source_room_id = source.value_or(source_),
                                                               .targets = std::move(targets),
                                                               .event_ids = std::move(event_ids),
                                                               .mode = mode}));
  }

  // The contents of the messages alice's client sent, in arrival order.
  std::vector<Value> sent(std::size_t count) {
    EXPECT_TRUE(hs_->wait_for_requests("PUT", kSendPath, count, std::chrono::seconds(10)));
    std::vector<Value> out;
    for (const auto& request : hs_->requests_to("PUT", kSendPath)) {
      auto body = base::json::parse(request.body);
      EXPECT_TRUE(body) << request.body;
      if (body) out.push_back(std::move(*body));
    }
    return out;
  }
  static std::string text(const Value& v, std::string_view key) {
    const Value* member = v.find(key);
    return member && member->as_string() ? *member->as_string() : "";
  }

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<ui_services::UiServices> services_;
  std::string source_, first_, second_, reaction_, own_, root_;
};

TEST_F(ForwardFacadeTest, EachMessageIsSentToEveryTargetInOrder) {
  auto results = forward({{own_, std::nullopt}, {own_, root_}}, {first_, second_, first_},
                         ForwardMode::Individually);
  ASSERT_TRUE(results) << results.error().display();
  ASSERT_EQ(results->size(), 2u);
  for (const auto& result : *results) {
    EXPECT_EQ(result.event_ids.size(), 3u);
    EXPECT_FALSE(result.error) << *result.error;
  }
  EXPECT_EQ((*results)[1].target.thread_root_event_id, root_);

  auto contents = sent(6);
  ASSERT_EQ(contents.size(), 6u);
  // The latest edit is forwarded, without the edit's relation; the repeated event twice.
  const std::vector<std::string> bodies = {"one, edited", "two", "one, edited"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(text(contents[i], "body"), bodies[i % 3]) << contents[i].to_string();
    EXPECT_EQ(contents[i].find("m.new_content"), nullptr);
    const Value* relation = contents[i].find("m.relates_to");
    if (i < 3) {
      EXPECT_EQ(relation, nullptr) << contents[i].to_string();
    } else {
      ASSERT_NE(relation, nullptr);
      EXPECT_EQ(text(*relation, "rel_type"), "m.thread");
      EXPECT_EQ(text(*relation, "event_id"), root_);
    }
  }
  // The timelines stay open with the account.
  EXPECT_TRUE(services_->room_timelines.contains(own_));
  EXPECT_TRUE(services_->thread_timelines.contains({own_, root_}));
}

TEST_F(ForwardFacadeTest, ABundleCarriesTheSendersAndEachTargetHasItsOwnResult) {
  auto results = forward({{"!unknown:localhost", std::nullopt}, {own_, std::nullopt}},
                         {second_, first_}, ForwardMode::Bundle);
  ASSERT_TRUE(results) << results.error().display();
  ASSERT_EQ(results->size(), 2u);
  EXPECT_TRUE((*results)[0].event_ids.empty());
  EXPECT_EQ((*results)[0].error, "room not found: !unknown:localhost");
  EXPECT_EQ((*results)[1].event_ids.size(), 1u);
  EXPECT_FALSE((*results)[1].error);

  auto contents = sent(1);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(text(contents[0], "body"), "[Forwarded messages] Plans");
  const Value* bundle = contents[0].find("tamsi.forward_bundle");
  ASSERT_NE(bundle, nullptr) << contents[0].to_string();
  EXPECT_EQ(text(*bundle, "title"), "Plans");
  const Value* items = bundle->find("items");
  ASSERT_TRUE(items && items->as_array()) << bundle->to_string();
  ASSERT_EQ(items->as_array()->size(), 2u);
  const Value& item = (*items->as_array())[0];
  EXPECT_EQ(text(item, "sender"), "@bob:localhost") << item.to_string();
  EXPECT_EQ(text(item, "senderDisplayName"), "Bob") << item.to_string();
  EXPECT_EQ(text(*item.find("content"), "body"), "two");
  EXPECT_EQ(text(*(*items->as_array())[1].find("content"), "body"), "one, edited");

  EXPECT_EQ(forward_results_json(*results),
            R"([{"target":{"roomId":"!unknown:localhost"},"eventIds":[],)"
            R"("error":"room not found: !unknown:localhost"},{"target":{"roomId":")" +
                own_ + R"("},"eventIds":[")" + (*results)[1].event_ids[0] + R"("]}])");
}

TEST_F(ForwardFacadeTest, MessagesOfAnEncryptedRoomAreForwardedDecrypted) {
  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  auto room = run(bob->create_room(Value::object(
      {{"name", Value("Secret")},
       {"initial_state",
        Value::array({Value::object(
            {{"type", Value("m.room.encryption")},
             {"state_key", Value("")},
             {"content", Value::object({{"algorithm", Value("m.megolm.v1.aes-sha2")}})}})})}})));
  ASSERT_TRUE(room) << room.error().full_message();
  auto room_id = *mxc::RoomId::parse(*room);
  ASSERT_TRUE(run(bob->invite_user(room_id, *mxc::UserId::parse("@alice:localhost"))));
  ASSERT_TRUE(run(client_->sync_once(settings)));
  ASSERT_TRUE(run(client_->join_room(*room)));
  ASSERT_TRUE(run(bob->sync_once(settings)));
  auto encrypted = run(bob->encrypt_room_event(
      room_id, "m.room.message",
      Value::object({{"msgtype", Value("m.text")}, {"body", Value("for your eyes")}})));
  ASSERT_TRUE(encrypted) << encrypted.error().full_message();
  auto sent_id = run(bob->send_raw(room_id, encrypted->type, encrypted->content));
  ASSERT_TRUE(sent_id) << sent_id.error().full_message();
  // The room key reaches alice with her next sync.
  ASSERT_TRUE(run(client_->sync_once(settings)));

  auto results = forward({{own_, std::nullopt}}, {*sent_id}, ForwardMode::Individually, *room);
  ASSERT_TRUE(results) << results.error().display();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_FALSE((*results)[0].error) << *(*results)[0].error;
  auto contents = sent(1);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(text(contents[0], "body"), "for your eyes");
}

TEST_F(ForwardFacadeTest, ARequestThatCannotBeServedSendsNothing) {
  struct Case {
    std::vector<ForwardTarget> targets;
    std::vector<std::string> events;
    std::optional<std::string> source;
    std::string error;
  };
  const std::string invalid = "invalid argument: ";
  const std::vector<Case> cases = {
      {{}, {}, {}, invalid + "select at least one message to forward"},
      {{}, {first_}, {}, invalid + "select at least one forwarding target"},
      {{{own_, std::nullopt}, {own_, std::nullopt}}, {first_}, {},
       invalid + "forwarding targets must be unique"},
      {{{own_, std::nullopt}}, {first_}, "not-a-room",
       invalid + "source room id: identifier does not start with its sigil"},
      {{{own_, std::nullopt}}, {first_}, "!missing:localhost", "room not found: !missing:localhost"},
      {{{own_, std::nullopt}}, {first_, "bad"}, {},
       invalid + "event id bad: identifier does not start with its sigil"},
      // A reaction after a message: the message before it is not sent either.
      {{{own_, std::nullopt}}, {first_, reaction_}, {}, invalid + "only room messages can be forwarded"},
  };
  for (const auto& c : cases) {
    for (auto mode : {ForwardMode::Individually, ForwardMode::Bundle}) {
      auto results = forward(c.targets, c.events, mode, c.source);
      ASSERT_FALSE(results) << c.error;
      EXPECT_EQ(results.error().display(), c.error);
    }
  }
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());

  // Signed out, the source room is not even read.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client.reset();
    inner->ui_services.reset();
  }());
  auto results = forward({{own_, std::nullopt}}, {first_}, ForwardMode::Individually, "bad");
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().kind(), CoreError::Kind::NotLoggedIn);
}

}  // namespace
}  // namespace matrix_core::client
