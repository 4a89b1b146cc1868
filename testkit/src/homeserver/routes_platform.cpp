// The sign-in service's contacts directory beside the homeserver: for an authenticated caller,
// every other user of the server is a colleague in one organisation, listed with the display
// name of their profile; the login service's platform token exchange and the user's upstream
// avatar source, handed to the platform double the test gave; and the meeting service's sign-on
// tickets, handed to its double.

#include <algorithm>
#include <chrono>
#include <functional>
#include <tuple>

#include "routes.hpp"

namespace testkit::hs {

namespace {

// The answer of a service beside the homeserver for an authenticated caller: status and JSON body.
using Handover = std::function<std::pair<int, std::string>(const std::string& user_id)>;

// A request handed to the service the test gave, once its caller is authenticated; without a
// service (`pick` gives none) the address is not known.
template <class Pick>
auto hand_over(Core& core, Pick pick) {
  return [&core, pick](const httplib::Request& req, httplib::Response& res, auto&) {
    auto service = pick(req);
    if (!service) {
      reply(res, 404, Value::object({{"errcode", "M_UNRECOGNIZED"}, {"error", "Unrecognized request"}}));
      return;
    }
    std::string user_id;
    {
      std::lock_guard lock(core.mutex());
      auto caller = core.authenticate_locked(access_token_of(req));
      if (!caller) {
        reply_error(res, caller.error());
        return;
      }
      user_id = caller->user_id;
    }
    auto [status, body] = (*service)(user_id);
    res.status = status;
    res.set_content(body, "application/json");
  };
}

}  // namespace

void add_platform_routes(Front& front, Core& core) {
  front.route(
      "GET", "/\\.well-known/tamsi-messenger/config",
      [&core](auto&, httplib::Response& res, auto&) {
        const auto& config = core.options().app_config;
        if (!config) {
          reply(res, 404, Value::object({{"errcode", "M_NOT_FOUND"}, {"error", "Not found"}}));
          return;
        }
        res.status = 200;
        res.set_content(*config, "application/json");
      });
  // With `timeout`, a long poll: held until the directory's version differs from `since` or the
  // time is up, which answers 204 without a body.
  front.route(
      "GET", "/orvanet/v1/contacts",
      [&core](const httplib::Request& req, httplib::Response& res, auto&) {
        std::unique_lock lock(core.mutex());
        auto caller = core.authenticate_locked(access_token_of(req));
        if (!caller) {
          lock.unlock();
          reply_error(res, caller.error());
          return;
        }
        std::int64_t timeout_ms = 0;
        if (req.has_param("timeout")) {
          try {
            timeout_ms = std::max<std::int64_t>(0, std::stoll(req.get_param_value("timeout")));
          } catch (...) {
            lock.unlock();
            reply(res, 400,
                  Value::object({{"errcode", "M_INVALID_PARAM"}, {"error", "Invalid timeout"}}));
            return;
          }
        }
        const std::string since = req.get_param_value("since");
        auto directory = [&] {
          Value contacts = Value::array({});
          std::string version;
          for (const auto& [id, user] : core.state().users) {
            version += id + "=" + user.displayname.value_or("") + ";";
            if (id == caller->user_id) continue;
            auto entry = Value::object({{"userId", id},
                                        {"displayName", user.displayname.value_or(id)},
                                        {"kind", "human"}});
            contacts.push_back(std::move(entry));
          }
          version = std::to_string(std::hash<std::string>{}(version));
          return std::make_pair(std::move(contacts), std::move(version));
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        auto [contacts, version] = directory();
        while (req.has_param("timeout") && version == since && core.serving_locked() &&
               std::chrono::steady_clock::now() < deadline) {
          core.wait_locked(lock, core.state().pos, deadline);
          std::tie(contacts, version) = directory();
        }
        lock.unlock();
        if (req.has_param("timeout") && version == since) {
          res.status = 204;
          return;
        }
        reply(res, 200, Value::object({{"contacts", std::move(contacts)}, {"version", version}}));
      });
  // A bridge's authorisation of one of its workspaces for a room: only a joined member of the
  // room may grant or withdraw it.
  for (const char* method : {"PUT", "DELETE"}) {
    front.route(method,
                std::string("/") + kSeg + "/workspaces/" + kSeg + "/authorized-rooms/" + kSeg,
                authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                  auto room = core.state().rooms.find(a[2]);
                  if (room == core.state().rooms.end()) {
                    return std::unexpected(not_found("Unknown room"));
                  }
                  if (room->second.membership(who.user_id) != "join") {
                    return std::unexpected(forbidden("You are not in room " + a[2]));
                  }
                  return Value::empty_object();
                }));
  }
  front.route("POST", "/kelvane/v1/platform-user-token",
              hand_over(core, [&core](const httplib::Request& req) -> std::optional<Handover> {
                const auto& exchange = core.options().platform_token_exchange;
                if (!exchange) return std::nullopt;
                return [&exchange, &req](const std::string& user_id) {
                  return exchange(user_id, req.body, req.get_header_value("Content-Type"));
                };
              }));
  front.route("GET", "/orvanet/v1/me/avatar-source",
              hand_over(core, [&core](const httplib::Request&) -> std::optional<Handover> {
                const auto& source = core.options().avatar_source;
                if (!source) return std::nullopt;
                return [&source](const std::string& user_id) { return source(user_id); };
              }));
  front.route("POST", "/orvanet/v1/meeting/sso-ticket",
              hand_over(core, [&core](const httplib::Request& req) -> std::optional<Handover> {
                const auto& issue = core.options().meeting_ticket;
                if (!issue) return std::nullopt;
                return [&issue, &req](const std::string& user_id) { return issue(user_id, req.body); };
              }));
  front.route("POST", "/orvanet/v1/minutes/ticket",
              hand_over(core, [&core](const httplib::Request& req) -> std::optional<Handover> {
                const auto& issue = core.options().minutes_ticket;
                if (!issue) return std::nullopt;
                return [&issue, &req](const std::string& user_id) { return issue(user_id, req.body); };
              }));
}

}  // namespace testkit::hs
