#pragma once
// The meeting service on loopback over HTTPS: its web application as the messenger embeds it,
// and the single sign-on ticket exchange that the homeserver serves for it
// (HomeserverOptions::meeting_ticket). Stateful: browser states issued by the sign-in start page,
// tickets issued for them (each redeemable once, for a short time), sessions kept in a cookie,
// and the meetings created by signed-in users. Strict: GET only, the query names each page
// knows, each at most once, return paths that stay on the service.
//
// Its pages talk back to the messenger the way the meeting application does, by navigating to
// callback URLs of the messenger's scheme:
// - "/v1/auth/messenger/start?flow=&returnTo=": the sign-on ready callback with the flow and a
//   browser state, at once;
// - "/v1/auth/messenger?ticket=&returnTo=": redeems the ticket (a session cookie), then on to
//   the return path;
// - "/v1/auth/login?returnTo=": the ordinary sign-in form (a Matrix user id and its password,
//   checked by the test's hook), then on to the return path;
// - "/", "/meetings": the home page; with `messengerCallback` a signed-in user creates a meeting
//   (at once with `autoStart=true`, else through `window.tovraMeeting.create()`) and the page
//   opens the callback with `code` and `join_url`;
// - "/j/<code>": the meeting: preview-ready, then ready with the code and join URL for a
//   signed-in user; an invitee selection handed in by the messenger is answered with
//   invite-committed and one call per invitee;
// - "/v1/meetings/<code>": the meeting's status ("created", then "active" once opened).
// The messenger's own API, "POST /v1/messenger/<action>" with a JSON body of text fields: the
// body's `ticket` must have been issued for its `browserState`, a state the messenger chose (32
// lower-case hex digits, not one of the start page's), and is redeemed by the call; the actions
// are "meeting-records" (the user's ongoing meetings and finished ones, `historyCursor` pages the
// latter), "meeting-minutes", "meeting-minutes-status", "meeting-minutes-retry" (a failed import
// that may be retried) and "meeting-minutes-sync" (`workspaceId`: minutes not yet in a workspace),
// each but the records with the `meetingId` of a finished meeting. A retried or synced import is
// "pending" at the next status read and "completed" at the one after.
// Every page also offers `window.tovraMeeting.send(url)`, which opens any URL after the callbacks
// queued before it, so that a test can have the page send hostile callbacks; a page of a second
// origin (other_origin()) has the same function.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/http_server.hpp"

namespace testkit {

class TestCa;

class MeetingService {
 public:
  struct Meeting {
    std::string id;  // a UUID
    std::string code;
    std::string join_url;
    std::string host_user_id;
    bool opened = false;
  };

  // A finished meeting of the history that the messenger's API lists for its host.
  struct FinishedMeeting {
    std::string id;  // a UUID
    std::string host_user_id;
    std::string host_display_name;
    std::string started_at;  // RFC 3339
    std::string ended_at;
    int participant_count = 1;
    // "completed", "failed", "workspace_missing", "no_transcript", "unavailable" or "pending".
    std::string minutes_state;
    std::string minutes_title;
    std::string minutes_overview;
    bool sync_eligible = false;
    bool retryable = false;
  };

  struct Options {
    // The ordinary sign-in's check of a user id and password; none: nobody signs in that way.
    std::function<bool(std::string_view user_id, std::string_view password)> check_password;
  };

  static std::expected<std::unique_ptr<MeetingService>, std::string> start(const TestCa& ca,
                                                                          Options options);

  MeetingService(const MeetingService&) = delete;
  MeetingService& operator=(const MeetingService&) = delete;

  // "https://127.0.0.1:<port>": the origin the messenger is configured with.
  std::string origin() const;
  // A second origin ("https://localhost:<port>") that serves only a page with the same send
  // function, for callbacks from a page the messenger must not trust.
  std::string other_origin() const;
  HttpServer& server() { return *server_; }
  HttpServer& other_server() { return *other_; }

  // The homeserver's origin that tickets name; set once the homeserver runs.
  void set_homeserver_origin(std::string origin);
  // The homeserver's side of the exchange, for an authenticated caller: the request body as it
  // came; the status and the JSON body to answer.
  std::pair<int, std::string> issue_ticket(std::string_view user_id, std::string_view body);

  // The meetings created so far, oldest first.
  std::vector<Meeting> meetings() const;
  // The users tickets were issued to, oldest first.
  std::vector<std::string> ticket_users() const;
  // The users signed in, by ticket or by password, oldest first.
  std::vector<std::string> signed_in_users() const;
  // The codes of the status queries answered, oldest first (a query for an unknown code too).
  std::vector<std::string> status_queries() const;
  void add_finished_meeting(FinishedMeeting meeting);
  std::vector<FinishedMeeting> finished_meetings() const;
  // The workspace each synced meeting's minutes went to: (meeting id, workspace id).
  std::vector<std::pair<std::string, std::string>> synced_minutes() const;

 private:
  struct BrowserState {
    std::string flow;
    bool used = false;
  };
  struct Ticket {
    std::string user_id;
    std::int64_t expires_at_ms = 0;
    bool used = false;
    // The messenger's own state for an API ticket; empty for a start page's sign-in ticket.
    std::string api_state;
  };

  explicit MeetingService(Options options) : options_(std::move(options)) {}
  void add_routes();
  // Answers one messenger API call: the status and the JSON body.
  std::pair<int, std::string> messenger_call(const std::string& action, std::string_view body);
  // The signed-in user of the request's session cookie, with the lock held.
  std::optional<std::string> session_user_locked(std::string_view cookie_header) const;

  // A new session for the user: the Set-Cookie header's value, with the lock held.
  std::string open_session_locked(const std::string& user_id);

  Options options_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<HttpServer> other_;
  mutable std::mutex mutex_;
  std::string homeserver_origin_;
  std::map<std::string, BrowserState> browser_states_;
  std::map<std::string, Ticket> tickets_;
  std::map<std::string, std::string> sessions_;
  std::vector<std::string> ticket_users_;
  std::vector<std::string> signed_in_;
  std::vector<std::string> status_queries_;
  std::vector<Meeting> meetings_;
  std::vector<FinishedMeeting> finished_;
  std::set<std::string> api_states_;
  // Status reads that still say "pending" before an import completes, per meeting.
  std::map<std::string, int> pending_reads_;
  std::vector<std::pair<std::string, std::string>> synced_;
};

}  // namespace testkit
