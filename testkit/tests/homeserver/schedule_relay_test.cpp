// The schedule service's relay projections: what a member is answered for the events asked
// about, and the bodies it refuses.

#include "client.hpp"
#include "testkit/homeserver/schedule_service.hpp"

namespace testkit::hs_test {
namespace {

// Each test gets a fresh server whose configuration names one provider, a room from shared_room
// and the projections path for that room.
class ScheduleRelayRouteTest : public HomeserverTest {
 protected:
  void SetUp() override {
    HomeserverOptions options;
    options.app_config = R"({"workspaces":{"bridge_provider":{"id":"bridge-x","name":"Bridge X"}}})";
    start(std::move(options));
    room = shared_room();
    path = "/bridge-x/schedule/api/v2/room/" + encode(room) + "/schedule-relay-projections";
  }
  // The stored projection and the expected item are both built here, so the test can compare whole
  // documents instead of picking out members.
  Value projection(const std::string& event_id) {
    return Value::object({{"eventId", event_id}, {"verificationStatus", "verified"}});
  }
  Value asked(std::vector<std::string> ids) {
    Value list = Value::array({});
    for (auto& id : ids) list.push_back(Value(id));
    return Value::object({{"eventIds", std::move(list)}});
  }
  std::string room;
  std::string path;
};

TEST_F(ScheduleRelayRouteTest, AnswersTheKnownEventsOnceEachInTheOrderAsked) {
  server->schedule_service().put_relay_projection(room, projection("$a"));
  server->schedule_service().put_relay_projection(room, projection("$b"));
  // Nothing was put for "$unknown", so it is passed over without an error, and the second "$b"
  // adds nothing. Four ids asked give two items, $b before $a although $a was put first.
  Reply r = alice->post(path, asked({"$b", "$unknown", "$a", "$b"}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json, Value::object({{"items", Value::array({projection("$b"), projection("$a")})}}));
}

TEST_F(ScheduleRelayRouteTest, RefusesBodiesARealServiceRefuses) {
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  // The test above shows that repeated ids are accepted, so this body can only be refused for its
  // 101 entries, not for its distinct ids.
  std::string hundred_and_one = asked(std::vector<std::string>(101, "$a")).to_string();
  const Case cases[] = {
      {"empty list", R"({"eventIds":[]})", 400},
      {"a number among the ids", R"({"eventIds":["$a",1]})", 400},
      {"an extra member", R"({"eventIds":["$a"],"limit":1})", 400},
      {"not an object", R"(["$a"])", 400},
      {"not JSON", "eventIds", 400},
      {"101 ids", hundred_and_one, 400},
  };
  for (const Case& c : cases) {
    Reply r = alice->raw("POST", path, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.json.find("error") ? r.json.find("error")->find("code")->to_string() : "",
              R"("invalid_body")")
        << c.name;
  }
  // The body is a good one here, so the 415 is due to the content type alone.
  EXPECT_EQ(alice->send("POST", path, asked({"$a"}).to_string(), "text/plain").status, 415);
  Client stranger(server->port(), "not-a-token");
  EXPECT_EQ(stranger.post(path, asked({"$a"})).status, 401);
}

}  // namespace
}  // namespace testkit::hs_test
