/*
 * Checks over HTTP how a homeserver ticket is turned into a bearer session of the minutes service
 * and how a recording's lease passes between clients. The homeserver's ticket route calls back
 * into the service, so the service can later redeem what the homeserver handed out. A test posts
 * that ticket to the session route, takes the access token from the answer and uses it on the
 * other native routes. Expiry is reached by moving the service's clock with advance(), not by
 * sleeping.
 */
#include "testkit/minutes_service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json/value.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace testkit {
namespace {

using base::json::Value;

// 32 lower-case hex digits, the form the ticket route takes: the first test sees the same length
// in upper case, and a 4-digit value, refused with 400.
constexpr const char* kState = "0123456789abcdef0123456789abcdef";

// Joined by hand because the exchange is strict about the text itself: the same members in another
// order, or with a space after a colon, are answered 400. Nothing is escaped, so an argument
// holding a quote or a backslash would break the JSON.
std::string exchange_body(std::string_view ticket, std::string_view state = kState,
                          std::string_view workspace = "ws-1", std::string_view platform = "wexel") {
  return "{\"ticket\":\"" + std::string(ticket) + "\",\"client_state\":\"" + std::string(state) +
         "\",\"workspace_id\":\"" + std::string(workspace) + "\",\"workspace_platform\":\"" +
         std::string(platform) + "\"}";
}

class MinutesServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service has to exist before the homeserver takes requests, because the ticket callback
    // below goes through service_.
    service_ = MinutesService::start().value();
    HomeserverOptions options;
    // The user and the raw request body are handed on as they came; the second half of the
    // returned pair is the JSON answer.
    options.minutes_ticket = [this](std::string_view user, std::string_view body) {
      return service_->issue_ticket(user, body);
    };
    homeserver_ = Homeserver::start(std::move(options)).value();
    alice_ = homeserver_->register_user("alice", "secret").value();
  }

  // A ticket the homeserver issued to Alice for `state`.
  std::string ticket(std::string_view state = kState) {
    auto url = homeserver_->base_url();
    httplib::Client client(url);
    auto res = client.Post("/orvanet/v1/minutes/ticket",
                           {{"Authorization", "Bearer " + alice_.access_token}},
                           "{\"client_state\":\"" + std::string(state) + "\"}", "application/json");
    // EXPECT and not ASSERT, since a fatal assertion can only return from a void function. The
    // explicit return below keeps a missing answer from being dereferenced.
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    if (!res) return {};
    return *base::json::parse(res->body)->find("ticket")->as_string();
  }

  // Sends no Authorization header by default, as the ticket is the credential here; headers and
  // type are parameters so that a test can get them wrong.
  httplib::Result post(const std::string& body, httplib::Headers headers = {},
                       const char* type = "application/json") {
    httplib::Client client("127.0.0.1", service_->server().port());
    return client.Post("/native/v1/session", headers, body, type);
  }

  // Takes the whole header value, scheme included, so that a test can also send a token without
  // "Bearer ".
  httplib::Result get(const std::string& authorization) {
    httplib::Client client("127.0.0.1", service_->server().port());
    return client.Get("/native/v1/session", {{"Authorization", authorization}});
  }

  // Declared before homeserver_, so it is destroyed after it: the homeserver's callback uses the
  // service for as long as the homeserver runs.
  std::unique_ptr<MinutesService> service_;
  std::unique_ptr<Homeserver> homeserver_;
  HomeserverUser alice_;
};

TEST_F(MinutesServiceTest, TheHomeserverIssuesTicketsOnlyToAnAuthenticatedCallerWithAClientState) {
  httplib::Client client(homeserver_->base_url());
  // The body is a valid one, which leaves the missing token as the reason for the 401.
  auto anonymous = client.Post("/orvanet/v1/minutes/ticket",
                               std::string("{\"client_state\":\"") + kState + "\"}",
                               "application/json");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  // In turn: no client_state, upper-case digits, too few digits, an array in place of an object,
  // and a valid state beside an unknown member.
  for (const char* body : {"{}", "{\"client_state\":\"ABCDEF0123456789ABCDEF0123456789\"}",
                           "{\"client_state\":\"0123\"}", "[]",
                           "{\"client_state\":\"0123456789abcdef0123456789abcdef\",\"x\":1}"}) {
    SCOPED_TRACE(body);
    auto res = client.Post("/orvanet/v1/minutes/ticket",
                           {{"Authorization", "Bearer " + alice_.access_token}}, body,
                           "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  // One anonymous and five malformed requests came before this; a refused request must not count
  // as an issued ticket.
  EXPECT_EQ(service_->tickets_issued(), 0u);
  // Asks the service directly, without the homeserver, to read the ticket's lifetime of 60
  // seconds.
  auto issued = base::json::parse(service_->issue_ticket("@alice:localhost",
                                                         std::string("{\"client_state\":\"") +
                                                             kState + "\"}").second);
  ASSERT_TRUE(issued);
  EXPECT_EQ(*issued->find("expires_in")->as_u64(), 60u);
}

TEST_F(MinutesServiceTest, ATicketBuysOneSessionThatVerifies) {
  auto res = post(exchange_body(ticket()));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  auto answer = base::json::parse(res->body).value();
  EXPECT_EQ(*answer.find("code")->as_string(), "SUCCESS");
  const Value& data = *answer.find("data");
  EXPECT_EQ(*data.find("tokenType")->as_string(), "Bearer");
  EXPECT_EQ(*data.find("expiresIn")->as_u64(), 3600u);
  const Value& identity = *data.find("identity");
  // The exchange body names no user, so the user id has to come from the ticket, while the
  // workspace and platform below are those of the body.
  EXPECT_EQ(*identity.find("matrixUserId")->as_string(), alice_.user_id);
  EXPECT_EQ(*identity.find("workspaceId")->as_string(), "ws-1");
  EXPECT_EQ(*identity.find("workspacePlatform")->as_string(), "wexel");
  std::string token = *data.find("accessToken")->as_string();

  auto verified = get("Bearer " + token);
  ASSERT_TRUE(verified);
  ASSERT_EQ(verified->status, 200);
  // Compared as serialised text, so a member missing from or added to either identity fails too.
  EXPECT_EQ(base::json::parse(verified->body)->find("data")->find("identity")->to_string(),
            identity.to_string());
  service_->revoke_sessions();
  EXPECT_EQ(get("Bearer " + token)->status, 401);
  EXPECT_EQ(get(token)->status, 401);
}

TEST_F(MinutesServiceTest, TicketsAreOneTimeShortLivedAndBoundToTheirClientState) {
  std::string once = ticket();
  EXPECT_EQ(post(exchange_body(once))->status, 200);
  EXPECT_EQ(post(exchange_body(once))->status, 401);  // spent

  std::string other = ticket();
  // This state is well formed but not the one the ticket was issued for, hence 401 and not the 400
  // of a malformed request.
  EXPECT_EQ(post(exchange_body(other, "ffffffffffffffffffffffffffffffff"))->status, 401);
  EXPECT_EQ(post(exchange_body(other))->status, 401);  // a refused exchange spends it too

  std::string late = ticket();
  // Exactly the ticket's lifetime: at 60 seconds it is already expired, not only after them.
  service_->advance(std::chrono::seconds(60));
  EXPECT_EQ(post(exchange_body(late))->status, 401);
  EXPECT_EQ(post(exchange_body("mnt_unknown"))->status, 401);
}

TEST_F(MinutesServiceTest, TheExchangeAcceptsOnlyWhatTheClientSends) {
  struct Case {
    std::string body;
    httplib::Headers headers;
    const char* type;
  };
  // An empty body stands for a valid one with a fresh ticket, so that just the header or the
  // content type is wrong. "WEXEL" selects a valid body whose platform is spelled "Wexel". The
  // other two are written out, one with its members reordered and one with a space after a colon,
  // and have "T" where the ticket goes.
  std::vector<Case> cases = {
      {"", {{"Authorization", "Bearer x"}}, "application/json"},
      {"", {}, "text/plain"},
      {"{\"client_state\":\"" + std::string(kState) + "\",\"ticket\":\"T\",\"workspace_id\":"
       "\"ws-1\",\"workspace_platform\":\"wexel\"}", {}, "application/json"},
      {"{\"ticket\": \"T\",\"client_state\":\"" + std::string(kState) +
       "\",\"workspace_id\":\"ws-1\",\"workspace_platform\":\"wexel\"}", {}, "application/json"},
      {"WEXEL", {}, "application/json"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case gets its own unspent ticket, so a refusal cannot come from an earlier case having
    // used it.
    std::string t = ticket();
    std::string body = c.body.empty() ? exchange_body(t) : c.body;
    if (c.body == "WEXEL") body = exchange_body(t, kState, "ws-1", "Wexel");
    // Replaces three characters, the T and its two quotes, and so puts the quotes back around the
    // real ticket. Bodies made by exchange_body() already hold theirs.
    auto pos = body.find("\"T\"");
    if (pos != std::string::npos) body.replace(pos, 3, "\"" + t + "\"");
    auto res = post(body, c.headers, c.type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
  }
  // A second lower-case platform is accepted, so the refusal of "Wexel" is about its spelling.
  EXPECT_EQ(post(exchange_body(ticket(), kState, "ws-1", "tovra"))->status, 200);
}

TEST_F(MinutesServiceTest, TweaksBendOnlyTheNextAnswer) {
  using T = MinutesService::SessionTweak;
  // Returns the whole envelope, not only its data. Fetching the ticket after the tweak is set does
  // not use the tweak up; the exchange does. Pointers found in the returned temporary last until
  // the end of the statement, which is why the last answer is kept in a variable.
  auto data_of = [this](T tweak) {
    service_->set_next_session_tweak(tweak);
    auto res = post(exchange_body(ticket()));
    EXPECT_EQ(res->status, 200);
    return base::json::parse(res->body).value();
  };
  // The malformed envelope has a number where "SUCCESS" would be.
  EXPECT_TRUE(data_of(T::MalformedEnvelope).find("code")->as_u64());
  EXPECT_EQ(*data_of(T::LowerCaseTokenType).find("data")->find("tokenType")->as_string(), "bearer");
  EXPECT_EQ(*data_of(T::WrongWorkspace).find("data")->find("identity")->find("workspaceId")->as_string(),
            "ws-1-other");
  EXPECT_EQ(*data_of(T::ZeroExpiry).find("data")->find("expiresIn")->as_u64(), 0u);
  EXPECT_EQ(data_of(T::NoFeatureFlags).find("data")->find("featureFlags"), nullptr);
  auto plain = data_of(T::None);
  EXPECT_EQ(*plain.find("code")->as_string(), "SUCCESS");
  EXPECT_EQ(*plain.find("data")->find("tokenType")->as_string(), "Bearer");
  EXPECT_NE(plain.find("data")->find("featureFlags"), nullptr);
}

// A recording's lease: its client holds it while its heartbeats come, another client may take it
// over at any time, and once the holder is gone (its lease expired) the note is offered to be
// resumed as well; the row of a recording offers what the lease allows.
TEST_F(MinutesServiceTest, ARecordingsLeaseIsTakenOverAnyTimeAndOfferedForResumingOnceItsHolderIsGone) {
  auto session = post(exchange_body(ticket()));
  ASSERT_TRUE(session && session->status == 200);
  const httplib::Headers bearer{
      {"Authorization",
       "Bearer " + std::string(*base::json::parse(session->body)->find("data")->find("accessToken")->as_string())}};
  httplib::Client client("127.0.0.1", service_->server().port());
  const std::string meeting = "6b1f3c2a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
  auto made = client.Post("/native/v1/meetings", bearer,
                          R"({"command_id":"0b1f3c2a-4d5e-4f60-8a7b-9c0d1e2f3a4b","meeting_id":")" + meeting +
                              R"(","client_session_id":"1b1f3c2a-4d5e-4f60-8a7b-9c0d1e2f3a4b","title":null})",
                          "application/json");
  ASSERT_TRUE(made && made->status == 200) << (made ? made->body : "");
  // The client_session_id of the request becomes the lease's holder, at epoch 1. The comma after
  // the 1 keeps an epoch such as 10 from matching.
  EXPECT_NE(made->body.find(R"("recordingLease":{"clientInstanceId":"1b1f3c2a-4d5e-4f60-8a7b-9c0d1e2f3a4b","sessionEpoch":1,)"),
            std::string::npos)
      << made->body;
  // The row's offer and its lease's holder and epoch.
  auto row = [&] {
    auto listed = client.Get("/native/v1/meetings?limit=20", bearer);
    const Value page = base::json::parse(listed->body).value();
    // The first row is the one meeting made here. It is flattened to text such as ["takeover"]
    // here/2, so one comparison covers offer, holder and epoch.
    const Value& m = (*page.find("data")->find("meetings")->as_array())[0];
    const Value* lease = m.find("recordingLease");
    return m.find("workflow")->find("availableActions")->to_string() + " " +
           std::string(*lease->find("clientInstanceId")->as_string()) + "/" + lease->find("sessionEpoch")->to_string();
  };
  // Gives only the status, which does not tell who holds the lease: a beat from a client that has
  // lost it is still answered 200 below.
  auto beat = [&](const std::string& instance, int epoch) {
    return client.Post("/native/v1/meetings/" + meeting + "/heartbeat", bearer,
                       R"({"connected":true,"pcmActive":true,"clientInstanceId":")" + instance +
                           R"(","sessionEpoch":)" + std::to_string(epoch) + "}",
                       "application/json")->status;
  };
  // The command id joins instance and mode, as in "c-heretakeover", so the three calls below carry
  // three different ids.
  auto acquire = [&](const std::string& instance, const char* mode) {
    return client.Post("/native/v1/meetings/" + meeting + "/recording-lease/acquire", bearer,
                       R"({"command_id":"c-)" + instance + mode + R"(","client_instance_id":")" + instance +
                           R"(","mode":")" + mode + "\"}",
                       "application/json")->status;
  };
  const std::string holder = "1b1f3c2a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
  EXPECT_EQ(row(), R"(["takeover"] )" + holder + "/1");
  // The holder's beats keep the lease past its first lifetime; the holder is not gone.
  service_->advance(std::chrono::seconds(60));
  EXPECT_EQ(beat(holder, 1), 200);
  // Now 120 seconds after the meeting was made but 60 after the beat: the lifetime is counted from
  // the last beat.
  service_->advance(std::chrono::seconds(60));
  EXPECT_EQ(row(), R"(["takeover"] )" + holder + "/1");
  // Killed: no beat comes, and once the lease ran out the note may be resumed as well.
  service_->advance(MinutesService::kLeaseLifetime);
  EXPECT_EQ(row(), R"(["resume","takeover"] )" + holder + "/1");
  EXPECT_EQ(acquire("here", "takeover"), 200);
  EXPECT_EQ(row(), R"(["takeover"] here/2)");
  // The old holder's beats keep nothing: the lease runs out under the new holder's silence.
  EXPECT_EQ(beat(holder, 1), 200);
  service_->advance(MinutesService::kLeaseLifetime);
  EXPECT_EQ(row(), R"(["resume","takeover"] here/2)");
  EXPECT_EQ(acquire("here", "resume"), 200);
  // Resuming raises the epoch from 2 to 3 although the holder stays the same, just as the takeover
  // raised it from 1 to 2.
  EXPECT_EQ(row(), R"(["takeover"] here/3)");
  EXPECT_EQ(acquire("here", "stop"), 400);
}

}  // namespace
}  // namespace testkit
