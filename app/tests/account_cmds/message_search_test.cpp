// Searching a room's messages through the command: the homeserver's search service, unavailable
// when the homeserver does not carry one; results carry the sender's name, pages follow
// the cursor, the service's errors keep their meaning, encrypted rooms are never sent out, and a
// search whose answer is lost is asked again.

#include <algorithm>

#include "../support/log_capture.hpp"
#include "account_cmds_fixture.hpp"
#include "base/json/codec.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/search_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

class MessageSearchTest : public AccountCommandsTest {
 protected:
  // Bob's room with alice in it and four messages of bob's, oldest first.
  void shared_room(shell::FakeApp& app, Value create = Value::object({{"name", "Plans"}})) {
    room_ = bobs_room_with_alice(app, create);
    ASSERT_FALSE(room_.empty());
    for (const char* text : {"Lunch at noon", "dinner later", "lunch tomorrow?"}) {
      auto sent = hs_->send_text("@bob:localhost", room_, text);
      ASSERT_TRUE(sent) << sent.error();
      events_.push_back(*sent);
    }
    auto image = hs_->send_event(
        "@bob:localhost", room_, "m.room.message",
        Value::object(
            {{"msgtype", "m.image"},
             {"body", "plan.png"},
             {"url", "mxc://localhost/plan"},
             {"info", Value::object(
                          {{"mimetype", "image/png"}, {"size", 2048}, {"w", 640}, {"h", 480}})}}));
    ASSERT_TRUE(image) << image.error();
    events_.push_back(*image);
    ASSERT_TRUE(wait_room_synced(app, room_));
  }

  std::string search(Value request) const {
    if (!request.find("roomId")) request.set("roomId", room_);
    return Value::object({{"request", std::move(request)}}).to_string();
  }

  // The page's event ids and senders' names, in order.
  static std::vector<std::pair<std::string, std::string>> hits(const Value& page) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Value& r : *page.find("results")->as_array()) {
      const Value* name = r.find("senderDisplayName");
      out.emplace_back(*r.find("eventId")->as_string(),
                       name && name->as_string() ? *name->as_string() : "");
    }
    return out;
  }

  std::string room_;
  std::vector<std::string> events_;
};

TEST_F(MessageSearchTest, RequestsAreCheckedBeforeAnythingIsAsked) {
  with_app(
      [&](shell::FakeApp& app) {
        EXPECT_EQ(failure(call(app, "matrix_search_room_messages",
                               R"({"request":{"roomId":"!a:x","query":"   ","limit":5}})"))
                      .first,
                  "NotLoggedIn");
      },
      false);
  with_app([&](shell::FakeApp& app) {
    auto no_limit =
        call(app, "matrix_search_room_messages", R"({"request":{"roomId":"!a:x","query":"hi"}})");
    EXPECT_FALSE(no_limit.ok());
    EXPECT_NE(no_limit.json().find("missing field `limit`"), std::string::npos) << no_limit.json();
    struct Case {
      const char* request;
      const char* code;
      const char* text;
    };
    for (const Case& c : {
             Case{R"({"roomId":"!a:x","query":"   ","limit":5})", "InvalidArgument",
                  "search query is empty"},
             Case{R"({"roomId":"general","query":"hi","limit":5})", "InvalidArgument",
                  "invalid room id"},
             Case{R"({"roomId":"!a:x","query":"  ","msgtype":"m.image","limit":5})", "RoomNotFound",
                  "!a:x"},
         }) {
      auto answer = failure(call(app, "matrix_search_room_messages",
                                 std::string(R"({"request":)") + c.request + "}"));
      EXPECT_EQ(answer.first, c.code) << c.request;
      EXPECT_EQ(answer.second, c.text) << c.request;
    }
    EXPECT_TRUE(hs_->search_service().requests().empty());
  });
}

TEST_F(MessageSearchTest, TheSearchServicePagesNewestFirstWithTheSendersNames) {
  hs_->search_service().publish();
  with_app([&](shell::FakeApp& app) {
    shared_room(app);
    auto first = call(app, "matrix_search_room_messages",
                      search(Value::object({{"query", "  LUNCH "}, {"limit", 1}})));
    ASSERT_TRUE(first.ok()) << first.json();
    auto page = answer_value(first);
    EXPECT_EQ(hits(page), (std::vector<std::pair<std::string, std::string>>{{events_[2], "Bob"}}));
    EXPECT_EQ(*page.find("serverSearchUnavailable"), Value(false));
    EXPECT_EQ(*page.find("searchServiceUnavailable"), Value(false));
    const Value& hit = (*page.find("results")->as_array())[0];
    EXPECT_EQ(*hit.find("sender"), Value("@bob:localhost"));
    EXPECT_EQ(*hit.find("body"), Value("lunch tomorrow?"));
    EXPECT_TRUE(hit.find("media")->is_null());
    const Value* cursor = page.find("nextCursor");
    ASSERT_TRUE(cursor && cursor->as_string());

    auto second =
        call(app, "matrix_search_room_messages",
             search(Value::object({{"query", "lunch"}, {"limit", 1}, {"cursor", *cursor}})));
    ASSERT_TRUE(second.ok()) << second.json();
    auto last = answer_value(second);
    EXPECT_EQ(hits(last), (std::vector<std::pair<std::string, std::string>>{{events_[0], "Bob"}}));
    EXPECT_TRUE(last.find("nextCursor")->is_null());

    // The service got the trimmed query, the bounded page size and the filters as one-element
    // lists; an empty query is fine with a message type.
    auto images = call(app, "matrix_search_room_messages",
                       search(Value::object({{"query", " "},
                                             {"limit", 500},
                                             {"msgtype", "m.image"},
                                             {"sender", "@bob:localhost"},
                                             {"after", 0}})));
    ASSERT_TRUE(images.ok()) << images.json();
    auto found = answer_value(images);
    ASSERT_EQ(hits(found).size(), 1u);
    const Value& image = (*found.find("results")->as_array())[0];
    EXPECT_EQ(*image.find("mimetype"), Value("image/png"));
    EXPECT_EQ(*image.find("filename"), Value("plan.png"));
    EXPECT_EQ(
        image.find("media")->to_string(),
        R"({"durationMs":null,"height":480,"size":2048,"thumbnailUrl":null,"url":"mxc://localhost/plan","width":640})");
    auto asked = hs_->search_service().requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], *base::json::parse(R"({"query":"LUNCH","limit":1,"order":"recent"})"));
    EXPECT_EQ(asked[2], *base::json::parse(
                            R"({"query":"","limit":50,"order":"recent","msgtypes":["m.image"],
                                "senders":["@bob:localhost"],"after":0})"));
  });
}

TEST_F(MessageSearchTest, AHomeserverWithoutTheServiceAnswersThatSearchIsUnavailable) {
  hs_->search_service().publish(false);
  with_app([&](shell::FakeApp& app) {
    shared_room(app);
    for (Value request : {Value::object({{"query", "lunch"}, {"limit", 1}}),
                          Value::object({{"query", " "}, {"msgtype", "m.file"}, {"limit", 5}})}) {
      auto answer = failure(call(app, "matrix_search_room_messages", search(std::move(request))));
      EXPECT_EQ(answer.first, "MessageSearchUnavailable");
    }
    EXPECT_EQ(hs_->requests_to("POST", "/api/v1/rooms/.*/search").size(), 2u);
    EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/search").empty());
  });
}

// A search only reads: when the reused connection it went out on dies after the server read it,
// it is asked once more and the page comes. On a connection of its own, the same loss is the server
// failing and is told as such.
TEST_F(MessageSearchTest, ASearchWhoseAnswerIsLostIsAskedAgain) {
  struct Case {
    const char* name;
    bool service;
    const char* path;
    // The code a lost answer is told with when it cannot go again.
    const char* lost_code;
  };
  const Case cases[] = {
      {"the search service", true, "/api/v1/rooms/.*/search", "MessageSearchUnavailable"},
  };
  with_app([&](shell::FakeApp& app) {
    shared_room(app);
    const auto ask = [&] {
      return call(app, "matrix_search_room_messages",
                  search(Value::object({{"query", "lunch"}, {"limit", 5}})));
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      hs_->search_service().publish(c.service);
      bool reused_seen = false;
      // Which connection the lost search goes on is the connection pool's choice: the sync's
      // long poll may hold the one the last search used. It is tried until it went on one that
      // had carried a request before.
      for (int attempt = 0; attempt < 10 && !reused_seen; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        auto warm = ask();
        ASSERT_TRUE(warm.ok()) << warm.json();
        const std::size_t earlier = hs_->requests().size();
        const std::size_t before = hs_->requests_to("POST", c.path).size();
        hs_->fail("POST", c.path, testkit::Fault::drop_answer());
        auto answer = ask();
        auto searches = hs_->requests_to("POST", c.path);
        ASSERT_GT(searches.size(), before);
        const auto& lost = searches[before];
        // Whether the server had read a request on the lost search's connection before it.
        auto all = hs_->requests();
        bool reused = false;
        for (std::size_t i = 0; i < all.size(); ++i) {
          if (all[i].remote_port != lost.remote_port) continue;
          if (i >= earlier && all[i].method == "POST" && all[i].path == lost.path) break;
          reused = true;
        }
        if (!reused) {
          // Nothing tells a server that fails from one that closed a connection it kept idle.
          ASSERT_FALSE(answer.ok()) << answer.json();
          EXPECT_EQ(failure(std::move(answer)).first, c.lost_code);
          EXPECT_EQ(searches.size(), before + 1);
          continue;
        }
        reused_seen = true;
        ASSERT_TRUE(answer.ok()) << answer.json();
        EXPECT_EQ(hits(answer_value(answer)),
                  (std::vector<std::pair<std::string, std::string>>{{events_[2], "Bob"},
                                                                    {events_[0], "Bob"}}));
        EXPECT_EQ(searches.size(), before + 2);
      }
      EXPECT_TRUE(reused_seen) << "no lost search went on a reused connection in 10 attempts";
    }
  });
}

TEST_F(MessageSearchTest, TheServicesErrorsKeepTheirMeaning) {
  hs_->search_service().publish();
  app::testing::LogCapture logs;
  ASSERT_TRUE(logs.installed());
  with_app([&](shell::FakeApp& app) {
    shared_room(app);
    const std::string path = "/api/v1/rooms/.*/search";
    struct Case {
      int status;
      const char* errcode;
      const char* code;
    };
    for (const Case& c : {Case{500, "forbidden", "MessageSearchForbidden"},
                          Case{403, "M_OTHER", "MessageSearchForbidden"},
                          Case{400, "cursor_invalid", "MessageSearchCursorInvalid"},
                          Case{503, "rate_limited", "MessageSearchRateLimited"},
                          Case{422, "", "MessageSearchInvalidRequest"},
                          Case{502, "", "MessageSearchUnavailable"}, Case{418, "", "Matrix"}}) {
      hs_->fail_with_error("POST", path, c.status, c.errcode, "refused");
      auto answer = failure(call(app, "matrix_search_room_messages",
                                 search(Value::object({{"query", "lunch"}, {"limit", 5}}))));
      EXPECT_EQ(answer.first, c.code) << c.status << " " << c.errcode;
      if (c.status == 418) {
        EXPECT_TRUE(answer.second.starts_with(
            "message search service: the server returned an error: [418] "))
            << answer.second;
      }
      // The status is logged as a number.
      EXPECT_TRUE(logs.has({"WARN", "message search service returned an error",
                            " status=" + std::to_string(c.status) + " "}))
          << c.status;
    }
    // A body with a member that is not text has no errcode at all: the status decides.
    hs_->fail("POST", path, testkit::Fault::respond(418, R"({"errcode":"forbidden","error":5})"));
    EXPECT_EQ(failure(call(app, "matrix_search_room_messages",
                           search(Value::object({{"query", "lunch"}, {"limit", 5}}))))
                  .first,
              "Matrix");
    // A cursor the service never handed out.
    auto stale =
        failure(call(app, "matrix_search_room_messages",
                     search(Value::object({{"query", "lunch"}, {"limit", 5}, {"cursor", "x"}}))));
    EXPECT_EQ(stale.first, "MessageSearchCursorInvalid");
    auto unknown =
        failure(call(app, "matrix_search_room_messages",
                     search(Value::object(
                         {{"roomId", "!nowhere:localhost"}, {"query", "lunch"}, {"limit", 5}}))));
    EXPECT_EQ(unknown.first, "RoomNotFound");
  });
}

// An answer whose head came but whose body broke off is a failure to read the answer, not an
// unavailable service: the search tells it with the reading's cause and logs no send failure.
TEST_F(MessageSearchTest, AnAnswerCutOffWhileItsBodyIsReadIsAReadFailure) {
  hs_->search_service().publish();
  app::testing::LogCapture logs;
  ASSERT_TRUE(logs.installed());
  with_app([&](shell::FakeApp& app) {
    shared_room(app);
    hs_->fail("POST", "/api/v1/rooms/.*/search",
              testkit::Fault::truncated(R"({"results":[)", 4096));
    auto answer = failure(call(app, "matrix_search_room_messages",
                               search(Value::object({{"query", "lunch"}, {"limit", 5}}))));
    EXPECT_EQ(answer.first, "Matrix");
    EXPECT_TRUE(answer.second.starts_with("read authenticated response: ")) << answer.second;
    EXPECT_FALSE(logs.has({"WARN", "message search service request failed"}));
  });
}

TEST_F(MessageSearchTest, AnUnauthorizedAnswerIsAskedOnceMoreAfterTheSessionIsChecked) {
  hs_->search_service().publish();
  with_app([&](shell::FakeApp& app) {
    shared_room(app);
    const std::string path = "/api/v1/rooms/.*/search";
    const auto ask = [&] {
      return call(app, "matrix_search_room_messages",
                  search(Value::object({{"query", "lunch"}, {"limit", 5}})));
    };
    // The service refuses the token in words of its own: the homeserver still takes it.
    hs_->clear_requests();
    hs_->fail_with_error("POST", path, 401, "unauthorized", "token not accepted");
    auto answer = ask();
    ASSERT_TRUE(answer.ok()) << answer.json();
    EXPECT_FALSE(hits(answer_value(answer)).empty()) << answer.json();
    EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/account/whoami").size(), 1u);
    EXPECT_EQ(hs_->requests_to("POST", path).size(), 2u);

    // Refused twice: the second answer stands.
    hs_->clear_requests();
    hs_->fail_with_error("POST", path, 401, "unauthorized", "token not accepted", 2);
    EXPECT_FALSE(ask().ok());
    EXPECT_EQ(hs_->requests_to("POST", path).size(), 2u);
  });
}

TEST_F(MessageSearchTest, AnEncryptedRoomIsNeverSentToTheServer) {
  hs_->search_service().publish();
  with_app([&](shell::FakeApp& app) {
    shared_room(
        app, Value::object(
                 {{"name", "Secret"},
                  {"initial_state",
                   base::json::Array{Value::object(
                       {{"type", "m.room.encryption"},
                        {"state_key", ""},
                        {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})}})}}}));
    hs_->clear_requests();
    auto answer = call(app, "matrix_search_room_messages",
                       search(Value::object({{"query", "lunch"}, {"limit", 5}})));
    ASSERT_TRUE(answer.ok()) << answer.json();
    EXPECT_EQ(
        answer.json(),
        R"({"results":[],"nextCursor":null,"serverSearchUnavailable":true,"searchServiceUnavailable":false})");
    EXPECT_TRUE(hs_->search_service().requests().empty());
    EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/search").empty());
  });
}

// A room alice is only invited to has no synced state: whether it is encrypted is asked of the
// homeserver first, and a failed question fails the search. Invitations are not accepted on
// their own here, so the room stays one she is only invited to.
TEST_F(MessageSearchTest, AnInvitedRoomsEncryptionIsAskedOfTheHomeserver) {
  hs_->search_service().publish();
  with_app([&](shell::FakeApp& app) {
    auto off = call(app, "matrix_set_auto_accept_contact_invites", R"({"enabled":false})");
    ASSERT_TRUE(off.ok()) << off.json();
    auto room = hs_->create_room("@bob:localhost", Value::object({{"name", "Invite"}}));
    ASSERT_TRUE(room) << room.error();
    ASSERT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
    ASSERT_TRUE(wait_room_synced(app, *room));
    room_ = *room;
    const std::string state = "/_matrix/client/v3/rooms/.*/state/m.room.encryption.*";
    hs_->clear_requests();
    hs_->fail_with_error("GET", state, 403, "M_FORBIDDEN", "not a member", 100);
    auto failed = call(app, "matrix_search_room_messages",
                       search(Value::object({{"query", "lunch"}, {"limit", 5}})));
    EXPECT_EQ(failure(failed).first, "Matrix") << failed.json();
    EXPECT_FALSE(hs_->requests_to("GET", state).empty());
    EXPECT_TRUE(hs_->search_service().requests().empty());

    // No encryption state: the room is searched (and the service, which searches only the rooms
    // the caller is in, refuses it).
    hs_->clear_faults();
    hs_->clear_requests();
    hs_->fail_with_error("GET", state, 404, "M_NOT_FOUND", "no state", 100);
    auto searched = call(app, "matrix_search_room_messages",
                         search(Value::object({{"query", "lunch"}, {"limit", 5}})));
    EXPECT_FALSE(hs_->requests_to("GET", state).empty());
    EXPECT_EQ(hs_->requests_to("POST", "/api/v1/rooms/.*/search").size(), 1u) << searched.json();
    EXPECT_EQ(failure(searched).first, "MessageSearchForbidden") << searched.json();
    hs_->clear_faults();
  });
}

}  // namespace
}  // namespace app::testing
