/*
 * Runs a test meeting service on two HTTPS servers: the main one serves sign-in, the meeting pages
 * and a JSON API, the other a page from a foreign origin. issue_ticket turns a browser state into
 * a one-time ticket; depending on the kind of state, that ticket either opens a cookie session at
 * /v1/auth/messenger or pays for one messenger_call. The pages carry their data as JSON in a
 * script element, and their scripts report back by opening callback addresses in hidden frames.
 * Request handlers and accessors share the lists and maps under one mutex, and methods ending in
 * _locked expect the caller to hold it.
 */
#include "testkit/meeting_service.hpp"

#include <httplib.h>
#include <openssl/rand.h>

#include <chrono>
#include <set>

#include "base/json/value.hpp"
#include "base/url/form_urlencoded.hpp"

namespace testkit {
namespace {

using base::json::Value;

constexpr std::string_view kScheme = "tamsi.messenger";
constexpr std::string_view kCookie = "meeting_session";
// In seconds, as reported in expires_in; issue_ticket multiplies by 1000 for the millisecond
// deadline it stores.
constexpr std::int64_t kTicketLifetimeSeconds = 60;
// The meeting code's symbols: digits and upper-case letters without I, L, O and U.
constexpr std::string_view kCodeSymbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The steady clock does not jump when the system time is changed, so deadlines hold. Its values
// can be compared with each other but are no calendar dates.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Gives two characters for each byte: random_hex(24) is 48 characters long, random_hex(16) is 32.
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    // The high half of the byte comes first, so 0xA7 becomes "a7".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Sixteen symbols in four groups of four joined by hyphens, 19 characters in all.
std::string new_code() {
  unsigned char raw[16];
  RAND_bytes(raw, sizeof raw);
  std::string code;
  for (std::size_t i = 0; i < sizeof raw; ++i) {
    if (i > 0 && i % 4 == 0) code += '-';
    // There are 32 symbols and 256 is a multiple of 32, so the remainder favours none of them. A
    // byte of 45 leaves 13, which picks "D".
    code += kCodeSymbols[raw[i] % kCodeSymbols.size()];
  }
  return code;
}

std::string new_uuid() {
  std::string hex = random_hex(16);
  // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// A browser state the messenger made itself: a simple UUID.
bool api_state(std::string_view text) {
  // 32 lower-case hex digits without hyphens. The states that the start route makes are 48
  // characters long, so the two kinds cannot be mistaken for each other in issue_ticket.
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::pair<int, std::string> api_error(int status, std::string_view error) {
  return {status, Value::object({{"error", Value(error)}}).to_string()};
}

// The history cursor is an offset into the user's finished meetings and moves on by this much for
// each full page.
constexpr std::size_t kHistoryPage = 20;

// Makes one history entry as seen by `user`, which decides hostedByMe. The import fields depend on
// the minutes' state; a state other than the three handled below, such as "unavailable", leaves
// them out altogether.
Value record_of(const MeetingService::FinishedMeeting& m, std::string_view user) {
  Value record = Value::object({{"id", Value(m.id)},
                                {"status", "ended"},
                                {"createdAt", Value(m.started_at)},
                                {"startedAt", Value(m.started_at)},
                                {"endedAt", Value(m.ended_at)},
                                {"initiatorDisplayName", Value(m.host_display_name)},
                                {"participantCount", Value(m.participant_count)},
                                {"hostedByMe", Value(m.host_user_id == user)},
                                {"minutesState", Value(m.minutes_state)},
                                {"minutesImportRetryable", Value(m.minutes_state == "failed" && m.retryable)},
                                {"minutesSyncEligible", Value(m.sync_eligible)}});
  if (m.minutes_state == "completed") {
    record.set("minutesPreview",
               Value::object({{"title", Value(m.minutes_title)}, {"overview", Value(m.minutes_overview)}}));
    record.set("minutesImportStatus", "completed");
  } else if (m.minutes_state == "pending") {
    // The import status has its own word here: "pending" minutes are reported as a "running"
    // import.
    record.set("minutesImportStatus", "running");
  } else if (m.minutes_state == "failed") {
    record.set("minutesImportStatus", "failed");
    record.set("minutesImportFailureReason", "The transcript could not be read.");
  }
  return record;
}

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Both bounds are inclusive: with 32 and 128, texts of exactly 32 and exactly 128 characters pass.
bool valid_token(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return false;
  for (char c : text) {
    if (!token_char(c)) return false;
  }
  return true;
}

// A return path that stays on this service: "/..." but not "//host" or "/\host".
bool valid_return_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() > 4096) return false;
  if (path.size() > 1 && (path[1] == '/' || path[1] == '\\')) return false;
  for (char c : path) {
    // The path ends up in a Location header, where a line break would end the header. The cast
    // matters where char is signed: without it the bytes of UTF-8 text would be negative and count
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// The query's pairs when every name is one of `known` and none repeats; nothing otherwise.
std::optional<std::map<std::string, std::string>> strict_query(const httplib::Request& req,
                                                               const std::set<std::string>& known) {
  // Reads the raw target, so that repeated names can be seen. A request without "?" gives an empty
  // map, not a refusal, so callers have to check for the names they require.
  auto question = req.target.find('?');
  std::map<std::string, std::string> out;
  if (question == std::string::npos) return out;
  for (auto& pair : base::url::form_urlencoded_parse(std::string_view(req.target).substr(question + 1))) {
    if (!known.contains(pair.first)) return std::nullopt;
    // emplace does not insert a name that is already there, so "flow=a&flow=b" is refused instead
    // of one value winning.
    if (!out.emplace(pair.first, pair.second).second) return std::nullopt;
  }
  return out;
}

// Returns nothing, so that a handler can refuse and leave in one statement, "return refuse(...)".
void refuse(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_content(std::string(message), "text/plain; charset=utf-8");
}

// JSON text safe inside a script element.
std::string script_json(const Value& value) {
  std::string out;
  // A "</script>" inside a value would end the element early. In JSON text "<" can occur only
  // within strings, where the escape stands for the same character, so JSON.parse gives back the
  // original value.
  for (char c : value.to_string()) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

// The page's link to the messenger: callbacks are opened one after another, each in a frame of
// its own, so that none cancels the one before.
constexpr std::string_view kSendScript = R"JS(
(() => {
  const queue = [];
  let busy = false;
  const pump = () => {
    if (busy || queue.length === 0) return;
    busy = true;
    const frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = queue.shift();
    document.body.appendChild(frame);
    window.tovraMeeting.sent += 1;
    setTimeout(() => { frame.remove(); busy = false; pump(); }, 60);
  };
  window.tovraMeeting = { sent: 0, send(url) { queue.push(url); pump(); } };
})();
)JS";

// The application: the home page, meeting creation and the meeting itself.
constexpr std::string_view kAppScript = R"JS(
(() => {
  const page = JSON.parse(document.getElementById('page').textContent);
  const meeting = window.tovraMeeting;
  const control = (params) => {
    const query = new URLSearchParams(params).toString();
    meeting.send(page.scheme + '://meeting-control?' + query);
  };
  const uuid = () => {
    if (crypto.randomUUID) return crypto.randomUUID();
    const b = crypto.getRandomValues(new Uint8Array(16));
    b[6] = (b[6] & 15) | 64; b[8] = (b[8] & 63) | 128;
    const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
  };
  const status = document.getElementById('status');
  const enter = (code, joinUrl) => {
    meeting.code = code;
    meeting.joinUrl = joinUrl;
    document.getElementById('title').textContent = 'Meeting ' + code;
    status.textContent = 'In the meeting as ' + (page.user || 'a guest');
    document.getElementById('people').textContent = page.user || '';
    const invite = document.getElementById('invite');
    invite.hidden = !page.user;
    invite.onclick = () => meeting.invite();
    control({ event: 'preview-ready' });
    if (page.user) control({ event: 'ready', host: 'true', code, joinUrl });
  };
  meeting.signIn = () => {
    location.href = '/v1/auth/login?returnTo=' + encodeURIComponent(location.pathname + location.search);
  };
  meeting.invite = () => control({ event: 'invite', joined: page.user || '' });
  meeting.leave = () => control({ event: 'close', decision: 'end' });
  window.addEventListener('messenger-meeting-close-requested', () => control({ event: 'close', decision: 'leave' }));
  window.addEventListener('messenger-meeting-invitees-selected', (e) => {
    const detail = e.detail || {};
    const invitees = Array.isArray(detail.invitees) ? detail.invitees : [];
    if (!detail.operationId || !meeting.code) return;
    const users = invitees.map((i) => i.userId);
    const calls = users.map((u) => uuid() + '|' + u);
    meeting.committedCalls = calls;
    document.getElementById('people').textContent = [page.user, ...invitees.map((i) => i.displayName)].join(', ');
    control({ event: 'invite-committed', operationId: detail.operationId, users: users.join(','), calls: calls.join(',') });
  });
  if (page.meeting) {
    enter(page.meeting.code, page.meeting.joinUrl);
  } else if (page.callback) {
    meeting.create = () => {
      status.textContent = 'Creating a meeting';
      fetch('/v1/meetings', { method: 'POST', credentials: 'same-origin' })
        .then((r) => r.json())
        .then((m) => {
          const back = new URL(page.callback);
          back.searchParams.append('code', m.code);
          back.searchParams.append('join_url', m.join_url);
          // The messenger takes the window on to the meeting.
          status.textContent = 'Meeting ' + m.code + ' created';
          meeting.send(back.href);
        });
    };
    if (!page.user) {
      status.textContent = 'Sign in to create a meeting';
    } else if (page.autoStart) {
      meeting.create();
    } else {
      status.textContent = 'Ready to start a meeting as ' + page.user;
    }
  } else {
    status.textContent = page.user ? 'Signed in as ' + page.user : 'Not signed in';
  }
})();
)JS";

// Puts the title into the HTML twice as it stands, so it has to be text without markup; the
// callers pass literals or a generated meeting code. `page` becomes the JSON the scripts read, and
// `app` adds the meeting application to the sending script.
std::string html_page(std::string_view title, const Value& page, bool app) {
  std::string out =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
  out += title;
  out += "</title><style>body{font-family:sans-serif;margin:0;background:#1f2430;color:#eef}"
         "header{padding:18px 24px;background:#2b3245;font-size:20px}"
         "main{padding:24px}#status{font-size:16px;margin-bottom:12px}"
         "#people{color:#9fb3ff;margin-bottom:16px}button{font:inherit;padding:6px 16px}</style></head><body><header id=\"title\">";
  out += title;
  out += "</header><main><div id=\"status\"></div><div id=\"people\"></div>"
         "<button type=\"button\" id=\"invite\" hidden>Invite people</button></main>"
         "<script type=\"application/json\" id=\"page\">";
  out += script_json(page);
  out += "</script><script>";
  out += kSendScript;
  // The application script reads window.tovraMeeting as it starts, so the sending script that
  // creates it has to come first. Handlers add code of their own before the last "</script>",
  // which puts it after both.
  if (app) out += kAppScript;
  out += "</script></body></html>";
  return out;
}

// Finds one cookie in a Cookie header: "a=1; meeting_session=xy" gives "xy" for meeting_session. A
// missing cookie and one with an empty value both give an empty string.
std::string cookie_value(std::string_view header, std::string_view name) {
  std::size_t at = 0;
  while (at < header.size()) {
    auto end = header.find(';', at);
    if (end == std::string_view::npos) end = header.size();
    auto part = header.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The "=" has to follow the name directly, so "meeting_session2=xy" does not match. The size
    // test comes first and keeps the index within the part.
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
    at = end + 1;
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<MeetingService>, std::string> MeetingService::start(const TestCa& ca,
                                                                                 Options options) {
  // The object lives on the heap from the start because the route handlers capture its address,
  // which has to stay the same when the pointer is handed to the caller.
  std::unique_ptr<MeetingService> s(new MeetingService(std::move(options)));
  auto server = HttpServer::start({.tls = &ca});
  if (!server) return std::unexpected(server.error());
  auto other = HttpServer::start({.tls = &ca});
  if (!other) return std::unexpected(other.error());
  s->server_ = std::move(*server);
  s->other_ = std::move(*other);
  // The routes are registered on server_ and other_, so both have to be in place by now.
  s->add_routes();
  return s;
}

std::string MeetingService::origin() const { return server_->base_url(); }

// The port of its own is enough to make this a different origin to a browser.
std::string MeetingService::other_origin() const {
  return "https://localhost:" + std::to_string(other_->port());
}

void MeetingService::set_homeserver_origin(std::string origin) {
  std::lock_guard lock(mutex_);
  homeserver_origin_ = std::move(origin);
}

std::vector<MeetingService::Meeting> MeetingService::meetings() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so the caller can go through it while requests
  // go on adding meetings.
  return meetings_;
}

std::vector<std::string> MeetingService::ticket_users() const {
  std::lock_guard lock(mutex_);
  return ticket_users_;
}

// The caller holds the mutex. Stores a new session and returns the whole Set-Cookie value for it.
// signed_in_ gets an entry for each sign-in, so a user who signs in twice is listed twice.
std::string MeetingService::open_session_locked(const std::string& user_id) {
  std::string session = random_hex(24);
  sessions_[session] = user_id;
  signed_in_.push_back(user_id);
  // Secure restricts the cookie to https, HttpOnly hides it from the page's scripts, and Lax still
  // sends it when another site links here.
  return std::string(kCookie) + "=" + session + "; Path=/; Secure; HttpOnly; SameSite=Lax";
}

std::vector<std::string> MeetingService::signed_in_users() const {
  std::lock_guard lock(mutex_);
  return signed_in_;
}

std::vector<std::string> MeetingService::status_queries() const {
  std::lock_guard lock(mutex_);
  return status_queries_;
}

// The caller holds the mutex. A missing cookie and an unknown session id look the same to callers:
// nobody is signed in.
std::optional<std::string> MeetingService::session_user_locked(std::string_view cookie_header) const {
  auto id = cookie_value(cookie_header, kCookie);
  if (id.empty()) return std::nullopt;
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

// Exchanges a browser state for a ticket and returns the status and JSON body to answer with. The
// body is checked before the lock is taken; from then on the state is looked up, marked and turned
// into a ticket under one lock, so two requests with the same state cannot both get one.
std::pair<int, std::string> MeetingService::issue_ticket(std::string_view user_id, std::string_view body) {
  auto bad = [](std::string_view error) {
    return std::pair<int, std::string>(
        400, Value::object({{"errcode", "M_INVALID_PARAM"}, {"error", Value(error)}}).to_string());
  };
  auto request = base::json::parse(body);
  if (!request || !request->as_object()) return bad("The body is not a JSON object");
  const Value* state = request->find("browser_state");
  const Value* meeting_origin = request->find("meeting_origin");
  if (!state || !state->as_string() || !meeting_origin || !meeting_origin->as_string()) {
    return bad("browser_state and meeting_origin are required");
  }
  std::lock_guard lock(mutex_);
  // The origin is compared as text, so one with a trailing slash that base_url() lacks is refused.
  if (*meeting_origin->as_string() != server_->base_url()) return bad("Unknown meeting origin");
  const std::string& given = *state->as_string();
  std::string for_api;
  auto it = browser_states_.find(given);
  // A state found here was made by the start route and is good for one ticket. Its entry stays
  // with the flag set, and a second request gets the same answer as an unknown state.
  if (it != browser_states_.end()) {
    if (it->second.used) return bad("Unknown browser state");
    it->second.used = true;
  } else {
    // A state of the messenger's API calls: one ticket each.
    if (!api_state(given) || !api_states_.insert(given).second) return bad("Unknown browser state");
    // This field tells the two kinds of ticket apart. Filled in, the ticket serves messenger_call
    // and is refused by the sign-in route; left empty, as for a state of the start route, it is
    // the other way round.
    for_api = given;
  }
  std::string ticket = random_hex(32);
  // With 60 seconds, a ticket made at 5000 ms gets the deadline 65000. The checks use ">", so it
  // still works at exactly 65000.
  tickets_[ticket] = Ticket{std::string(user_id), now_ms() + kTicketLifetimeSeconds * 1000, false, for_api};
  ticket_users_.emplace_back(user_id);
  return {200, Value::object({{"ticket", Value(ticket)},
                              {"expires_in", Value(kTicketLifetimeSeconds)},
                              {"meeting_origin", Value(server_->base_url())},
                              {"homeserver_origin", Value(homeserver_origin_)}})
                   .to_string()};
}

// Registers the handlers of both servers. They capture this object and share its members with the
// accessors, so each one takes the mutex before it touches them.
void MeetingService::add_routes() {
  // First step of the sign-in from the messenger: makes a browser state and sends it with the flow
  // to the messenger through the page's callback. The state then goes to issue_ticket, and the
  // ticket to /v1/auth/messenger.
  server_->get("/v1/auth/messenger/start", [this](const httplib::Request& req, httplib::Response& res) {
    auto query = strict_query(req, {"flow", "returnTo"});
    if (!query || !query->contains("flow") || !query->contains("returnTo")) {
      return refuse(res, 400, "flow and returnTo are required, once each");
    }
    const std::string& flow = query->at("flow");
    if (!valid_token(flow, 32, 128) || !valid_return_path(query->at("returnTo"))) {
      return refuse(res, 400, "Invalid flow or return path");
    }
    std::string state = random_hex(24);
    {
      // The state has to be stored before the page goes out, since the callback may bring it back
      // to issue_ticket at once.
      std::lock_guard lock(mutex_);
      browser_states_[state] = BrowserState{flow, false};
    }
    std::string callback = std::string(kScheme) + "://meeting-auth-ready?";
    std::string pairs;
    base::url::form_urlencoded_append(pairs, "flow", flow);
    base::url::form_urlencoded_append(pairs, "state", state);
    callback += pairs;
    Value page = Value::object({{"callback", Value(callback)}});
    std::string html = html_page("Signing in", page, false);
    // The last closing tag is the sending script's, so the added call runs after tovraMeeting
    // exists. The first one belongs to the JSON data, where added code would spoil the parsing.
    html.insert(html.rfind("</script>"),
                "window.tovraMeeting.send(JSON.parse(document.getElementById('page').textContent)."
                "callback);");
    res.set_content(html, "text/html; charset=utf-8");
  });

  // Second step: trades the ticket for a session cookie and sends the browser on to the return
  // path.
  server_->get("/v1/auth/messenger", [this](const httplib::Request& req, httplib::Response& res) {
    auto query = strict_query(req, {"ticket", "returnTo"});
    if (!query || !query->contains("ticket") || !query->contains("returnTo") ||
        !valid_return_path(query->at("returnTo"))) {
      return refuse(res, 400, "ticket and returnTo are required, once each");
    }
    std::string cookie;
    {
      std::lock_guard lock(mutex_);
      auto it = tickets_.find(query->at("ticket"));
      // Unknown, used, expired and API tickets all get the same answer. Check and marking share
      // one lock, so of two requests with the same ticket one is refused.
      if (it == tickets_.end() || it->second.used || now_ms() > it->second.expires_at_ms ||
          !it->second.api_state.empty()) {
        return refuse(res, 401, "Unknown or expired ticket");
      }
      it->second.used = true;
      cookie = open_session_locked(it->second.user_id);
    }
    res.set_header("Set-Cookie", cookie);
    res.set_redirect(query->at("returnTo"), 302);
  });

  server_->get("/v1/auth/login", [](const httplib::Request& req, httplib::Response& res) {
    auto query = strict_query(req, {"returnTo"});
    if (!query || !query->contains("returnTo") || !valid_return_path(query->at("returnTo"))) {
      return refuse(res, 400, "returnTo is required, once");
    }
    Value page = Value::object({{"returnTo", Value(query->at("returnTo"))}});
    std::string html = html_page("Sign in to Tovra Meeting", page, false);
    // Goes in at the first "</main>", ahead of the scripts, so the form exists when the line added
    // below looks for its field.
    html.insert(html.find("</main>"),
                "<form id=\"login\" method=\"post\" action=\"/v1/auth/login\">"
                "<input name=\"user\" placeholder=\"@you:example.org\">"
                "<input name=\"password\" type=\"password\">"
                "<input name=\"returnTo\" type=\"hidden\"><button>Sign in</button></form>");
    // The script copies the return path from the page's JSON into the hidden field, so it does not
    // have to be escaped for an HTML attribute.
    html.insert(html.rfind("</script>"),
                "document.querySelector('[name=returnTo]').value ="
                " JSON.parse(document.getElementById('page').textContent).returnTo;");
    res.set_content(html, "text/html; charset=utf-8");
  });

  server_->post("/v1/auth/login", [this](const httplib::Request& req, httplib::Response& res) {
    // The whole header value is compared, so a form sent with "; charset=utf-8" after the type
    // gets the 415 as well.
    if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded") {
      return refuse(res, 415, "A form is expected");
    }
    std::map<std::string, std::string> form;
    for (auto& [name, value] : base::url::form_urlencoded_parse(req.body)) {
      if (name != "user" && name != "password" && name != "returnTo") return refuse(res, 400, "Unknown field");
      if (!form.emplace(name, value).second) return refuse(res, 400, "Repeated field");
    }
    // Just three names get this far and none twice, so a size of 3 means all are present. The
    // lookups with [] from here on find their entries and add none.
    if (form.size() != 3 || !valid_return_path(form["returnTo"])) return refuse(res, 400, "Incomplete form");
    // Without a check_password option, each sign-in through this form fails with 401.
    if (!options_.check_password || !options_.check_password(form["user"], form["password"])) {
      return refuse(res, 401, "Wrong user or password");
    }
    std::string cookie;
    {
      std::lock_guard lock(mutex_);
      cookie = open_session_locked(form["user"]);
    }
    res.set_header("Set-Cookie", cookie);
    // A 303 makes the browser fetch the return path with GET instead of repeating the POST.
    res.set_redirect(form["returnTo"], 303);
  });

  // Serves both "/" and "/meetings". All the names listed are accepted, but just messengerCallback
  // and autoStart change the page; autoStart has no effect without a callback.
  auto home = [this](const httplib::Request& req, httplib::Response& res) {
    auto query = strict_query(req, {"embedded", "messengerScheme", "theme", "language",
                                    "messengerCallback", "autoStart", "source", "workspaceId",
                                    "entry"});
    if (!query) return refuse(res, 400, "Unknown or repeated parameter");
    Value page = Value::object({{"scheme", Value(kScheme)}});
    {
      std::lock_guard lock(mutex_);
      auto user = session_user_locked(req.get_header_value("Cookie"));
      // Being signed out is no error here: the page simply lacks "user", and its script then asks
      // for a sign-in.
      if (user) page.set("user", Value(*user));
    }
    auto callback = query->find("messengerCallback");
    if (callback != query->end()) {
      const std::string prefix = std::string(kScheme) + "://meeting-created?";
      // The page's script later adds the code and join address to this callback and opens it, so
      // it has to start with the messenger's own meeting-created address. 512 bytes still pass,
      // 513 do not.
      if (!callback->second.starts_with(prefix) || callback->second.size() > 512) {
        return refuse(res, 400, "Invalid messengerCallback");
      }
      auto start = query->find("autoStart");
      page.set("callback", Value(callback->second));
      page.set("autoStart", Value(start != query->end() && start->second == "true"));
    }
    res.set_content(html_page("Tovra Meeting", page, true), "text/html; charset=utf-8");
  };
  server_->get("/", home);
  server_->get("/meetings", home);

  server_->post("/v1/meetings", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    auto user = session_user_locked(req.get_header_value("Cookie"));
    if (!user) return refuse(res, 401, "Sign in first");
    Meeting meeting{new_uuid(), new_code(), {}, *user};
    // The join address contains the code, so it is filled in after the meeting has been made with
    // an empty one.
    meeting.join_url = server_->base_url() + "/j/" + meeting.code;
    meetings_.push_back(meeting);
    res.set_content(Value::object({{"code", Value(meeting.code)}, {"join_url", Value(meeting.join_url)}})
                        .to_string(),
                    "application/json");
  });

  // A meeting's status: "created" until its page was opened, "active" after; unknown: 404.
  server_->get("/v1/meetings/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.target.find('?') != std::string::npos) {
      return refuse(res, 400, "No query is taken");
    }
    std::lock_guard lock(mutex_);
    // Recorded before the lookup, so queries for unknown codes show up in status_queries() too.
    status_queries_.push_back(req.matches[1]);
    for (const auto& m : meetings_) {
      if (m.code != req.matches[1]) continue;
      res.set_content(Value::object({{"status", Value(m.opened ? "active" : "created")}}).to_string(),
                      "application/json");
      return;
    }
    refuse(res, 404, "No such meeting");
  });

  server_->get("/j/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
    auto query = strict_query(req, {"embedded", "messengerScheme", "theme", "language", "autoJoin",
                                    "autoJoinMode"});
    if (!query) return refuse(res, 400, "Unknown or repeated parameter");
    std::string code = req.matches[1];
    Value page = Value::object({{"scheme", Value(kScheme)}});
    // Held to the end of the handler: `found` points into meetings_, and another request adding a
    // meeting could move the elements.
    std::lock_guard lock(mutex_);
    Meeting* found = nullptr;
    for (auto& m : meetings_) {
      if (m.code == code) found = &m;
    }
    if (!found) return refuse(res, 404, "No such meeting");
    // Loading the page is enough, also for a guest without a session; the status query and the
    // ongoing list report "active" from then on.
    found->opened = true;
    if (auto user = session_user_locked(req.get_header_value("Cookie"))) page.set("user", Value(*user));
    page.set("meeting", Value::object({{"code", Value(found->code)}, {"joinUrl", Value(found->join_url)}}));
    res.set_content(html_page("Meeting " + found->code, page, true), "text/html; charset=utf-8");
  });

  server_->post("/v1/messenger/([a-z-]+)", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.target.find('?') != std::string::npos) return refuse(res, 400, "No query is taken");
    // No lock is taken here, because messenger_call takes the mutex itself.
    auto [status, body] = messenger_call(req.matches[1], req.body);
    res.status = status;
    res.set_content(body, "application/json");
  });

  // The other origin: a page that opens the callbacks it is given, as a foreign page would.
  other_->get("/foreign", [](const httplib::Request& req, httplib::Response& res) {
    auto query = strict_query(req, {"send"});
    if (!query) return refuse(res, 400, "Unknown or repeated parameter");
    // A missing "send" becomes an empty text, which the script below passes over, so the page then
    // opens nothing.
    Value page = Value::object({{"send", Value(query->contains("send") ? query->at("send") : "")}});
    std::string html = html_page("Elsewhere", page, false);
    html.insert(html.rfind("</script>"),
                "{ const s = JSON.parse(document.getElementById('page').textContent).send;"
                " if (s) window.tovraMeeting.send(s); }");
    res.set_content(html, "text/html; charset=utf-8");
  });
}

void MeetingService::add_finished_meeting(FinishedMeeting meeting) {
  std::lock_guard lock(mutex_);
  finished_.push_back(std::move(meeting));
}

std::vector<MeetingService::FinishedMeeting> MeetingService::finished_meetings() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::vector<std::pair<std::string, std::string>> MeetingService::synced_minutes() const {
  std::lock_guard lock(mutex_);
  return synced_;
}

// Handles one API call in a fixed order: the action, the body's fields, the ticket, then the work
// itself. A malformed request is refused before the ticket is looked at and leaves it usable; a
// refusal after that point has spent it.
std::pair<int, std::string> MeetingService::messenger_call(const std::string& action, std::string_view body) {
  // Lists what each action takes besides browserState and ticket, which belong to every call. Any
  // other field is an error, not ignored.
  static const std::map<std::string, std::set<std::string>, std::less<>> kFields = {
      {"meeting-records", {"historyCursor"}},
      {"meeting-minutes", {"meetingId"}},
      {"meeting-minutes-status", {"meetingId"}},
      {"meeting-minutes-retry", {"meetingId"}},
      {"meeting-minutes-sync", {"meetingId", "workspaceId"}},
  };
  auto known = kFields.find(action);
  if (known == kFields.end()) return api_error(404, "No such action");
  auto parsed = base::json::parse(body);
  if (!parsed || !parsed->as_object()) return api_error(400, "The body is not a JSON object");
  std::map<std::string, std::string> fields;
  for (const auto& member : *parsed->as_object()) {
    if (member.key != "browserState" && member.key != "ticket" && !known->second.contains(member.key)) {
      return api_error(400, "Unknown field " + member.key);
    }
    if (!member.value.as_string()) return api_error(400, member.key + " is not text");
    fields[member.key] = *member.value.as_string();
  }
  const bool needs_meeting = action != "meeting-records";
  // fields holds just the names that were sent, so this test has to come before the lookups with
  // [] further down, which would add missing ones as empty text.
  if (!fields.contains("browserState") || !fields.contains("ticket") ||
      (needs_meeting && !fields.contains("meetingId")) ||
      (action == "meeting-minutes-sync" && !fields.contains("workspaceId"))) {
    return api_error(400, "A required field is missing");
  }

  std::lock_guard lock(mutex_);
  auto ticket = tickets_.find(fields["ticket"]);
  // The ticket has to be presented with the same browser state it was issued for; another caller's
  // state does not do.
  if (ticket == tickets_.end() || ticket->second.used || now_ms() > ticket->second.expires_at_ms ||
      ticket->second.api_state.empty() || ticket->second.api_state != fields["browserState"]) {
    return api_error(401, "Unknown or expired ticket");
  }
  // Spent before the action is tried, so a 404 or 409 below costs the ticket as well. Trying again
  // takes a new browser state too, since issue_ticket accepts each one once.
  ticket->second.used = true;
  const std::string user = ticket->second.user_id;

  if (action == "meeting-records") {
    Value ongoing = Value::array({});
    for (const auto& m : meetings_) {
      if (m.host_user_id != user) continue;
      ongoing.push_back(Value::object({{"id", Value(m.id)},
                                       {"status", Value(m.opened ? "active" : "created")},
                                       {"hostedByMe", true},
                                       {"participantCount", 1},
                                       {"joinUrl", Value(m.join_url)}}));
    }
    // These point into finished_ and hold as long as the lock does. They keep the order in which
    // the meetings were added, and the cursor counts positions in this list.
    std::vector<const FinishedMeeting*> mine;
    for (const auto& m : finished_) {
      if (m.host_user_id == user) mine.push_back(&m);
    }
    std::size_t from = 0;
    if (auto cursor = fields.find("historyCursor"); cursor != fields.end()) {
      const std::string& text = cursor->second;
      // Six digits at most, and nothing else, so stoul below can neither throw nor overflow.
      if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
        return api_error(400, "Invalid history cursor");
      }
      from = std::stoul(text);
      // A cursor equal to the size is allowed and gives an empty page without a next cursor.
      if (from > mine.size()) return api_error(400, "Invalid history cursor");
    }
    Value history = Value::array({});
    // With 45 meetings the first page covers 0 to 19 and returns "20", the second returns "40",
    // and the third covers 40 to 44 and returns null.
    const std::size_t to = std::min(mine.size(), from + kHistoryPage);
    for (std::size_t i = from; i < to; ++i) history.push_back(record_of(*mine[i], user));
    Value next = to < mine.size() ? Value(std::to_string(to)) : Value(nullptr);
    return {200, Value::object({{"ongoing", ongoing}, {"history", history}, {"nextHistoryCursor", next}}).to_string()};
  }

  FinishedMeeting* meeting = nullptr;
  for (auto& m : finished_) {
    // Somebody else's meeting is treated as unknown, so the answer does not tell that it exists.
    // Should an id occur twice, the one added last is taken.
    if (m.id == fields["meetingId"] && m.host_user_id == user) meeting = &m;
  }
  if (!meeting) return api_error(404, "No such meeting");

  if (action == "meeting-minutes") {
    if (meeting->minutes_state != "completed") return api_error(404, "The minutes are not ready");
    // The stored meeting supplies a title, an overview and the host's name; the subject, topics,
    // chapters and markdown repeat them, and the remaining entries are fixed sample text.
    Value minutes = Value::object({{"title", Value(meeting->minutes_title)},
                                   {"subject", Value(meeting->minutes_title)},
                                   {"timeText", "录音时长：约 45 分钟"},
                                   {"participants", Value::array({Value::object(
                                                        {{"name", Value(meeting->host_display_name)},
                                                         {"role", "host"}})})},
                                   {"topics", Value::array({Value::object({{"title", Value(meeting->minutes_title)}})})},
                                   {"overview", Value(meeting->minutes_overview)},
                                   {"chapters", Value::array({Value::object({{"title", Value(meeting->minutes_title)},
                                                                             {"detail", Value(meeting->minutes_overview)}})})},
                                   {"decisions", Value::array({})},
                                   {"actionItems", Value::array({Value::object({{"owner", Value(meeting->host_display_name)},
                                                                                {"text", "Send the notes round"}})})},
                                   {"markdown", Value("# " + meeting->minutes_title + "\n\n" + meeting->minutes_overview + "\n")}});
    Value about = Value::object({{"startedAt", Value(meeting->started_at)},
                                 {"createdAt", Value(meeting->started_at)},
                                 {"code", Value(meeting->id.substr(0, 8))},
                                 {"initiatorDisplayName", Value(meeting->host_display_name)}});
    return {200, Value::object({{"minutes", minutes}, {"meeting", about}}).to_string()};
  }
  if (action == "meeting-minutes-status") {
    // Reading the status is what moves pending minutes on. After a retry or sync the count is 1:
    // the first read lowers it to 0 and reports "pending", the second reports "completed". An id
    // without an entry starts at 0 and completes on its first read.
    if (meeting->minutes_state == "pending") {
      int& reads = pending_reads_[meeting->id];
      if (reads > 0) {
        --reads;
      } else {
        meeting->minutes_state = "completed";
        // Fills in text only where there is none, so a title or overview given with the meeting is
        // kept.
        if (meeting->minutes_title.empty()) meeting->minutes_title = "Meeting minutes";
        if (meeting->minutes_overview.empty()) meeting->minutes_overview = "The minutes of the meeting.";
      }
    }
    return {200, Value::object({{"meetingId", Value(meeting->id)},
                                {"state", Value(meeting->minutes_state)},
                                {"retryable", Value(meeting->minutes_state == "failed" && meeting->retryable)}})
                     .to_string()};
  }
  if (action == "meeting-minutes-retry") {
    // Leaves through the shared end below when the retry is allowed; otherwise nothing has changed
    // but the spent ticket.
    if (meeting->minutes_state != "failed" || !meeting->retryable) return api_error(409, "Nothing to retry");
  } else {
    // The other actions have returned by now, so this branch is the sync, and the check of
    // required fields has made sure that workspaceId was sent.
    const std::string& workspace = fields["workspaceId"];
    if (workspace.empty() || workspace.size() > 256) return api_error(400, "Invalid workspace");
    const bool unsynced = meeting->minutes_state == "unavailable" || meeting->minutes_state == "workspace_missing";
    if (!unsynced || !meeting->sync_eligible) return api_error(409, "The minutes cannot be synced");
    // Recorded after the checks, so synced_minutes() lists accepted syncs and no refused ones.
    synced_.emplace_back(meeting->id, workspace);
  }
  // Retry and sync both end here. The pending state turns away a second retry or sync with 409,
  // and clearing sync_eligible keeps a sync from being accepted later as well.
  meeting->minutes_state = "pending";
  meeting->sync_eligible = false;
  pending_reads_[meeting->id] = 1;
  return {200, Value::object({{"meetingId", Value(meeting->id)}, {"state", "pending"}}).to_string()};
}

}  // namespace testkit
