// Searching messages: the client-server API's POST /search over the rooms the caller is in, and
// the message search service beside the API, strict about the requests it takes.

#include "client.hpp"
#include "testkit/homeserver/search_service.hpp"

namespace testkit::hs_test {
namespace {

// A null filter is left out of the body altogether instead of being sent as null, so the default
// searches without any narrowing.
Value search_body(const std::string& term, Value filter = Value()) {
  Value room_events = Value::object({{"search_term", term}, {"order_by", "recent"}});
  if (!filter.is_null()) room_events.set("filter", std::move(filter));
  return Value::object({{"search_categories", Value::object({{"room_events", room_events}})}});
}

// Walks search_categories.room_events.results and takes result.event_id from each hit, keeping the
// server's order. Every step is dereferenced unchecked, so it may only be given a successful
// search answer.
std::vector<std::string> result_ids(const Reply& r) {
  std::vector<std::string> out;
  const Value* events = r.json.find("search_categories")->find("room_events");
  for (const Value& hit : *events->find("results")->as_array()) {
    out.push_back(*hit.find("result")->find("event_id")->as_string());
  }
  return out;
}

using Ids = std::vector<std::string>;

TEST_F(HomeserverTest, SearchFindsMessagesOfJoinedRoomsNewestFirstPageByPage) {
  std::string room = shared_room();
  std::string a = send_text(*alice, room, "Lunch at noon", "t1");
  send_text(*alice, room, "dinner", "t2");
  std::string b = send_text(*bob, room, "more lunch", "t3");
  // A room bob is not in stays out of his results.
  Reply other = alice->post(kC + "/createRoom", Value::empty_object());
  // This text matches the term as well, so a server that ignored membership would count three hits
  // below instead of two.
  send_text(*alice, other.str("room_id"), "lunch alone", "t4");

  // The term is in capitals while the messages say "Lunch" and "lunch": matching ignores case.
  Reply first = bob->post(kC + "/search", search_body("LUNCH", Value::object({{"limit", 1}})));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(result_ids(first), (Ids{b}));
  const Value* events = first.json.find("search_categories")->find("room_events");
  // The count covers all matches, not the page: two here, although the limit of 1 returned a
  // single hit.
  EXPECT_EQ(*events->find("count"), Value(std::uint64_t{2}));
  const std::string next = *events->find("next_batch")->as_string();
  // The token goes into the query string and the search itself is repeated in the body; without
  // the body there would be no term to search for.
  Reply second = bob->post(kC + "/search?next_batch=" + encode(next),
                           search_body("lunch", Value::object({{"limit", 1}})));
  EXPECT_EQ(result_ids(second), (Ids{a}));
  // The last page has no next_batch at all, which is how a client knows to stop.
  EXPECT_EQ(second.json.find("search_categories")->find("room_events")->find("next_batch"),
            nullptr);

  // The filter's rooms and senders narrow it.
  Reply mine =
      bob->post(kC + "/search",
                search_body("lunch", Value::object({{"senders", Value::array({bob_user.user_id})},
                                                    {"rooms", Value::array({room})}})));
  // Without the filter the same term finds both messages, so dropping alice's is the work of the
  // senders member.
  EXPECT_EQ(result_ids(mine), (Ids{b}));
}

TEST_F(HomeserverTest, SearchRefusesRequestsTheApiDoesNotDefine) {
  // In turn: no categories, no search term, a term that is not a string, a key to search in that
  // is not known, and an unknown order.
  for (const std::string& body :
       {std::string(R"({})"), std::string(R"({"search_categories":{"room_events":{}}})"),
        std::string(R"({"search_categories":{"room_events":{"search_term":1}}})"),
        std::string(
            R"({"search_categories":{"room_events":{"search_term":"x","keys":["content.foo"]}}})"),
        std::string(
            R"({"search_categories":{"room_events":{"search_term":"x","order_by":"new"}}})")}) {
    Reply r = bob->raw("POST", kC + "/search", body);
    EXPECT_EQ(r.status, 400) << body;
  }
  // The body is a valid search, so only the made-up token can be at fault.
  EXPECT_EQ(bob->post(kC + "/search?next_batch=zz", search_body("x")).errcode(), "M_INVALID_PARAM");
}

TEST_F(HomeserverTest, TheSearchServiceAnswersOnlyWhilePublishedAndOnlyMembers) {
  std::string room = shared_room();
  std::string a = send_text(*alice, room, "Lunch at noon", "t1");
  std::string b = send_text(*bob, room, "lunch again", "t2");
  const std::string path = "/api/v1/rooms/" + encode(room) + "/search";
  // With two matching messages, a limit of 1 forces a second page and so a cursor.
  Value query = Value::object({{"query", "lunch"}, {"limit", 1}, {"order", "recent"}});
  server->search_service().publish(false);
  EXPECT_EQ(bob->post(path, query).status, 404);

  server->search_service().publish();
  Reply first = bob->post(path, query);
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_EQ(first.json.find("results")->as_array()->size(), 1u);
  EXPECT_EQ(*(*first.json.find("results")->as_array())[0].find("eventId"), Value(b));
  // The cursor is set on a copy, because the unchanged query is the base of the cases below.
  Value next = query;
  next.set("cursor", *first.json.find("nextCursor"));
  Reply second = bob->post(path, next);
  EXPECT_EQ(*(*second.json.find("results")->as_array())[0].find("eventId"), Value(a));
  // Here the last page carries nextCursor as null, unlike the client-server search above, which
  // leaves its token out.
  EXPECT_TRUE(second.json.find("nextCursor")->is_null());

  struct Case {
    Value body;
    const char* errcode;
  };
  // Changes or adds one member on a copy of the good query, so that each case has a single thing
  // wrong with it.
  auto with = [&](const char* key, Value v) {
    Value body = query;
    body.set(key, std::move(v));
    return body;
  };
  // The limits 0 and 51 are both outside the accepted range. An unknown member is refused rather
  // than ignored, and a bad cursor has a code of its own.
  for (const Case& c :
       {Case{with("limit", 0), "invalid_request"}, Case{with("limit", 51), "invalid_request"},
        Case{with("order", "rank"), "invalid_request"},
        Case{with("extra", true), "invalid_request"}, Case{with("senders", "x"), "invalid_request"},
        Case{with("query", ""), "invalid_request"},
        Case{with("cursor", "nope"), "cursor_invalid"}}) {
    Reply r = bob->post(path, c.body);
    EXPECT_EQ(r.status, 400) << c.body.to_string();
    EXPECT_EQ(r.errcode(), c.errcode) << c.body.to_string();
  }
  // Alice makes this room without inviting bob, so the same query that worked above is now refused
  // for membership alone.
  Reply outsider = alice->post(kC + "/createRoom", Value::empty_object());
  EXPECT_EQ(
      bob->post("/api/v1/rooms/" + encode(outsider.str("room_id")) + "/search", query).errcode(),
      "forbidden");
  EXPECT_EQ(Client(server->port(), "").post(path, query).status, 401);
}

}  // namespace
}  // namespace testkit::hs_test
