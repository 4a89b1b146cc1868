// Single sign-on at the test homeserver: GET /login/sso/redirect[/{idpId}] answers the identity
// provider's login form (or, for a user already signed in at the provider, goes straight back),
// the form's POST checks the password and sends the browser to the client's redirectUrl with a
// single-use loginToken, which POST /login exchanges as m.login.token.

#include <memory>
#include <mutex>

#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "routes.hpp"

namespace testkit::hs {
namespace {

// Two minutes, counted from the redirect; the token only has to survive the trip back to the
// client.
constexpr std::int64_t kLoginTokenLifetimeMs = 120'000;
// Ten minutes, counted from the first showing of the form; a wrong password does not start the
// time anew.
constexpr std::int64_t kFormLifetimeMs = 600'000;
constexpr const char* kFormPath = "/_testkit/sso/login";
// Where single sign-on of a user-interactive session comes back to.
constexpr const char* kUiaDonePath = "/_testkit/uia/sso/done";

// As with form_page, no-store keeps a page tied to one session out of caches. The title is escaped
// here, the body is not, so callers escape what they insert.
void html_page(httplib::Response& res, int status, std::string_view title, std::string body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content("<!DOCTYPE html>\n<html><head><title>" + html_escape(title) +
                      "</title></head><body>\n" + body + "</body></html>\n",
                  "text/html; charset=utf-8");
}

// Login forms shown and not yet answered: form id -> the client's redirectUrl.
struct PendingForms {
  // The target is kept on the server and the form carries only its id, so a posted form cannot
  // name a different redirectUrl.
  struct Form {
    std::string redirect_url;
    std::int64_t expires_at_ms = 0;
  };
  // Where both locks are held, core's mutex is taken first and this one inside it. Taking them the
  // other way round anywhere could deadlock.
  std::mutex mu;
  std::map<std::string, Form> forms;
};

// Serves both the first showing and the retry after a wrong password. The hidden sso_request field
// brings the form id back with the POST, which is how the handler finds the stored target.
void form_page(httplib::Response& res, int status, const std::string& form_id,
               std::string_view message) {
  std::string body =
      "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body>\n"
      "<h1>Sign in</h1>\n";
  if (!message.empty()) body += "<p class=\"error\">" + html_escape(message) + "</p>\n";
  body += std::string("<form method=\"post\" action=\"") + kFormPath + "\">\n" +
          "<input type=\"hidden\" name=\"sso_request\" value=\"" + html_escape(form_id) + "\">\n" +
          "<input name=\"username\"> <input type=\"password\" name=\"password\">\n"
          "<button type=\"submit\">Sign in</button>\n</form>\n</body></html>\n";
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "text/html; charset=utf-8");
}

// The redirectUrl with loginToken added before any fragment.
void redirect_with_token(httplib::Response& res, Core& core, const std::string& user_id,
                         std::string target) {
  // Login tokens live in core's state, so the caller must hold core's mutex. The map is keyed by
  // the token's hash and the plain token goes only into the redirect, so a lookup has to hash what
  // it is given first.
  std::string token = random_token(32);
  core.state().login_tokens[hash_secret(token)] = {user_id, now_ms() + kLoginTokenLifetimeMs};
  std::string fragment;
  // Browsers do not send a fragment to the server, so a parameter added behind '#' would be lost.
  // The fragment is cut off and put back last: cb?x=1#top becomes cb?x=1&loginToken=T#top.
  if (auto hash = target.find('#'); hash != std::string::npos) {
    fragment = target.substr(hash);
    target.resize(hash);
  }
  // The search runs after the cut, so a '?' inside the fragment does not count: cb#a?b becomes
  // cb?loginToken=T#a?b.
  target += target.find('?') == std::string::npos ? '?' : '&';
  target += "loginToken=" + token + fragment;
  // Browsers follow a 302 with a GET, also when it answers the form's POST, so the password is not
  // sent on to the client's page.
  res.status = 302;
  res.set_header("Location", target);
  res.set_header("Cache-Control", "no-store");
  res.set_content("", "text/plain");
}

}  // namespace

void add_sso_routes(Front& front, Core& core) {
  // The handlers hold this by shared pointer, so the forms outlive this function and last as long
  // as the routes. They are not part of core's state.
  auto pending = std::make_shared<PendingForms>();
  auto start = [&core, pending](const httplib::Request& req, httplib::Response& res, auto&) {
    // A repeated redirectUrl is refused like a missing one, so there is never a question of which
    // of two targets is meant.
    if (req.get_param_value_count("redirectUrl") != 1) {
      return reply_error(res, err(400, "M_MISSING_PARAM", "Missing redirectUrl"));
    }
    std::string target = req.get_param_value("redirectUrl");
    // Parsing only proves that the URL is absolute; the string as received is what gets stored and
    // redirected to.
    auto parsed = base::url::Url::parse(target);
    if (!parsed) {
      return reply_error(res, err(400, "M_INVALID_PARAM", "redirectUrl must be an absolute URL"));
    }
    std::lock_guard lock(core.mutex());
    // A user already signed in at the identity provider goes straight back.
    if (auto preset = core.sso_user_locked(); !preset.empty()) {
      auto user = core.user_id_of(preset);
      // The preset name is checked against the existing users on each request, so one that names
      // nobody gives an error, not a token for an unknown user.
      if (!user || !core.state().users.contains(*user)) {
        return reply_error(res, err(400, "M_UNKNOWN", "No user to sign in with single sign-on"));
      }
      return redirect_with_token(res, core, *user, std::move(target));
    }
    std::string form_id = random_token(24);
    {
      std::lock_guard forms(pending->mu);
      // Expired forms are dropped whenever a new one is handed out, which keeps abandoned sign-ins
      // from piling up without a timer. A form at exactly its expiry time is gone, matching the
      // check in the POST handler.
      std::erase_if(pending->forms,
                    [](const auto& f) { return f.second.expires_at_ms <= now_ms(); });
      pending->forms[form_id] = {std::move(target), now_ms() + kFormLifetimeMs};
    }
    form_page(res, 200, form_id, "");
  };
  // Both paths share one handler, which ignores the provider id: whichever is named, the same form
  // appears.
  front.route("GET", std::string(kClient) + "/login/sso/redirect", start);
  front.route("GET", std::string(kClient) + "/login/sso/redirect/" + kSeg, start);

  front.route("POST", kFormPath,
              [&core, pending](const httplib::Request& req, httplib::Response& res, auto&) {
                // A prefix test, so that a header with a parameter such as "; charset=utf-8"
                // passes too.
                if (!req.get_header_value("Content-Type")
                         .starts_with("application/x-www-form-urlencoded")) {
                  res.status = 400;
                  return res.set_content("Not a form.\n", "text/plain");
                }
                std::map<std::string, std::string> fields;
                // emplace does not overwrite, so its false result reveals a repeated name:
                // username=a&username=b is refused, and neither value is picked.
                for (auto& [k, v] : base::url::form_urlencoded_parse(req.body)) {
                  if (!fields.emplace(std::move(k), std::move(v)).second) {
                    res.status = 400;
                    return res.set_content("A field was given twice.\n", "text/plain");
                  }
                }
                // Indexing yields an empty string for a field that was not sent, so missing fields
                // end in the ordinary refusals below.
                std::string form_id = fields["sso_request"];
                std::string target;
                {
                  // This block takes the forms' lock alone and releases it before core's mutex is
                  // taken, which keeps to the lock order.
                  std::lock_guard forms(pending->mu);
                  auto it = pending->forms.find(form_id);
                  if (it == pending->forms.end() || it->second.expires_at_ms <= now_ms()) {
                    res.status = 400;
                    return res.set_content("This sign-in has expired; start again.\n",
                                           "text/plain");
                  }
                  // Copied, because another request may erase the form as soon as the lock is
                  // released.
                  target = it->second.redirect_url;
                }
                std::lock_guard lock(core.mutex());
                // A malformed name, an unknown user and a wrong password all end in the same
                // message, so the answer does not tell which it was.
                auto user = core.user_id_of(fields["username"]);
                if (!user || !core.state().users.contains(*user) ||
                    !core.check_password_locked(*user, fields["password"])) {
                  // The form is still pending at this point, so the same id goes out again and the
                  // user can retry until the form expires.
                  return form_page(res, 403, form_id, "Invalid username or password");
                }
                {
                  std::lock_guard forms(pending->mu);
                  pending->forms.erase(form_id);  // one sign-in per form
                }
                redirect_with_token(res, core, *user, std::move(target));
              });
}

// The fallback page of "m.login.sso" in user-interactive authentication: a link into single
// sign-on that comes back to the session; once back, the session counts as authenticated for
// the user who started it, and the client repeats its request with the session alone.
void add_uia_sso_fallback_routes(Front& front, Core& core) {
  front.route("GET", std::string(kClient) + "/auth/m.login.sso/fallback/web",
              [&core](const httplib::Request& req, httplib::Response& res, auto&) {
                std::string session = req.get_param_value("session");
                std::lock_guard lock(core.mutex());
                // The browser brings no access token here; knowing the id of an open session is
                // what admits it.
                if (session.empty() || !core.state().uia_requests.contains(session)) {
                  return html_page(res, 400, "Unknown session", "<p>Unknown session.</p>\n");
                }
                // The address already has a query, so redirect_with_token adds its parameter with
                // '&' and the browser returns to ...done?session=S&loginToken=T.
                std::string back = core.base_url_locked() + kUiaDonePath + "?session=" + session;
                std::string query;
                // The return address has its own '?' and '='. Encoding makes it a single
                // redirectUrl value; unencoded, an '&' in it would split it into several
                // parameters.
                base::url::form_urlencoded_append(query, "redirectUrl", back);
                std::string link = std::string(kClient) + "/login/sso/redirect?" + query;
                html_page(res, 200, "Authentication",
                          "<p>Confirm your identity to continue.</p>\n<a href=\"" +
                              html_escape(link) + "\">Continue with single sign-on</a>\n");
              });
  front.route(
      "GET", kUiaDonePath, [&core](const httplib::Request& req, httplib::Response& res, auto&) {
        // One lock spans the whole handler: the iterators stay valid, and no other request can use
        // the same token between the lookup and the erase.
        std::lock_guard lock(core.mutex());
        auto request = core.state().uia_requests.find(req.get_param_value("session"));
        if (request == core.state().uia_requests.end()) {
          return html_page(res, 400, "Unknown session", "<p>Unknown session.</p>\n");
        }
        auto& tokens = core.state().login_tokens;
        auto token = tokens.find(hash_secret(req.get_param_value("loginToken")));
        if (token == tokens.end() || token->second.expires_at_ms <= now_ms()) {
          return html_page(res, 403, "Authentication failed", "<p>Invalid login token.</p>\n");
        }
        // Copied before the erase, which destroys the entry the name is read from.
        std::string user = token->second.user_id;
        tokens.erase(token);  // single use
        // The token is already spent when the users are compared, so signing in as somebody else
        // uses it up as well and the user has to start again from the fallback page.
        if (user != request->second.user_id) {
          return html_page(res, 403, "Authentication failed",
                           "<p>You signed in as another user.</p>\n");
        }
        // Reached only with a valid token of the session's own user. The flag is the actual
        // result; the page's script merely signals that the window is finished and passes on
        // neither token nor session.
        request->second.sso_done = true;
        html_page(res, 200, "Authentication complete",
                  "<p>Authentication complete. You may close this window.</p>\n<script>\n"
                  "if (window.onAuthDone) window.onAuthDone();\n"
                  "else if (window.opener && window.opener.postMessage)\n"
                  "  window.opener.postMessage('authDone', '*');\n</script>\n");
      });
}

}  // namespace testkit::hs
