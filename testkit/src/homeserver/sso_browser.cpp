/*
 * Plays the browser's part in a single sign-on with plain HTTP requests: it fetches the login
 * page, picks the form's values out of the HTML with patterns, posts the credentials, and hands
 * back the redirect's Location without requesting it. The fallback variant wraps that sign-in: it
 * follows the first link of a page into it, then requests the address it gets back and expects a
 * 200. Failures come back as text on the error side.
 */
#include "testkit/homeserver/sso_browser.hpp"

#include <httplib.h>

#include <vector>

#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "testkit/pattern.hpp"

namespace testkit {

std::expected<std::string, std::string> sso_browser_sign_in(
    std::string_view sso_url, std::string_view username, std::string_view password,
    const std::optional<std::filesystem::path>& ca_file) {
  auto url = base::url::Url::parse(sso_url);
  // An https address counts only together with a CA file; without one it is refused below like any
  // other scheme.
  const bool tls = url && url->scheme() == "https" && ca_file;
  if (!url || (url->scheme() != "http" && !tls)) return std::unexpected("not an http URL");
  httplib::Client http(url->protocol() + "//" + url->host());
  if (tls) http.set_ca_cert_path(ca_file->string());
  http.set_read_timeout(30, 0);
  // The parsed path and query are already percent-encoded; a second pass would turn "%3A" into
  // "%253A".
  http.set_url_encode(false);
  auto form = http.Get(std::string(url->pathname()) + url->search());
  if (!form) return std::unexpected("the single sign-on page did not answer");
  // httplib leaves redirects alone unless told to follow them, so the 302 itself arrives here.
  if (form->status == 302 && form->has_header("Location")) {
    return form->get_header_value("Location");  // already signed in at the provider
  }
  if (form->status != 200) {
    return std::unexpected("single sign-on page " + std::to_string(form->status) + ": " +
                           form->body);
  }
  std::vector<std::string> m;
  static const Pattern kRequest(R"re(name="sso_request" value="([A-Za-z0-9]+)")re");
  static const Pattern kAction(R"re(<form method="post" action="([^"]+)")re");
  std::vector<std::string> action;
  if (!kRequest.search(form->body, m) || !kAction.search(form->body, action)) {
    return std::unexpected("no login form");
  }
  std::string body;
  base::url::form_urlencoded_append(body, "sso_request", m[1]);
  base::url::form_urlencoded_append(body, "username", username);
  base::url::form_urlencoded_append(body, "password", password);
  // The form's action goes to the same client, so it has to be a path on the host that served the
  // page.
  auto sent = http.Post(action[1], body, "application/x-www-form-urlencoded");
  if (!sent) return std::unexpected("the login form did not answer");
  if (sent->status != 302 || !sent->has_header("Location")) {
    return std::unexpected("login form " + std::to_string(sent->status) + ": " + sent->body);
  }
  return sent->get_header_value("Location");
}

std::expected<void, std::string> sso_browser_complete_fallback(std::string_view fallback_url,
                                                               std::string_view username,
                                                               std::string_view password) {
  auto url = base::url::Url::parse(fallback_url);
  if (!url || url->scheme() != "http") return std::unexpected("not an http URL");
  const std::string origin = url->protocol() + "//" + url->host();
  httplib::Client http(origin);
  http.set_read_timeout(30, 0);
  http.set_url_encode(false);
  auto page = http.Get(std::string(url->pathname()) + url->search());
  if (!page) return std::unexpected("the fallback page did not answer");
  if (page->status != 200) {
    return std::unexpected("fallback page " + std::to_string(page->status) + ": " + page->body);
  }
  std::vector<std::string> link;
  static const Pattern kLink(R"re(<a href="([^"]+)")re");
  if (!kLink.search(page->body, link)) return std::unexpected("no link on the page");
  // Inside an HTML attribute "&" is written "&amp;", so "/a?x=1&amp;y=2" has to become
  // "/a?x=1&y=2" before it is requested.
  static const Pattern kAmp("&amp;");
  std::string href = kAmp.replace_all(link[1], "&");
  auto back = sso_browser_sign_in(origin + href, username, password);
  if (!back) return std::unexpected(back.error());
  auto done_url = base::url::Url::parse(*back);
  if (!done_url) return std::unexpected("not a URL: " + *back);
  // The client is still bound to the fallback page's origin: just the path and query of the
  // returned address are used, whatever host it names.
  auto done = http.Get(std::string(done_url->pathname()) + done_url->search());
  if (!done) return std::unexpected("the completion page did not answer");
  if (done->status != 200) {
    return std::unexpected("completion page " + std::to_string(done->status) + ": " + done->body);
  }
  return {};
}

}  // namespace testkit
