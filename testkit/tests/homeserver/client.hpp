/*
 * Gives the homeserver tests an HTTP client and a fixture around a live Homeserver. Every verb of
 * Client ends up in send(), which adds the token, performs the request and turns the outcome into
 * a Reply, so transport failures and error statuses come back as values for the test to check. The
 * fixture starts a server, registers Alice and Bob and gives each a client holding their access
 * token. Its helpers build on those clients, and the free functions at the end pick rooms and
 * message bodies out of a sync reply.
 */
#pragma once
// A small Matrix client for the homeserver tests: JSON over cpp-httplib's client, and a fixture
// that starts a fresh server with two users.

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace testkit::hs_test {

using base::json::Value;

struct Reply {
  int status = 0;  // 0 when the request failed without an answer
  httplib::Error error = httplib::Error::Success;
  std::string body;
  // Keeps its default value when the body is not valid JSON, so body is the field to print when a
  // check fails.
  Value json;
  httplib::Headers headers;

  // A missing key and a value that is not a string both give an empty string. Use json.find()
  // where that difference matters.
  std::string str(std::string_view key) const {
    const Value* v = json.find(key);
    return v != nullptr && v->is_string() ? v->as_string()->str() : std::string();
  }
  std::string errcode() const { return str("errcode"); }
};

// Percent-encodes every byte outside the unreserved set so that ids fit into a path or query:
// "!r:x" becomes "%21r%3Ax". The loop variable is unsigned because a negative char would be
// invalid for isalnum and would give a wrong table index.
inline std::string encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      // High half of the byte first, then the low half: ":" is 0x3A, giving "3" and "A".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class Client {
 public:
  Client(std::uint16_t port, std::string token = {}) : http_("127.0.0.1", port), token_(token) {
    // A sync asked to wait longer than these 30 seconds can end as a failed request with status 0.
    http_.set_read_timeout(30, 0);
  }
  void set_token(std::string token) { token_ = std::move(token); }
  const std::string& token() const { return token_; }
  httplib::Client& http() { return http_; }

  Reply get(const std::string& path) { return call("GET", path, nullptr); }
  Reply post(const std::string& path, const Value& body) { return call("POST", path, &body); }
  Reply put(const std::string& path, const Value& body) { return call("PUT", path, &body); }
  // Sends an empty JSON object unless given a body, which is how a test can pass auth with a
  // deletion.
  Reply del(const std::string& path, const Value& body = Value::empty_object()) {
    return call("DELETE", path, &body);
  }
  // A body sent as it stands, for malformed input.
  Reply raw(const std::string& method, const std::string& path, const std::string& body) {
    return send(method, path, body, "application/json");
  }

  Reply call(const std::string& method, const std::string& path, const Value* body) {
    return send(method, path, body ? body->to_string() : std::string(), "application/json");
  }

  Reply send(const std::string& method, const std::string& path, const std::string& body,
             const std::string& content_type) {
    httplib::Headers headers;
    // With no token the header is left out entirely, which the server reports as a missing token
    // and not as an unknown one.
    if (!token_.empty()) headers.emplace("Authorization", "Bearer " + token_);
    // GET ignores body and content type. Any method name other than GET, POST or PUT is sent as
    // DELETE, so a new verb needs its own branch here.
    httplib::Result r = method == "GET"    ? http_.Get(path, headers)
                        : method == "POST" ? http_.Post(path, headers, body, content_type)
                        : method == "PUT"  ? http_.Put(path, headers, body, content_type)
                                           : http_.Delete(path, headers, body, content_type);
    Reply out;
    // No answer arrived at all, so status stays 0 and error tells why.
    if (!r) {
      out.error = r.error();
      return out;
    }
    out.status = r->status;
    out.body = r->body;
    out.headers = r->headers;
    if (auto v = base::json::parse(r->body)) out.json = std::move(*v);
    return out;
  }

 private:
  httplib::Client http_;
  std::string token_;
};

inline const std::string kC = "/_matrix/client/v3";

class HomeserverTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  // Tests may call this again to run with other options. Port and tokens belong to one server, so
  // the users and both clients are set up afresh each time. A failed ASSERT returns from this
  // function only, and the caller carries on.
  void start(HomeserverOptions options) {
    auto s = Homeserver::start(std::move(options));
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    auto a = server->register_user("alice", "alice-password", "Alice");
    auto b = server->register_user("bob", "bob-password", "Bob");
    ASSERT_TRUE(a && b);
    alice_user = *a;
    bob_user = *b;
    alice = std::make_unique<Client>(server->port(), a->access_token);
    bob = std::make_unique<Client>(server->port(), b->access_token);
  }

  // Alice's room with Bob joined.
  std::string shared_room(Value body = Value::empty_object()) {
    // Replaces any invite list in the caller's body, while its other room options are kept. Bob
    // must be invited before he can join a room that is not public.
    body.set("invite", Value::array({bob_user.user_id}));
    Reply created = alice->post(kC + "/createRoom", body);
    EXPECT_EQ(created.status, 200) << created.body;
    std::string room = created.str("room_id");
    Reply joined = bob->post(kC + "/rooms/" + encode(room) + "/join", Value::empty_object());
    EXPECT_EQ(joined.status, 200) << joined.body;
    return room;
  }

  std::string send_text(Client& who, const std::string& room, const std::string& body,
                        const std::string& txn) {
    // The caller picks txn and should use a new one for each message, since Matrix treats a
    // repeated transaction id from the same device as a retry. It goes into the path unencoded.
    Reply r = who.put(kC + "/rooms/" + encode(room) + "/send/m.room.message/" + txn,
                      Value::object({{"msgtype", "m.text"}, {"body", body}}));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.str("event_id");
  }

  // Without since this is an initial sync, and the default timeout of 0 asks for an answer without
  // waiting for news.
  Reply sync(Client& who, const std::string& since = {}, int timeout_ms = 0,
             const std::string& filter = {}) {
    std::string path = kC + "/sync?timeout=" + std::to_string(timeout_ms);
    if (!since.empty()) path += "&since=" + encode(since);
    if (!filter.empty()) path += "&filter=" + encode(filter);
    return who.get(path);
  }

  std::unique_ptr<Homeserver> server;
  HomeserverUser alice_user, bob_user;
  std::unique_ptr<Client> alice, bob;
};

// The joined room's section of a sync answer, or null.
inline const Value* joined(const Reply& sync, const std::string& room) {
  const Value* rooms = sync.json.find("rooms");
  const Value* join = rooms ? rooms->find("join") : nullptr;
  return join ? join->find(room) : nullptr;
}

inline std::vector<std::string> timeline_bodies(const Value& room) {
  std::vector<std::string> out;
  // The room must have a timeline with an events array, so check joined() for null before passing
  // its result.
  for (const Value& e : *room.find("timeline")->find("events")->as_array()) {
    const Value* content = e.find("content");
    const Value* body = content ? content->find("body") : nullptr;
    // Events without a string body, such as membership changes, are skipped, so the result can be
    // shorter than the timeline.
    if (body != nullptr && body->is_string()) out.push_back(*body->as_string());
  }
  return out;
}

}  // namespace testkit::hs_test
