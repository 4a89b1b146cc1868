// The upstream session service's routes: the session's state and keep-alive, re-authorisation
// with a ticket (the upstream's reauthorisation and callback pages are served here too, standing
// in for the upstream origin), and the user's organisations. A lapsed upstream session answers
// the requests that need it with 409 and the error "reauth_required".

#include "routes.hpp"
#include "session_service.hpp"

namespace testkit::hs {
namespace {

// The prefix of the routes that run through authed; the two browser pages at the end are
// registered outside it.
constexpr const char* kService = "/orvanet/v1";
// Used twice when a ticket is issued: for its steady-clock deadline and for the expires_in sent to
// the client, so the two agree at 300 seconds.
constexpr std::chrono::seconds kTicketLifetime{300};

// The role belongs to the entry, not to a user: everyone who selects org-lab is reported as its
// admin.
struct Organization {
  const char* id;
  const char* name;
  const char* status;
  const char* role;
};
// The order matters: the first entry is the one current_of gives a user who has not switched yet,
// so the table must not become empty.
constexpr Organization kOrganizations[] = {
    {"org-main", "Main Organisation", "active", "member"},
    {"org-lab", "Research Lab", "active", "admin"},
};

MatrixError reauth_required() {
  return err(409, "M_UNKNOWN", "reauth_required");
}

// Gives the user's chosen organisation, storing the default on first use. try_emplace leaves an
// existing entry alone, so a user who switched to org-lab keeps it. Even a GET may therefore write
// to the service's map.
const std::string& current_of(SessionService& service, const std::string& user_id) {
  auto [it, added] = service.current_organization.try_emplace(user_id, kOrganizations[0].id);
  (void)added;
  return it->second;
}

Value option(const Organization& o, bool current) {
  return Value::object({{"id", o.id},
                        {"name", o.name},
                        {"status", o.status},
                        {"role", o.role},
                        {"current", current}});
}

// Builds the answer shared by the list and switch routes. The current organisation appears twice:
// for a user on org-lab, "current" holds org-lab, and the list holds org-main with current false
// and org-lab with current true.
Value selection(SessionService& service, const std::string& user_id) {
  const std::string& current = current_of(service, user_id);
  Value list = Value::array({});
  // Stays a default Value if the stored id matches no entry. The switch route stores only ids
  // taken from the table, so removing an entry from the table is what would break the match.
  Value chosen;
  for (const auto& o : kOrganizations) {
    list.push_back(option(o, current == o.id));
    if (current == o.id) chosen = option(o, true);
  }
  return Value::object({{"current", std::move(chosen)}, {"organizations", std::move(list)}});
}

// The caller's ticket, with its state brought up to date.
Result<SessionService::Ticket*> ticket_of(SessionService& service, const std::string& ticket,
                                          const Caller& who) {
  // Another user's ticket gets the same 404 as a missing one, so the answer does not reveal that
  // the ticket exists.
  auto it = service.tickets.find(ticket);
  if (it == service.tickets.end() || it->second.user_id != who.user_id) {
    return std::unexpected(err(404, "M_NOT_FOUND", "Unknown reauthorization ticket"));
  }
  // No timer expires tickets; the change happens when a ticket is looked at. Only a pending one
  // can expire: a ticket that is completed or failed keeps that state after its 300 seconds.
  if (it->second.status == "pending" && std::chrono::steady_clock::now() >= it->second.expires_at) {
    it->second.status = "expired";
  }
  // Points at the entry inside the map, so it must not be used once the ticket is erased.
  return &it->second;
}

// The title is escaped here but the body is inserted as it is, so callers must escape any request
// value they put into the body.
void page(httplib::Response& res, int status, const std::string& title, const std::string& body) {
  res.status = status;
  res.set_content("<!DOCTYPE html>\n<html><head><title>" + html_escape(title) +
                      "</title></head><body>\n" + body + "</body></html>\n",
                  "text/html; charset=utf-8");
}

}  // namespace

// A re-authorisation runs through several routes: the POST issues a ticket, the browser opens its
// authorize_url and follows the link to the callback, the callback settles the ticket, and the
// client polls the ticket's state. The handlers keep references to core and service, so both must
// outlive the routes.
void add_session_routes(Front& front, Core& core, SessionService& service) {
  const std::string base = kService;
  front.route("GET", base + "/session/upstream",
              authed(core, [&service](auto&, const Args&, const Caller& who) -> Result<Value> {
                // A lapse is plain membership in a set of user ids. This route reports it as a
                // normal answer, where keepalive turns the same condition into a 409.
                bool lapsed = service.lapsed.contains(who.user_id);
                return Value::object({{"status", lapsed ? "reauth_required" : "ok"}});
              }));
  front.route("POST", base + "/session/keepalive",
              authed(core, [&service](auto&, const Args&, const Caller& who) -> Result<Value> {
                // Keep-alive does not revive a lapsed session; the user has to go through a
                // ticket.
                if (service.lapsed.contains(who.user_id)) return std::unexpected(reauth_required());
                return Value::empty_object();
              }));
  front.route(
      "POST", base + "/session/reauthorize",
      authed(core, [&core, &service](auto&, const Args&, const Caller& who) -> Result<Value> {
        // The browser pages carry no access token, so the ticket is all the callback has to find
        // the user by.
        std::string ticket = random_token(43);
        service.tickets[ticket] = SessionService::Ticket{
            .user_id = who.user_id,
            .status = "pending",
            .error = std::nullopt,
            .expires_at = std::chrono::steady_clock::now() + kTicketLifetime};
        // The page's address and the allowed origin come from the same option, so the client is
        // told to accept exactly the origin it is sent to.
        const std::string& origin = core.options().upstream_origin;
        return Value::object(
            {{"ticket", ticket},
             {"authorize_url", origin + "/upstream/tamsione/reauth?ticket=" + ticket},
             {"expires_in", static_cast<std::uint64_t>(kTicketLifetime.count())},
             {"allowed_origins", Value::array({Value(origin)})}});
      }));
  front.route("GET", base + "/session/reauthorize/" + kSeg,
              authed(core, [&service](auto&, const Args& args, const Caller& who) -> Result<Value> {
                auto ticket = ticket_of(service, args.at(0), who);
                if (!ticket) return std::unexpected(ticket.error());
                // ticket_of has already updated the state, so a poll 301 seconds after issue reads
                // "expired" even if nobody opened the page.
                Value out = Value::object({{"status", (*ticket)->status}});
                if ((*ticket)->error) out.set("error", *(*ticket)->error);
                return out;
              }));
  front.route("DELETE", base + "/session/reauthorize/" + kSeg,
              authed(core, [&service](auto&, const Args& args, const Caller& who) -> Result<Value> {
                // The lookup comes first so that a user can delete only their own ticket, whatever
                // its state. Afterwards a poll gets 404 and the callback page 400.
                if (auto ticket = ticket_of(service, args.at(0), who); !ticket) {
                  return std::unexpected(ticket.error());
                }
                service.tickets.erase(args.at(0));
                return Value::empty_object();
              }));
  front.route("GET", base + "/organizations",
              authed(core, [&service](auto&, const Args&, const Caller& who) -> Result<Value> {
                if (service.lapsed.contains(who.user_id)) return std::unexpected(reauth_required());
                return selection(service, who.user_id);
              }));
  front.route(
      "POST", base + "/organizations/switch",
      authed(
          core,
          [&service](const httplib::Request& req, const Args&, const Caller& who) -> Result<Value> {
            auto body = json_body(req);
            // The body is checked before the lapse, so a malformed request gets 400 even while the
            // session is lapsed.
            if (!body) return std::unexpected(body.error());
            const Value* id = body->find("organization_id");
            if (!id || !id->as_string()) {
              return std::unexpected(err(400, "M_BAD_JSON", "organization_id must be a string"));
            }
            if (service.lapsed.contains(who.user_id)) return std::unexpected(reauth_required());
            // Storing only an id found in the table keeps the rule selection relies on; an unknown
            // id gets 404 and leaves the earlier choice in place.
            for (const auto& o : kOrganizations) {
              if (*id->as_string() == o.id) {
                service.current_organization[who.user_id] = o.id;
                return selection(service, who.user_id);
              }
            }
            return std::unexpected(err(404, "M_NOT_FOUND", "Unknown organization"));
          }));
  // The caller's organisation context.
  auto context = [&service](auto&, const Args&, const Caller& who) -> Result<Value> {
    if (service.lapsed.contains(who.user_id)) return std::unexpected(reauth_required());
    const std::string& current = current_of(service, who.user_id);
    for (const auto& o : kOrganizations) {
      if (current == o.id) {
        // The role stands beside the organisation here, not inside it as in the list.
        return Value::object({{"organization", Value::object({{"id", o.id}, {"name", o.name}})},
                              {"role", o.role}});
      }
    }
    return Value::empty_object();
  };
  front.route("GET", base + "/me", authed(core, context));

  // The upstream's pages, as a browser sees them.
  front.route("GET", "/upstream/tamsione/reauth",
              [&core, &service](const httplib::Request& req, httplib::Response& res, const Args&) {
                std::string ticket = req.get_param_value("ticket");
                // This handler and the callback are not wrapped in authed, so each takes core's
                // mutex itself before it touches the tickets.
                std::lock_guard lock(core.mutex());
                // Only the ticket's existence matters for this page; whether it is still pending
                // and in time is decided by the callback.
                if (!service.tickets.contains(ticket)) {
                  page(res, 404, "Unknown ticket", "<p>This link is no longer valid.</p>\n");
                  return;
                }
                // The link is relative: from /upstream/tamsione/reauth it leads to
                // /upstream/tamsione/callback.
                page(res, 200, "Sign in again",
                     "<a href=\"callback?ticket=" + html_escape(ticket) + "\">Continue</a>\n");
              });
  front.route("GET", "/upstream/tamsione/callback",
              [&core, &service](const httplib::Request& req, httplib::Response& res, const Args&) {
                std::lock_guard lock(core.mutex());
                auto it = service.tickets.find(req.get_param_value("ticket"));
                // The deadline is compared here as well because only ticket_of writes "expired";
                // an unpolled ticket still says "pending" after its time. Requiring "pending" also
                // means a ticket is settled once: a second visit gets 400.
                if (it == service.tickets.end() || it->second.status != "pending" ||
                    std::chrono::steady_clock::now() >= it->second.expires_at) {
                  page(res, 400, "Not signed in", "<p>This link is no longer valid.</p>\n");
                  return;
                }
                // With error=access_denied in the query, the ticket becomes "failed", the client's
                // poll returns that text as "error", and the session stays lapsed.
                if (req.has_param("error")) {
                  it->second.status = "failed";
                  it->second.error = req.get_param_value("error");
                } else {
                  it->second.status = "completed";
                  // The lapse is lifted for the user as a whole, so the routes that answered 409
                  // work again at once, without waiting for the client's next poll.
                  service.lapsed.erase(it->second.user_id);
                }
                page(res, 200, "Done", "<p>You can close this window.</p>\n");
              });
}

}  // namespace testkit::hs
