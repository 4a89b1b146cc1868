/*
 * Sets up what the meeting window tests run against and drives Bob's side of them. Starting the
 * services links two servers in a circle: the homeserver publishes the meeting service's origin
 * and asks it for tickets, and the meeting service is then told the homeserver's origin. Bob's
 * client runs its asynchronous calls to completion on its own runtime, so a test can use it as
 * plain blocking code: sign in, sync, then invite or accept. The remaining helpers read a room's
 * messages over TLS and build callback URLs that each break one rule.
 */
#include "meeting_fixtures.hpp"

#include <httplib.h>

#include "base/http/test_trust.hpp"
#include "base/runtime/testing.hpp"
#include "base/url/percent_encoding.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"

namespace app::testing {
namespace {

using base::json::Value;
constexpr const char* kBob = kMeetingBob;
constexpr const char* kInvitationType = "tamsi.meeting.invitation";

// For values nested inside a query: a URL passed as a parameter keeps its own "?" and "&" from
// being read as those of the outer URL.
std::string encoded(std::string_view text) {
  return base::url::percent_encode(text, base::url::kComponentSet);
}

}  // namespace

// The CA file is a setting of the whole process, so it is cleared here; otherwise a later test in
// the same process would go on with the CA of a fixture that is gone. This also runs when
// start_meeting_services gives up halfway.
MeetingServices::~MeetingServices() { base::http::set_test_ca_file(std::nullopt); }

// Meant for the configuration callback of run_gui_entry, before the webviews load anything. Both
// host names get the same server certificate.
void MeetingServices::trust_in(shell::AppConfig& config) const {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    config.test_trusted_certificates.emplace_back(host, ca.server_cert_file());
  }
}

// The order matters. The CA moves into its final place on the heap first, because the homeserver
// keeps a pointer to it. The meeting service starts next, because the homeserver's options need
// its origin. A failure returns text that begins with the part that failed.
std::expected<std::unique_ptr<MeetingServices>, std::string> start_meeting_services() {
  auto ca = testkit::TestCa::create();
  if (!ca) return std::unexpected("test CA: " + ca.error());
  auto out = std::make_unique<MeetingServices>(std::move(*ca));
  auto service = testkit::MeetingService::start(
      out->ca, {.check_password = [](std::string_view user, std::string_view password) {
        // The user arrives as the full id "@alice:localhost", not as "alice"; Bob cannot sign in
        // on the service's own page.
        return user == kMeetingAlice && password == "pw-a";
      }});
  if (!service) return std::unexpected("meeting service: " + service.error());
  out->meetings = std::move(*service);
  base::http::set_test_ca_file(out->ca.ca_cert_file());
  testkit::HomeserverOptions options;
  options.tls = &out->ca;
  options.app_config =
      Value::object({{"meeting", Value::object({{"base_url", Value(out->meetings->origin())},
                                                {"seamless_login", Value(true)}})}})
          .to_string();
  // The raw pointer is good for as long as the homeserver lives: `hs` is declared after `meetings`
  // in MeetingServices, so it is destroyed first.
  options.meeting_ticket = [meetings = out->meetings.get()](std::string_view user,
                                                           std::string_view body) {
    return meetings->issue_ticket(user, body);
  };
  auto hs = testkit::Homeserver::start(std::move(options));
  if (!hs) return std::unexpected("homeserver: " + hs.error());
  out->hs = std::move(*hs);
  // Can only be done last, as the homeserver's address is known once it has started.
  out->meetings->set_homeserver_origin(out->hs->base_url());
  return out;
}

BobClient::BobClient() = default;
BobClient::~BobClient() = default;

bool BobClient::sign_in(const std::string& homeserver, const std::filesystem::path& folder) {
    // The coroutine uses this function's arguments by reference. That holds because block_on waits
    // for the result while they are still in scope. A failed build or login both come out as a
    // null client, which skips the sync below.
    client = base::testing::block_on(rt, [&]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt.executor());
      builder.homeserver_url(homeserver);
      builder.store_folder(folder, mxc::store::Passphrase{"secret bob"});
      auto built = co_await builder.build();
      if (!built) co_return nullptr;
      auto login = (*built)->login_password("bob", "pw-b", {});
      if (auto session = co_await std::move(login); !session) co_return nullptr;
      co_return *built;
    }());
    // The first sync uploads the device's one-time keys.
    return client && sync();
  }

bool BobClient::sync() {
    mxc::SyncSettings settings;
    // A zero timeout makes the server answer at once instead of holding the request until
    // something new arrives.
    settings.timeout = std::chrono::milliseconds(0);
    auto result = base::testing::block_on(rt, client->sync_once(settings));
    if (!result) {
      error = result.error().full_message();
      return false;
    }
    // Events that could not be decrypted, or that have another type, are passed over without an
    // error. Each sync appends, so the list keeps growing over the client's life.
    for (const auto& e : result->to_device) {
      if (e.kind == mxc::crypto::ToDeviceKind::Decrypted && e.event.type() == kInvitationType) {
        invitations.push_back(e.event.content());
      }
    }
    return true;
}

// Works on the rooms the client already knows, so a sync has to bring the invitation in first. It
// stops at the first failed join; rooms joined before it stay joined.
bool BobClient::accept_invitations() {
  for (const auto& room : client->rooms()) {
    if (room.state != mxc::RoomState::Invited) continue;
    auto joined = base::testing::block_on(rt, client->join_room(room.room_id));
    if (!joined) {
      error = joined.error().full_message();
      return false;
    }
  }
  return true;
}

// `user` must be a well-formed full id such as "@alice:localhost".
std::optional<std::string> BobClient::invite(const std::string& user, const Value& content) {
  auto sent = base::testing::block_on(
      rt, client->send_encrypted_to_device(kInvitationType, {*mxc::UserId::parse(user)}, content));
  if (!sent) return sent.error().full_message();
  return std::nullopt;
}

// The contents of the room's messages that carry a meeting, as Bob's client reads them.
std::vector<Value> meeting_messages(const testkit::Homeserver& hs, const testkit::TestCa& ca,
                                    const std::string& token, const std::string& room_id) {
  httplib::SSLClient http("127.0.0.1", hs.port());
  // The homeserver's certificate is signed by the test's CA alone; without this the handshake
  // fails and the result is empty.
  http.set_ca_cert_path(ca.ca_cert_file().string());
  // The room id holds characters such as "!" and ":", hence the encoding in the path. "dir=b"
  // reads backwards from the newest event, so the result is newest first and covers the last 50
  // events at most.
  auto res = http.Get("/_matrix/client/v3/rooms/" +
                          base::url::percent_encode(room_id, base::url::kComponentSet) +
                          "/messages?dir=b&limit=50",
                      httplib::Headers{{"Authorization", "Bearer " + token}});
  std::vector<Value> out;
  // A failed request also gives an empty list, so a test that expects no message cannot tell the
  // two apart by this result.
  if (!res || res->status != 200) return out;
  auto body = base::json::parse(res->body);
  const Value* chunk = body ? body->find("chunk") : nullptr;
  if (!chunk || !chunk->as_array()) return out;
  for (const Value& e : *chunk->as_array()) {
    const Value* content = e.find("content");
    if (content && content->find("tamsi.meeting")) out.push_back(*content);
  }
  return out;
}


std::vector<std::pair<std::string, std::string>> hostile_callbacks(const std::string& code,
                                                                   const std::string& join_url,
                                                                   const std::string& other_origin) {
  const std::string control = "tamsi.messenger://meeting-control";
  const std::string end = "?event=close&decision=end";
  // The "another meeting" case uses this both as the code and in the join URL, where it replaces
  // the last code.size() characters. The two then agree with each other and only the meeting is
  // wrong. `join_url` must therefore end with `code`.
  const std::string other_code = "ZZZZ-ZZZZ-ZZZZ-ZZZZ";
  std::string many;
  // Gives "%40u0%3Alocalhost,%40u1%3Alocalhost" and so on up to u50, which is 51 users. The ids
  // are already encoded and the commas are bare, so the list goes into its URL without encoded().
  for (int i = 0; i < 51; ++i) many += (i ? "," : "") + std::string("%40u") + std::to_string(i) + "%3Alocalhost";
  return {
      {"close from a page of another origin",
       other_origin + "/foreign?send=" + encoded(control + end)},
      {"close with the host parameter", control + end + "&host=true"},
      {"close with an unknown parameter", control + end + "&Event=close"},
      {"close with a repeated parameter", control + end + "&decision=end"},
      {"close on a port", "tamsi.messenger://meeting-control:8443" + end},
      {"close with a user name", "tamsi.messenger://page@meeting-control" + end},
      {"close with a fragment", control + end + "#now"},
      {"close to a host that only begins like the control host",
       "tamsi.messenger://meeting-control-x" + end},
      {"ready for another meeting",
       control + "?event=ready&host=true&code=" + other_code +
           "&joinUrl=" + encoded(join_url.substr(0, join_url.size() - code.size()) + other_code)},
      {"ready for the code on another origin",
       control + "?event=ready&host=true&code=" + code + "&joinUrl=" +
           encoded(other_origin + "/j/" + code)},
      {"invitation committed before any was asked for",
       control + "?event=invite-committed&operationId=0123456789abcdef0123456789abcdef&users=" +
           encoded(kBob) + "&calls=" + encoded(std::string("5b0e9a54-3a4f-4d65-9a8e-2c3c2f3f4d10|") + kBob)},
      {"invitation committed with an overlong operation id",
       control + "?event=invite-committed&operationId=" + std::string(129, 'a') + "&users=" +
           encoded(kBob) + "&calls=" + encoded(std::string("5b0e9a54-3a4f-4d65-9a8e-2c3c2f3f4d10|") + kBob)},
      {"invitation committed for 51 users",
       control + "?event=invite-committed&operationId=x&users=" + many},
      {"calls with a call id that is no UUID",
       control + "?event=call-invitees&calls=" + encoded(std::string("not-a-uuid|") + kBob)},
      {"meeting created with a forged state",
       "tamsi.messenger://meeting-created?state=" + std::string(32, 'a') + "&code=" + code +
           "&join_url=" + encoded(join_url)},
      {"sign-on ready with a forged flow",
       "tamsi.messenger://meeting-auth-ready?flow=" + std::string(32, 'b') + "&state=" +
           std::string(32, 'c')},
      {"always-on-top with an overlong value",
       control + "?event=always-on-top&enabled=" + std::string(10000, 't')},
  };
}

}  // namespace app::testing
