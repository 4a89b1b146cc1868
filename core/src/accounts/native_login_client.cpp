/*
 * Finds out whether an SSO address offers a native login and, if it does, fetches, checks and
 * follows up the login transaction. begin_native_login walks the redirects itself, one GET per
 * hop, until an answer is no redirect; a JSON success then passes through read_transaction for its
 * shape and validate for its meaning. An empty optional from it means that no native login is
 * offered, while an error text means that the attempt failed. A transaction that passed carries
 * the owner secret with which fetch_login_status and send_authorized_request authorize themselves.
 * The organization helpers turn typed or received text into a plain origin.
 */
#include "matrix_core/accounts/native_login_client.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <set>

#include "base/crypto/uuid.hpp"
#include "base/http/response.hpp"
#include "base/json/content.hpp"
#include "base/text/text.hpp"
#include "base/url/form_urlencoded.hpp"

namespace matrix_core::accounts {
namespace {

// Counts requests, not redirects: the start request and 15 followed redirects fit, and a redirect
// in the sixteenth answer ends the discovery with an error.
constexpr std::size_t kMaxDiscoveryRequests = 16;
// Set on each request separately, so a discovery with several redirects can last several times as
// long.
constexpr auto kRequestTimeout = std::chrono::seconds(15);
// Measured from the start time that the caller hands to fetch_login_status, not from the first
// status request.
constexpr auto kPageLoadLimit = std::chrono::seconds(30);
// A transaction or a status is a few hundred bytes.
constexpr std::uint64_t kAnswerLimit = 64 * 1024;

// The keys an answer may hold. One unknown key refuses the whole transaction, so a server may send
// a new field only after it is listed here. All of them are required except upstream_issuer, which
// may be missing or null.
constexpr std::array<std::string_view, 11> kTransactionKeys = {
    "transaction_id", "method",     "page_url", "status_url",      "cancel_url", "complete_url",
    "logout_url",     "expires_in", "owner",    "upstream_issuer", "version"};

// Accepts tab and the bytes from space to '~'; empty text passes. The cast matters where char is
// signed: a byte such as 0xC3 would otherwise be compared as a negative number.
bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7e);
  });
}

// Timeouts, rate limits and server errors are told apart from refusals: 503 is reported as an
// unavailable service, 404 is not.
bool unavailable_status(int status) {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::expected<base::url::Url, std::string> redirect_url(const base::http::Headers& headers,
                                                        const base::url::Url& current) {
  auto location = headers.get("Location");
  if (!location || !visible_ascii(*location))
    return std::unexpected("Missing login redirect from " + hop(current));
  // A relative Location resolves against the current address: from /sso/start, "next" leads to
  // /sso/next. The scheme is not judged here; the loop in begin_native_login runs ensure_https on
  // the result before requesting it.
  auto next = base::url::Url::parse(*location, &current);
  if (!next) return std::unexpected("Invalid login redirect from " + hop(current));
  return std::move(*next);
}

const base::json::Value* member(const base::json::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}
// A value of another type reads the same as a missing key, so callers have one case to handle.
std::optional<std::string> text_member(const base::json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  if (!m || !m->as_string()) return std::nullopt;
  return *m->as_string();
}
std::optional<std::uint64_t> u64_member(const base::json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  if (!m || !m->as_u64()) return std::nullopt;
  return *m->as_u64();
}

// Exactly the transaction's keys, none repeated; the values' types checked.
std::optional<NativeLoginTransaction> read_transaction(std::string_view body) {
  base::json::Reader reader(body);
  base::json::Content content;
  if (!base::json::Content::read(reader, content) || !reader.finish()) return std::nullopt;
  const auto* members = content.as_object();
  if (!members) return std::nullopt;
  // Repeats must be caught on the raw members, before the conversion to a value below. With
  // "method" given twice, the second insert reports false and the answer is refused instead of one
  // of the two values winning.
  std::set<std::string_view> seen;
  for (const auto& m : *members) {
    if (std::find(kTransactionKeys.begin(), kTransactionKeys.end(), m.key) ==
        kTransactionKeys.end()) {
      return std::nullopt;
    }
    if (!seen.insert(m.key).second) return std::nullopt;
  }
  auto value = content.to_value();
  NativeLoginTransaction t;
  auto id = text_member(value, "transaction_id");
  auto method = text_member(value, "method");
  auto page = text_member(value, "page_url");
  auto status = text_member(value, "status_url");
  auto cancel = text_member(value, "cancel_url");
  auto complete = text_member(value, "complete_url");
  auto logout = text_member(value, "logout_url");
  auto expires = u64_member(value, "expires_in");
  auto owner = text_member(value, "owner");
  auto version = u64_member(value, "version");
  if (!id || !method || !page || !status || !cancel || !complete || !logout || !expires || !owner ||
      !version) {
    return std::nullopt;
  }
  // Missing and null both leave the issuer empty; any other type refuses the transaction. An empty
  // issuer also narrows allows_navigation, which then skips its issuer, WeChat and Google rules.
  if (const auto* issuer = member(value, "upstream_issuer"); issuer && !issuer->is_null()) {
    if (!issuer->as_string()) return std::nullopt;
    t.upstream_issuer = *issuer->as_string();
  }
  // The addresses are URLs, and the version a 32-bit number: anything else is no transaction.
  for (const auto* url : {&page, &status, &cancel, &complete, &logout}) {
    // Only tests that the address parses on its own, without a base, so a relative path fails.
    // Origin and path are compared later, in validate.
    if (!base::url::Url::parse(**url)) return std::nullopt;
  }
  if (t.upstream_issuer && !base::url::Url::parse(*t.upstream_issuer)) return std::nullopt;
  // Must come before the assignment to t.version: cut to 32 bits, 4294967297 would turn into 1 and
  // pass for the version that validate accepts.
  if (*version > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  t.transaction_id = *id;
  t.method = *method;
  t.page_url = *page;
  t.status_url = *status;
  t.cancel_url = *cancel;
  t.complete_url = *complete;
  t.logout_url = *logout;
  t.expires_in = *expires;
  t.owner = *owner;
  t.version = *version;
  return t;
}

// One format for two values: the owner secret and the page's ticket are both exactly 43 letters,
// digits, '-' or '_'. The cast keeps isalnum defined for bytes above 0x7f.
bool owner_secret_ok(std::string_view owner) {
  return owner.size() == 43 && std::all_of(owner.begin(), owner.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
         });
}

// A discovery answer's whole body, at most kAnswerLimit bytes; none when it cannot be read or
// is larger.
base::Task<std::optional<std::string>> read_answer(base::http::StreamingResponse& response) {
  std::string body;
  while (true) {
    auto next = response.next_chunk();
    auto chunk = co_await std::move(next);
    // Three outcomes per chunk: an error gives none, an empty optional marks the end and returns
    // what was gathered, and anything else is appended.
    if (!chunk) co_return std::nullopt;
    if (!*chunk) co_return body;
    // Compared by subtraction before appending. body never exceeds the limit, so the difference
    // cannot wrap: with 65,000 bytes gathered, a chunk of 536 still fits and one of 537 gives
    // none.
    if ((*chunk)->size() > kAnswerLimit - body.size()) co_return std::nullopt;
    body += **chunk;
  }
}

// The owner secret serves as the bearer token. In a transaction that passed validate it has only
// letters, digits, '-' and '_', so it cannot break the header line.
base::http::Request bearer(base::http::Request request, const NativeLoginTransaction& t) {
  request.headers.set("Authorization", "Bearer " + t.owner);
  request.timeout = kRequestTimeout;
  request.max_body_size = kAnswerLimit;
  return request;
}

}  // namespace

std::expected<std::shared_ptr<NativeLoginClient>, std::string> NativeLoginClient::create(
    asio::any_io_executor executor, std::optional<std::filesystem::path> ca_file) {
  base::http::ClientOptions options;
  // Lets a cookie set by one discovery hop go out with later requests made through the same
  // client.
  options.cookies = true;
  options.timeout = kRequestTimeout;
  options.max_body_size = kAnswerLimit;
  options.ca_file = std::move(ca_file);
  return std::make_shared<NativeLoginClient>(std::move(executor), std::move(options));
}

// Applied to every discovery hop before it is requested, to the upstream issuer and to each
// endpoint of a transaction. An address with a user name or password in it is refused as well.
std::expected<void, std::string> ensure_https(const base::url::Url& url) {
  if (url.scheme() != "https" || !url.has_host() || url.hostname().empty() ||
      url.has_credentials()) {
    return std::unexpected("Login requires a secure HTTPS endpoint");
  }
  return {};
}

// Names an address in error texts by origin and path. The query is left out, since it can hold
// one-time values such as the ticket.
std::string hop(const base::url::Url& url) {
  return url.origin().serialize() + std::string(url.pathname());
}

// With errcode "M_FORBIDDEN" and error "No access" the result is "M_FORBIDDEN: No access"; with
// one of them, that one alone. An empty string or a value of another type counts as missing.
std::optional<std::string> error_detail(const base::json::Value& body) {
  if (!body.is_object()) return std::nullopt;
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    const auto* value = body.find(key);
    if (!value || !value->as_string() || value->as_string()->empty()) return std::nullopt;
    return std::string(*value->as_string());
  };
  auto code = text("errcode");
  auto error = text("error");
  if (code && error) return *code + ": " + *error;
  if (code) return code;
  return error;
}

std::optional<std::string> body_error_detail(std::string_view body) {
  auto value = base::json::parse(body);
  if (!value) return std::nullopt;
  return error_detail(*value);
}

// Matches the start of the value, so "application/json; charset=utf-8" passes, while
// "application/problem+json" does not. The comparison is case-sensitive.
bool is_json_content_type(const base::http::Headers& headers) {
  auto type = headers.get("Content-Type");
  return type && visible_ascii(*type) && type->size() >= 16 &&
         type->starts_with("application/json");
}

std::string status_with_reason(int status) {
  return base::http::status_with_reason(status);
}

std::string completion_rejected_text(int status, const base::url::Url& completion) {
  return "Login completion was rejected with " + status_with_reason(status) + " by " +
         hop(completion);
}

std::string callback_failure_text(const base::url::Url& at, const base::http::Response& answer) {
  std::optional<std::string> detail;
  // The server's own words come first, even for a 2xx answer. Without them a 2xx means that the
  // callback ended on a page instead of returning to the app, which points to the allowlist; other
  // statuses are just named.
  if (is_json_content_type(answer.headers)) detail = body_error_detail(answer.body);
  if (detail) {
    return "The Matrix sign-in callback at " + hop(at) + " failed with " +
           status_with_reason(answer.status) + ": " + *detail;
  }
  if (answer.status >= 200 && answer.status <= 299) {
    return "The homeserver finished the sign-in at " + hop(at) +
           " without returning to the app; the SSO client redirect allowlist must contain the "
           "exact Messenger callback";
  }
  return "The Matrix sign-in callback at " + hop(at) + " failed with " +
         status_with_reason(answer.status);
}

namespace {

// "scheme://" at the start: a letter, then letters, digits, "+", "-" and "." up to "://".
bool has_scheme_prefix(std::string_view text) {
  auto sep = text.find("://");
  // The test for position 0 also guards text[0] below: "://host" has no scheme, and empty text has
  // no separator at all. "localhost:8080" lacks "://" too, so it counts as a bare host.
  if (sep == std::string_view::npos || sep == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  return std::all_of(
      text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(sep), [&](char c) {
        return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      });
}

// organization_identifier pairs the flags with schemes: is_public admits https, local admits http.
struct HostClass {
  bool is_public = false;
  bool local = false;
};

// A dotted domain or any IPv4 address is public; "localhost", 127.x.x.x and the IPv6 loopback
// are local (and count as public too).
std::optional<HostClass> classify_host(const base::url::Url& url) {
  auto kind = url.host_kind();
  if (!kind || url.hostname().empty()) return std::nullopt;
  std::string_view host = url.hostname();
  switch (*kind) {
    case base::url::HostKind::kIpv4:
      return HostClass{true, host.starts_with("127.")};
    case base::url::HostKind::kIpv6: {
      // Other IPv6 addresses get neither flag, so organization_identifier refuses them under both
      // schemes.
      bool loopback = host == "[::1]" || host == "::1";
      return HostClass{loopback, loopback};
    }
    default: {
      // The size test has to come first: this form of std::equal reads as many characters from the
      // literal as the host has, so a longer host would run past its end.
      bool local =
          host.size() == 9 && std::equal(host.begin(), host.end(), "localhost", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
          });
      // A single name without a dot, such as "intranet", gets neither flag and is refused.
      return HostClass{local || host.find('.') != std::string_view::npos, local};
    }
  }
}

}  // namespace

// Turns text into the origin it names, or none. A bare host is read as https, a trailing slash is
// dropped, and a path, query, fragment or credentials refuse the text instead of being cut off.
// The limit of 512 bytes applies after trimming and before the scheme is added.
std::optional<std::string> organization_identifier(std::string_view text) {
  auto trimmed = base::text::trim(text);
  if (trimmed.empty() || trimmed.size() > 512) return std::nullopt;
  std::string candidate =
      has_scheme_prefix(trimmed) ? std::string(trimmed) : "https://" + std::string(trimmed);
  auto url = base::url::Url::parse(candidate);
  if (!url) return std::nullopt;
  auto host = classify_host(*url);
  if (!host || url->has_credentials() || url->pathname() != "/" || url->query() ||
      url->fragment()) {
    return std::nullopt;
  }
  const bool allowed =
      (url->scheme() == "https" && host->is_public) || (url->scheme() == "http" && host->local);
  if (!allowed) return std::nullopt;
  return url->origin().serialize();
}

// answered_by is the address that returned the transaction after all redirects, not the start
// address. The endpoints must share its origin; the upstream issuer may live elsewhere but needs
// HTTPS and neither query nor fragment.
std::expected<void, std::string> validate(const NativeLoginTransaction& t,
                                          const base::url::Url& answered_by) {
  if (t.upstream_issuer) {
    auto issuer = base::url::Url::parse(*t.upstream_issuer);
    if (!issuer) return std::unexpected("Invalid native login upstream issuer");
    if (auto secure = ensure_https(*issuer); !secure) return std::unexpected(secure.error());
    if (issuer->query() || issuer->fragment()) {
      return std::unexpected("Invalid native login upstream issuer");
    }
  }
  // Lifetimes from 1 to 600 pass; 0 and 601 do not. The id must parse as a UUID before it is built
  // into the expected paths below, so it cannot add path segments of its own.
  if (t.method != "dingtalk" || t.version != 1 || t.expires_in < 1 || t.expires_in > 600 ||
      !owner_secret_ok(t.owner) || !base::crypto::Uuid::parse(t.transaction_id)) {
    return std::unexpected("Invalid native login contract");
  }
  const std::string prefix = "/native-login/" + t.transaction_id + "/";
  struct Endpoint {
    const std::string* url;
    std::string expected_suffix;
    bool exact = false;
  };
  // A suffix match lets the server keep its endpoints under a path prefix. complete_url must match
  // in full: for an answer from /sso/start it is /sso/start/native-complete. The page has to stay
  // first, because the query checks below treat index 0 as the page.
  const Endpoint endpoints[] = {
      {&t.page_url, prefix + "bootstrap"},
      {&t.status_url, prefix + "status"},
      {&t.cancel_url, prefix + "cancel"},
      {&t.complete_url, std::string(answered_by.pathname()) + "/native-complete", true},
      {&t.logout_url, "/session/end"},
  };
  std::vector<base::url::Url> parsed;
  for (const auto& e : endpoints) {
    auto url = base::url::Url::parse(*e.url);
    // Never unparsable once read; validate's own answers are the five it knows.
    if (!url) return std::unexpected("Native login endpoint changed origin");
    if (auto secure = ensure_https(*url); !secure) return std::unexpected(secure.error());
    if (url->origin() != answered_by.origin() || url->fragment()) {
      return std::unexpected("Native login endpoint changed origin");
    }
    parsed.push_back(std::move(*url));
  }
  // parsed and endpoints line up by index, since the loop above returns at the first address it
  // cannot accept and never skips one.
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    std::string_view path = parsed[i].pathname();
    bool ok = endpoints[i].exact ? path == endpoints[i].expected_suffix
                                 : path.ends_with(endpoints[i].expected_suffix);
    if (!ok) return std::unexpected("Invalid native login endpoints");
  }
  // The page carries exactly one query pair, its one-time ticket; the other endpoints none.
  auto page_query = base::url::form_urlencoded_parse(parsed[0].query().value_or(""));
  if (page_query.size() != 1 || page_query[0].first != "ticket" ||
      !owner_secret_ok(page_query[0].second)) {
    return std::unexpected("Invalid native login endpoints");
  }
  for (std::size_t i = 1; i < parsed.size(); ++i) {
    if (parsed[i].query()) return std::unexpected("Invalid native login endpoints");
  }
  return {};
}

// Only an explicit null forgets the stored organization. A missing key, another type or text that
// organization_identifier refuses keeps it, so a malformed answer cannot erase it.
RememberedOrganizationUpdate remembered_organization(const base::json::Value& status) {
  const auto* org = member(status, "remembered_organization_identifier");
  if (!org) return Keep{};
  if (org->is_null()) return Forget{};
  if (!org->as_string()) return Keep{};
  if (auto normalized = organization_identifier(*org->as_string())) return Remember{*normalized};
  return Keep{};
}

// An absent status equals none of the literals and ends as Unknown, as does "failed", which
// fetch_login_status therefore handles before calling this.
LoginCompletion completes(const base::json::Value& status) {
  const auto value = text_member(status, "status");
  if (value == "ready") return LoginCompletion::Complete;
  if (value == "waiting" || value == "exchanging" || value == "authenticated") return LoginCompletion::NotYet;
  return LoginCompletion::Unknown;
}

base::http::Request native_login_request(base::http::Request request) {
  request.headers.set("x-tovra-app-native-login", "1");
  return request;
}

// The organization is told only to hosts other than the starting origin: a request to that origin
// goes without it, and one to a different origin after a redirect carries it.
std::optional<std::string> discovery_organization(const std::optional<std::string>& organization,
                                                  const base::url::Url& url,
                                                  const base::url::Origin& origin) {
  if (!organization || url.origin() == origin) return std::nullopt;
  return organization;
}

// The parameters are taken by value because the coroutine suspends at each request, and references
// could outlive the caller's arguments.
base::Task<NativeLoginBegin> begin_native_login(std::shared_ptr<NativeLoginClient> client,
                                                std::string start_url, std::string language,
                                                std::optional<std::string> organization,
                                                std::optional<base::url::Origin> trusted_origin) {
  auto start = base::url::Url::parse(start_url);
  if (!start) co_return std::unexpected(std::string("Invalid SSO URL"));
  // A start address without HTTPS merely means no native login, whereas a redirect that later
  // leaves HTTPS is an error.
  if (start->scheme() != "https") co_return std::optional<NativeLoginTransaction>{};
  const base::url::Origin start_origin = trusted_origin ? *trusted_origin : start->origin();
  base::url::Url current = *start;
  for (std::size_t sent = 0;; ++sent) {
    if (sent == kMaxDiscoveryRequests)
      co_return std::unexpected(std::string("Too many SSO redirects"));
    if (auto secure = ensure_https(current); !secure) co_return std::unexpected(secure.error());
    auto request = native_login_request(base::http::Request::get(current.href()));
    request.headers.set("x-messenger-language", language);
    if (auto told = discovery_organization(organization, current, start_origin)) {
      request.headers.set("x-messenger-organization", *told);
    }
    request.timeout = kRequestTimeout;
    // Only a JSON answer's body is read (below): a redirect's or a page's body, whatever its
    // size, is never waited for.
    request.max_body_size = 0;
    auto send = client->http().send_streaming(std::move(request));
    auto response = co_await std::move(send);
    if (!response) co_return std::unexpected(std::string("Login service is unavailable"));
    const int status = response->status();
    // Every 3xx counts as a redirect, so even a 304 without a Location header ends in an error.
    if (status >= 300 && status <= 399) {
      auto next = redirect_url(response->headers(), current);
      if (!next) co_return std::unexpected(next.error());
      current = std::move(*next);
      continue;
    }
    // Without JSON there is no transaction: a 200 or 404 page gives the empty result, while 503 is
    // still reported as an outage.
    if (!is_json_content_type(response->headers())) {
      if (unavailable_status(status))
        co_return std::unexpected(std::string("Login service is unavailable"));
      co_return std::optional<NativeLoginTransaction>{};
    }
    std::optional<std::string> body;
    // Other statuses are judged by their number alone, so their bodies are not read.
    if ((status >= 200 && status <= 299) || status == 409) {
      auto read = read_answer(*response);
      body = co_await std::move(read);
    }
    if (status >= 200 && status <= 299) {
      if (!body) co_return std::unexpected(std::string("Invalid native login response"));
      auto transaction = read_transaction(*body);
      if (!transaction) co_return std::unexpected(std::string("Invalid native login response"));
      // Checked against the address that answered, because complete_url is built on its path.
      if (auto valid = validate(*transaction, current); !valid)
        co_return std::unexpected(valid.error());
      // Not part of the server's answer: it is the trusted origin if one was given, else that of
      // the start address.
      transaction->start_origin = start_origin;
      co_return std::move(transaction);
    }
    if (status == 409) {
      if (!body) co_return std::unexpected(std::string("Invalid native login response"));
      auto parsed = base::json::parse(*body);
      if (!parsed) co_return std::unexpected(std::string("Invalid native login response"));
      // This one error code means that native login is not offered; any other 409 is a failure.
      if (text_member(*parsed, "error") == "native_login_unavailable") {
        co_return std::optional<NativeLoginTransaction>{};
      }
      co_return std::unexpected(std::string("Login transaction could not be created"));
    }
    if (unavailable_status(status))
      co_return std::unexpected(std::string("Login service is unavailable"));
    co_return std::unexpected(std::string("Login request was rejected"));
  }
}

// Makes one status request per call and keeps nothing between calls, so the caller must pass the
// same start time each time for the page limit to work.
base::Task<std::expected<NativeLoginStatus, NativeLoginStatusError>> fetch_login_status(
    std::shared_ptr<NativeLoginClient> client, NativeLoginTransaction transaction,
    base::Clock::MonotonicTime started, base::Clock* clock) {
  using E = NativeLoginStatusError;
  auto send =
      client->http().send(bearer(base::http::Request::get(transaction.status_url), transaction));
  auto response = co_await std::move(send);
  if (!response) co_return std::unexpected(E::Unavailable);
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected(unavailable_status(response->status) ? E::Unavailable : E::Rejected);
  }
  auto body = base::json::parse(response->body);
  // An answer that is not JSON counts as an outage, not as a refusal of the login.
  if (!body) co_return std::unexpected(E::Unavailable);
  const auto* page_ready = member(*body, "page_ready");
  // Anything but a literal true, a missing key included, means not ready. This comes before the
  // status is read, so once the limit has passed, PageNotReady wins even over "failed" or "ready".
  if (!page_ready || !page_ready->as_bool() || !*page_ready->as_bool()) {
    auto now = clock->monotonic_now();
    // A start in the future counts as still in time.
    if (now > started && now - started > kPageLoadLimit) co_return std::unexpected(E::PageNotReady);
  }
  auto status = text_member(*body, "status");
  if (status == "failed") {
    co_return std::unexpected(text_member(*body, "failure_reason") == "onboarding" ? E::Onboarding
                                                                                   : E::Rejected);
  }
  const auto completion = completes(*body);
  if (completion == LoginCompletion::Unknown) co_return std::unexpected(E::Rejected);
  co_return NativeLoginStatus{completion == LoginCompletion::Complete, remembered_organization(*body)};
}

base::Task<void> send_authorized_request(std::shared_ptr<NativeLoginClient> client,
                                         NativeLoginTransaction transaction) {
  // A bare POST: the bearer header, no body and so no content type.
  base::http::Request post;
  // The request goes to the transaction's cancel_url, and its outcome is dropped: the caller
  // learns when it ended, not whether it worked.
  post.method = "POST";
  post.url = transaction.cancel_url;
  auto request = bearer(std::move(post), transaction);
  auto send = client->http().send(std::move(request));
  (void)co_await std::move(send);
}

}  // namespace matrix_core::accounts
