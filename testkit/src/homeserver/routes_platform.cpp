// The sign-in service's contacts directory beside the homeserver: for an authenticated caller,
// every other user of the server is a colleague in one organisation, listed with the display
// name of their profile; and the login service's platform token exchange, handed to the
// platform double the test gave.

#include "routes.hpp"

namespace testkit::hs {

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
  front.route(
      "GET", "/corvid-gate/v1/contacts",
      authed(core, [&core](auto&, const Args&, const Caller& who) -> Result<Value> {
        Value contacts = Value::array({});
        for (const auto& [id, user] : core.state().users) {
          if (id == who.user_id) continue;
          auto entry = Value::object(
              {{"userId", id}, {"displayName", user.displayname.value_or(id)}, {"kind", "human"}});
          contacts.push_back(std::move(entry));
        }
        return Value::object({{"contacts", std::move(contacts)}, {"version", "1"}});
      }));
  front.route(
      "POST", "/kelvane/v1/platform-user-token",
      [&core](const httplib::Request& req, httplib::Response& res, auto&) {
        const auto& exchange = core.options().platform_token_exchange;
        if (!exchange) {
          reply(res, 404,
                Value::object({{"errcode", "M_UNRECOGNIZED"}, {"error", "Unrecognized request"}}));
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
        auto [status, body] = exchange(user_id, req.body, req.get_header_value("Content-Type"));
        res.status = status;
        res.set_content(body, "application/json");
      });
}

}  // namespace testkit::hs
