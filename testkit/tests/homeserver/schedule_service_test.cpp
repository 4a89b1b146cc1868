// The schedule service beside the homeserver refuses what a real one refuses: requests without
// a provider in the configuration, unknown tokens, callers outside the room, bad queries,
// cursors and bodies; and it confirms a proposal only once, against its digest.
#include "testkit/homeserver/schedule_service.hpp"

#include "client.hpp"

namespace testkit::hs_test {
namespace {

// The base path stops before the API version, so that each test can choose v1 or v2 per request;
// the provider segment has to match the id in the configuration.
class ScheduleServiceTest : public HomeserverTest {
 protected:
  void SetUp() override {
    HomeserverOptions options;
    options.app_config = R"({"workspaces":{"bridge_providers":[{"id":"prov","name":"Provider"}]}})";
    start(std::move(options));
    room = shared_room();
    base = "/prov/schedule/api/";
  }
  // The rest is appended unencoded and may therefore carry a query: in_room("v1",
  // "schedules?limit=2") gives /prov/schedule/api/v1/room/, the encoded room id, then
  // /schedules?limit=2.
  std::string in_room(std::string version, std::string rest) {
    return base + version + "/room/" + encode(room) + "/" + rest;
  }
  // Errors come in two shapes. The schedule service's own answer is {"error":{"code":...}}; when
  // no such string is found, the homeserver's errcode is taken, as for a provider that is not
  // configured.
  static std::string code(const Reply& r) {
    const Value* e = r.json.find("error");
    const Value* c = e ? e->find("code") : nullptr;
    return c && c->is_string() ? c->as_string()->str() : r.errcode();
  }
  std::string room;
  std::string base;
};

TEST_F(ScheduleServiceTest, RefusalsAsARealServiceMakesThem) {
  // Three schedules, so that a page of two leaves exactly one for the page after it.
  for (int i = 0; i < 3; ++i) {
    server->schedule_service().put_schedule(
        room,
        Value::object({{"id", "s" + std::to_string(i)}, {"revision", 1}, {"status", "active"}}));
  }
  struct Case {
    std::string path;
    int status;
    // An empty code marks a case that succeeds; the loop then checks the status only.
    std::string code;
  };
  // The limit's range depends on the route: 256 is refused for the schedules, while the calendar
  // takes 65535. A cursor given twice is a bad query, not a bad cursor. An unknown id under v1
  // gets schedule_not_found, but s1, which exists, is a plain not_found under v2 because that
  // route is not there. An unconfigured provider is answered by the homeserver itself, hence
  // M_UNRECOGNIZED.
  const Case cases[] = {
      {in_room("v1", "schedules?limit=2"), 200, ""},
      {in_room("v1", "schedules?limit=256"), 400, "invalid_query"},
      {in_room("v1", "schedules?limit=02"), 400, "invalid_query"},
      {in_room("v1", "schedules?limit=-1"), 400, "invalid_query"},
      {in_room("v1", "schedules?cursor=o9"), 400, "invalid_cursor"},
      {in_room("v1", "schedules?cursor=x"), 400, "invalid_cursor"},
      {in_room("v1", "schedules?cursor=o1&cursor=o2"), 400, "invalid_query"},
      {in_room("v1", "schedules?sort=id"), 400, "invalid_query"},
      {in_room("v1", "schedule-calendar?from=a"), 400, "invalid_query"},
      {in_room("v1", "schedule-calendar?from=a&to=b&limit=65535"), 200, ""},
      {in_room("v1", "schedules/nope"), 404, "schedule_not_found"},
      {in_room("v2", "schedules/s1"), 404, "not_found"},
      {in_room("v1", "schedules/s1:stop"), 404, "not_found"},
      {"/other/schedule/api/v1/room/" + encode(room) + "/schedules", 404, "M_UNRECOGNIZED"},
      {base + "v1/room/" + encode("!nowhere:localhost") + "/schedules", 403, "not_room_member"},
  };
  for (const auto& c : cases) {
    Reply r = alice->get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
    if (!c.code.empty()) {
      EXPECT_EQ(code(r), c.code) << c.path;
    }
  }
  Client stranger(server->port(), "not-a-token");
  Reply unknown = stranger.get(in_room("v1", "schedules"));
  EXPECT_EQ(unknown.status, 401);
  // An unknown token is reported in the homeserver's error shape, so errcode is read directly
  // instead of through code.
  EXPECT_EQ(unknown.errcode(), "M_UNKNOWN_TOKEN");

  // Pages follow their cursors to the end.
  Reply first = alice->get(in_room("v1", "schedules?limit=2"));
  EXPECT_EQ(first.json.find("items")->as_array()->size(), 2u);
  std::string next = *first.json.find("page")->find("nextCursor")->as_string();
  // This request gives no limit: the cursor alone says where to go on, and of the three schedules
  // one is left.
  Reply last = alice->get(in_room("v1", "schedules?cursor=" + next));
  EXPECT_EQ(last.json.find("items")->as_array()->size(), 1u);
  EXPECT_FALSE(*last.json.find("page")->find("hasMore")->as_bool());
}

TEST_F(ScheduleServiceTest, BodiesAndDigestsAreChecked) {
  // Alice is allowed to confirm before any request is made, so the refusals below come from the
  // body or the proposal and not from a missing capability.
  server->schedule_service().set_capabilities(room, Value::object({{"canConfirm", true}}));
  server->schedule_service().put_proposal(
      room, Value::object({{"id", "p1"},
                           {"proposalDigest", "d1"},
                           {"status", "pending"},
                           {"createdBy", "@alice:localhost"},
                           {"operation", "create"},
                           {"snapshot", Value::object({{"message", "hi"}})}}));
  const std::string confirm = in_room("v2", "schedule-proposals/p1/confirm");
  struct Case {
    std::string body;
    int status;
    std::string code;
  };
  // The order matters, since every row acts on the same proposal. The refused bodies and the wrong
  // digest "d0" must leave it pending, or the first "d1" could not succeed. The last row repeats
  // that very body and gets 409, because the proposal has been used by then.
  const Case cases[] = {
      {"", 400, "invalid_body"},
      {"[]", 400, "invalid_body"},
      {R"({"expectedProposalDigest":1})", 400, "invalid_body"},
      {R"({"expectedProposalDigest":"d1","extra":1})", 400, "invalid_body"},
      {R"({"expectedProposalDigest":"d0"})", 409, "proposal_superseded"},
      {R"({"expectedProposalDigest":"d1"})", 200, ""},
      {R"({"expectedProposalDigest":"d1"})", 409, "proposal_already_activated"},
  };
  for (const auto& c : cases) {
    Reply r = alice->raw("POST", confirm, c.body);
    EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
    if (!c.code.empty()) {
      EXPECT_EQ(code(r), c.code) << c.body;
    }
  }
  // The proposal is read from the service object, not over HTTP, to learn which schedule the
  // confirmation made.
  auto activated = server->schedule_service().proposal(room, "p1");
  ASSERT_TRUE(activated);
  std::string schedule_id = *activated->find("resultScheduleId")->as_string();
  Reply schedule = alice->get(in_room("v1", "schedules/" + schedule_id));
  EXPECT_EQ(schedule.status, 200);
  // The message was only ever given in the proposal's snapshot, so finding it here shows that the
  // schedule was made from the snapshot.
  EXPECT_EQ(schedule.str("message"), "hi");
  // The proposal is already activated, and as JSON this same body got 409 above. The 415 shows
  // that the content type is judged before the proposal's state.
  EXPECT_EQ(alice->send("POST", confirm, R"({"expectedProposalDigest":"d1"})", "text/plain").status,
            415);
}

// The proposal list holds the pending proposals only, and a confirmed proposal's new schedule
// takes an identifier of its own, leaving the schedules put before it as they were.
TEST_F(ScheduleServiceTest, ConfirmingLeavesThePendingListAndEveryOtherSchedule) {
  auto& service = server->schedule_service();
  service.set_capabilities(room, Value::object({{"canRead", true}, {"canConfirm", true}}));
  // This schedule is put with an identifier of the test's choosing, and the confirmation below
  // must neither reuse nor overwrite it.
  service.put_schedule(room, Value::object({{"id", "sch-1"},
                                            {"revision", 1},
                                            {"status", "active"},
                                            {"message", "kept"}}));
  int n = 0;
  // The counter names them p1, p2 and p3 in this order; p2 is the dismissed one that the list has
  // to leave out.
  for (const char* status : {"pending", "dismissed", "pending"}) {
    service.put_proposal(room, Value::object({{"id", "p" + std::to_string(++n)},
                                              {"proposalDigest", "d"},
                                              {"status", status},
                                              {"createdBy", "@alice:localhost"},
                                              {"operation", "create"},
                                              {"snapshot", Value::object({{"message", "new"}})}}));
  }
  // Fetches a v2 list and reduces it to its ids as JSON text, so the expected values keep their
  // quotes.
  const auto ids = [&](const std::string& path) {
    Reply page = alice->get(in_room("v2", path));
    std::vector<std::string> out;
    const Value* items = page.json.find("items");
    // A reply without items becomes a one-element list holding the body, so that a failed
    // comparison prints what the server said.
    if (!items || !items->as_array()) return std::vector<std::string>{page.body};
    for (const Value& item : *items->as_array()) out.push_back(item.find("id")->to_string());
    return out;
  };
  EXPECT_EQ(ids("schedule-proposals"), (std::vector<std::string>{R"("p1")", R"("p3")"}));
  // The dismissed proposal is not pending, so it never shows up on a page; a limit of 1 gives the
  // first in the order they were put.
  EXPECT_EQ(ids("schedule-proposals?limit=1"), (std::vector<std::string>{R"("p1")"}));
  // All three proposals carry the digest "d", so only the id in the path decides which one is
  // confirmed.
  Reply confirmed = alice->raw("POST", in_room("v2", "schedule-proposals/p1/confirm"),
                               R"({"expectedProposalDigest":"d"})");
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  // The confirmation answers with the new schedule, so its id is the schedule's and not "p1"; the
  // last line of the test looks it up by that id.
  EXPECT_NE(confirmed.str("id"), "sch-1");
  EXPECT_EQ(ids("schedule-proposals"), (std::vector<std::string>{R"("p3")"}));
  auto kept = service.schedule(room, "sch-1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept->find("message")->as_string(), "kept");
  Reply schedules = alice->get(in_room("v1", "schedules"));
  const Value* items = schedules.json.find("items");
  ASSERT_TRUE(items && items->as_array()) << schedules.body;
  // Comparing the whole list checks three things at once: the old schedule comes first and
  // unchanged, the new one follows, and there is no third.
  EXPECT_EQ(*items->as_array(), (std::vector<Value>{*kept, *service.schedule(room, confirmed.str("id"))}));
}

}  // namespace
}  // namespace testkit::hs_test
