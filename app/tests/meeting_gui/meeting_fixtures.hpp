#pragma once
// What the meeting window test drives besides the window: Bob's own client with its Olm device,
// the room's messages as he reads them over TLS, and the hostile callbacks of a broken page. In
// a source of their own, so that the window test does not compile the client and HTTP headers.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/api/builder.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/meeting_service.hpp"
#include "testkit/test_ca.hpp"

namespace mxc {
class Client;
}

namespace app::testing {

inline constexpr const char* kMeetingAlice = "@alice:localhost";
inline constexpr const char* kMeetingBob = "@bob:localhost";

// The meeting service double over HTTPS, whose own sign-in lets Alice in with "pw-a", and the
// test homeserver beside it, over TLS as well: a ticket answer names the homeserver's origin,
// which the messenger accepts only over https. The homeserver publishes the service with seamless
// sign-on and issues its tickets. While it lives, every HTTP client of the process trusts the
// test's CA.
struct MeetingServices {
  testkit::TestCa ca;
  std::unique_ptr<testkit::MeetingService> meetings;
  std::unique_ptr<testkit::Homeserver> hs;

  explicit MeetingServices(testkit::TestCa ca) : ca(std::move(ca)) {}
  ~MeetingServices();
  // The webviews take the double's certificate on both of its hosts.
  void trust_in(shell::AppConfig& config) const;
};
std::expected<std::unique_ptr<MeetingServices>, std::string> start_meeting_services();

// Bob's client: a device of its own with Olm keys, synced by the test.
struct BobClient {
  base::Runtime rt;
  std::shared_ptr<mxc::Client> client;
  // The meeting invitations it decrypted, oldest first.
  std::vector<base::json::Value> invitations;
  std::string error;

  BobClient();
  ~BobClient();
  bool sign_in(const std::string& homeserver, const std::filesystem::path& folder);
  bool sync();
  // Joins every room Bob is invited to, as a person accepting a direct chat does; false with
  // `error` set when a join fails.
  bool accept_invitations();
  // Sends `content` to `user` as an encrypted meeting invitation; the failure's text, or none.
  std::optional<std::string> invite(const std::string& user, const base::json::Value& content);
};

// The contents of the room's messages that carry a meeting, as Bob's client reads them.
std::vector<base::json::Value> meeting_messages(const testkit::Homeserver& hs, const testkit::TestCa& ca,
                                                const std::string& token, const std::string& room_id);

// Callbacks a hostile or broken page could send while Alice is in the meeting: none of them may
// close the window, change the meeting, deliver an invitation or post a message.
std::vector<std::pair<std::string, std::string>> hostile_callbacks(const std::string& code,
                                                                   const std::string& join_url,
                                                                   const std::string& other_origin);

}  // namespace app::testing
