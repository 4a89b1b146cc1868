#include "testkit/homeserver/oauth_browser.hpp"

#include <httplib.h>

#include <vector>

#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "testkit/pattern.hpp"

namespace testkit {

std::expected<std::string, std::string> oauth_browser_sign_in(std::string_view authorization_url,
                                                              std::string_view username,
                                                              std::string_view password,
                                                              OAuthDecision decision) {
  auto url = base::url::Url::parse(authorization_url);
  if (!url || url->scheme() != "http") return std::unexpected("not an http URL");
  httplib::Client http(url->protocol() + "//" + url->host());
  http.set_read_timeout(30, 0);
  // The URL is sent as the app made it, already encoded.
  http.set_url_encode(false);
  auto form = http.Get(std::string(url->pathname()) + url->search());
  if (!form) return std::unexpected("the authorisation page did not answer");
  if (form->status != 200) {
    return std::unexpected("authorisation page " + std::to_string(form->status) + ": " +
                           form->body + form->get_header_value("Location"));
  }
  std::vector<std::string> m;
  static const Pattern kRequest(R"re(name="request" value="([A-Za-z0-9]+)")re");
  if (!kRequest.search(form->body, m)) return std::unexpected("no login form");
  std::string body;
  base::url::form_urlencoded_append(body, "request", m[1]);
  base::url::form_urlencoded_append(body, "username", username);
  base::url::form_urlencoded_append(body, "password", password);
  base::url::form_urlencoded_append(body, "decision",
                                    decision == OAuthDecision::Allow ? "allow" : "deny");
  auto sent = http.Post("/oauth2/authorize", body, "application/x-www-form-urlencoded");
  if (!sent) return std::unexpected("the login form did not answer");
  if (sent->status != 302 || !sent->has_header("Location")) {
    return std::unexpected("login form " + std::to_string(sent->status) + ": " + sent->body);
  }
  return sent->get_header_value("Location");
}

}  // namespace testkit
