/*
 * Shared plumbing for the HTTP routes: a route function returns a JSON value or a Matrix error,
 * and the wrappers turn either into a reply. Both wrappers hold the core mutex while the route
 * function runs, release it before writing the response, and then call the core's save. Route
 * functions therefore run with the lock already held.
 */
#include "routes.hpp"

namespace testkit::hs {

void reply(httplib::Response& res, int status, const Value& body) {
  res.status = status;
  res.set_content(body.to_string(), "application/json");
}

void reply_error(httplib::Response& res, const MatrixError& e) {
  reply(res, e.status, e.body());
}

// An empty body becomes an empty object only with allow_empty; otherwise it goes to the parser.
Result<Value> json_body(const httplib::Request& req, bool allow_empty) {
  if (req.body.empty() && allow_empty) return Value::empty_object();
  auto v = base::json::parse(req.body);
  if (!v) return std::unexpected(err(400, "M_NOT_JSON", "Content not JSON: " + v.error().message));
  if (!v->is_object()) return std::unexpected(bad_json("Content must be a JSON object"));
  return std::move(*v);
}

Result<Value> event_content_body(const httplib::Request& req) {
  constexpr std::size_t kMaxEventBytes = 65536;
  // Measured on the raw bytes before parsing: 65536 passes, 65537 gets a 413.
  if (req.body.size() > kMaxEventBytes) {
    return std::unexpected(err(413, "M_TOO_LARGE", "event too large"));
  }
  return json_body(req);
}

std::string access_token_of(const httplib::Request& req) {
  std::string auth = req.get_header_value("Authorization");
  // "Bearer " is 7 characters, so a header with nothing after it falls through to the query
  // parameter.
  if (auth.size() > 7 && auth.compare(0, 7, "Bearer ") == 0) return auth.substr(7);
  if (req.has_param("access_token")) return req.get_param_value("access_token");
  return {};
}

Handler authed(Core& core, AuthedFn fn) {
  return [&core, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res,
                                     const Args& args) {
    Result<Value> answer;
    {
      std::lock_guard lock(core.mutex());
      // If authentication fails, fn is not called and the error becomes the answer.
      auto caller = core.authenticate_locked(access_token_of(req));
      answer = caller ? fn(req, args, *caller) : std::unexpected(caller.error());
    }
    if (answer) {
      reply(res, 200, *answer);
    } else {
      reply_error(res, answer.error());
    }
    (void)core.save_if_dirty();
  };
}

Handler open(Core& core, OpenFn fn) {
  return [&core, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res,
                                     const Args& args) {
    Result<Value> answer;
    {
      std::lock_guard lock(core.mutex());
      answer = fn(req, args);
    }
    if (answer) {
      reply(res, 200, *answer);
    } else {
      reply_error(res, answer.error());
    }
    (void)core.save_if_dirty();
  };
}

std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace testkit::hs
