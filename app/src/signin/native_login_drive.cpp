// The native login's transaction: discovery with retries, polling until the user has signed in,
// the completion and its redirects, and the single sign-on and device logout fallbacks.
#include "app/signin/native_login_session.hpp"

#include <cctype>

#include "app/settings/settings.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "base/text/text.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"

namespace app::signin {
namespace {

using matrix_core::CoreError;
using matrix_core::accounts::NativeLoginCancellation;
namespace accounts = matrix_core::accounts;

// Target name given to each log line written from this code.
constexpr std::string_view kTarget = "app::native_login";
// Ceiling for the doubling waits: starting from 1 s they run 1, 2, 4, 8, then 10 s from there on.
constexpr auto kMaxDelay = std::chrono::seconds(10);
// Counts the addresses looked at after the completion request, the first redirect target being
// number 1. Number 16 is still examined and requested, but a redirect from it ends the attempt.
constexpr std::size_t kMaxCompletionAddresses = 16;

std::int64_t ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The organisation the sign-in service asked the app to remember, read afresh for each attempt;
// none when the settings cannot be read.
std::optional<std::string> remembered_organization(shell::App& app) {
  // A failed read and a setting that holds nothing both come out as nullopt, so an unreadable
  // setting does not stop the sign-in.
  auto read = settings::read_native_login_organization(app);
  return read ? *read : std::nullopt;
}

// What a status answer says about the organisation to remember, into the settings.
void remember_organization(shell::App& app, const accounts::RememberedOrganizationUpdate& update) {
  // An update that is neither Remember nor Forget falls through both branches and leaves the
  // stored organisation as it was.
  if (const auto* remember = std::get_if<accounts::Remember>(&update)) {
    settings::persist_remembered_organization(app, settings::Remember{remember->organization});
  } else if (std::holds_alternative<accounts::Forget>(update)) {
    settings::persist_remembered_organization(app, settings::Forget{});
  }
}

// The value of `name` when the query holds it exactly once. A repeated name such as
// "state=a&state=b" counts 2 and gives none, so callers need not decide which of two values
// counts.
std::optional<std::string> only_pair(const base::url::Url& url, std::string_view name) {
  std::optional<std::string> found;
  int count = 0;
  if (url.query()) {
    for (auto& [k, v] : base::url::form_urlencoded_parse(*url.query())) {
      if (k == name) {
        ++count;
        found = std::move(v);
      }
    }
  }
  return count == 1 ? found : std::nullopt;
}

// The first value of `name`, repeated or not. It serves for the expected callback, while the
// address under test goes through the stricter only_pair.
std::optional<std::string> first_pair(const base::url::Url& url, std::string_view name) {
  if (!url.query()) return std::nullopt;
  for (auto& [k, v] : base::url::form_urlencoded_parse(*url.query())) {
    if (k == name) return std::move(v);
  }
  return std::nullopt;
}

// The completion reached the app's callback: same place, one state (the expected one), one
// non-empty login token.
bool same_callback(const base::url::Url& candidate, const base::url::Url& expected) {
  if (candidate.scheme() != expected.scheme() || candidate.hostname() != expected.hostname() ||
      candidate.port() != expected.port() || candidate.pathname() != expected.pathname() ||
      candidate.has_credentials()) {
    return false;
  }
  auto state = only_pair(candidate, "state");
  auto token = only_pair(candidate, "loginToken");
  // `state` must hold a value before the comparison; otherwise two addresses that both lack a
  // state would count as equal.
  return state && state == first_pair(expected, "state") && token && !token->empty();
}

// The address a redirect leads to. A relative Location is resolved against `current`, so callers
// must pass the address that gave this response and not the one the chain began with.
std::expected<base::url::Url, std::string> follow(const base::http::Response& response,
                                                  const base::url::Url& current) {
  auto location = response.headers.get("Location");
  // The test for a present header comes first because the lambda walks its characters. Tab and the
  // range from space to '~' pass; other control characters and bytes above 0x7e make the redirect
  // count as missing.
  bool printable = location && std::all_of(location->begin(), location->end(), [](char c) {
                     auto u = static_cast<unsigned char>(c);
                     return u == '\t' || (u >= 0x20 && u <= 0x7e);
                   });
  if (!printable) return std::unexpected("Missing login redirect from " + accounts::hop(current));
  auto next = base::url::Url::parse(*location, &current);
  if (!next) return std::unexpected("Invalid login redirect from " + accounts::hop(current));
  return std::move(*next);
}

// Takes the whole 3xx range, so a 304 counts too; follow() then fails it if it carries no
// Location.
bool redirect(int status) {
  return status >= 300 && status <= 399;
}

// The current transaction is of no more use, but a new one may succeed. The drives write the
// reason to the log and do not show it to the user.
struct Restart {
  std::string reason;
};
// The account has no organisation yet. Both drives end with an error here, as a new transaction is
// not tried for this outcome.
struct Onboarding {};
// The completer succeeded. `callback` is the address it returned, which is empty for a device
// authentication.
struct Reached {
  std::string callback;
};
using PollOutcome = std::variant<Reached, Restart, Onboarding>;

// Polls until the user has signed in and `completer` (the completion and its redirect chain)
// answers, or until the transaction must be restarted.
template <class Completer>
base::Task<PollOutcome> poll_transaction(
    shell::App& app, std::shared_ptr<accounts::NativeLoginClient> client,
    std::shared_ptr<const accounts::NativeLoginTransaction> transaction,
    base::Clock::MonotonicTime started, base::Clock* clock, Completer completer, bool device) {
  std::chrono::steady_clock::duration retry = std::chrono::seconds(1);
  for (;;) {
    auto fetch = accounts::fetch_login_status(client, *transaction, started, clock);
    auto status = co_await std::move(fetch);
    if (status) {
      remember_organization(app, status->organization);
      // A good answer ends the outage, so the next one starts again with a wait of 1 s and not
      // with the last doubled value.
      retry = std::chrono::seconds(1);
      if (status->ready) {
        auto done = completer();
        auto reached = co_await std::move(done);
        // The completer runs at most once for a transaction: its failure becomes a Restart, and
        // the drive then begins a new transaction instead of repeating the completion.
        if (reached) co_return Reached{std::move(*reached)};
        base::log::warn(
            kTarget,
            device ? "finishing the device authentication failed" : "finishing the sign-in failed",
            {{"error", reached.error()}});
        co_return Restart{reached.error()};
      }
      // The user has not finished yet; a steady second between questions, with no growth.
      auto wait = base::sleep(std::chrono::seconds(1));
      co_await std::move(wait);
      continue;
    }
    // Unavailable alone keeps the transaction and asks again. The other errors return, and what
    // they return decides whether the drive restarts or gives up.
    switch (status.error()) {
      case accounts::NativeLoginStatusError::Unavailable: {
        base::log::warn(kTarget,
                        device ? "native device authentication status is unavailable; retrying"
                               : "native sign-in status is unavailable; retrying",
                        {{"retry_in_ms", ms(retry)}});
        auto wait = base::sleep(retry);
        co_await std::move(wait);
        // Doubled after the sleep, so the logged delay is the one really waited. There is no limit
        // on the number of tries here; the drive's race against the expiry and the closing window
        // bounds the loop.
        retry = std::min<std::chrono::steady_clock::duration>(retry * 2, kMaxDelay);
        continue;
      }
      case accounts::NativeLoginStatusError::PageNotReady:
        co_return Restart{"The sign-in page did not load; check your connection and try again"};
      case accounts::NativeLoginStatusError::Rejected:
        co_return Restart{"Login was cancelled or expired"};
      case accounts::NativeLoginStatusError::Onboarding:
        co_return Onboarding{};
    }
  }
}

// Finishes with the same type as poll_transaction so that the two can be raced, and an expired
// transaction is handled like any other restart.
base::Task<PollOutcome> expiry_of(std::uint64_t seconds) {
  auto wait = base::sleep(std::chrono::seconds(seconds));
  co_await std::move(wait);
  co_return Restart{"the transaction expired"};
}

// Plain text replacements, each over the result of the one before.
std::string decode_entities(std::string text) {
  // The order matters: "&amp;" goes first, so "&amp;quot;" becomes "&quot;" and a later pass turns
  // that into a quotation mark.
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"},  {"&#38;", "&"},   {"&#x26;", "&"},
      {"&#X26;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}};
  for (const auto& [entity, value] : kEntities) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, from)) {
      out.append(text, from, at - from);
      out += value;
      // The search resumes after the replaced entity, so one pass does not read its own output:
      // "&amp;amp;" ends as "&amp;".
      from = at + entity.size();
    }
    out.append(text, from);
    text = std::move(out);
  }
  return text;
}

// A fixed set, independent of the locale; unlike std::isspace it leaves out the vertical tab.
bool html_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The next "href" (any letter case) at or after `from`.
std::size_t find_href(std::string_view html, std::size_t from) {
  // Written as at + 4 <= size so that a short or empty text ends the loop at once; size - 4 would
  // wrap around for fewer than four characters.
  for (std::size_t at = from; at + 4 <= html.size(); ++at) {
    bool match = true;
    for (std::size_t i = 0; i < 4 && match; ++i) {
      // The cast is needed because std::tolower is undefined for negative values, which bytes
      // above 0x7f may be as plain char.
      match = std::tolower(static_cast<unsigned char>(html[at + i])) == "href"[i];
    }
    if (match) return at;
  }
  return std::string_view::npos;
}

constexpr std::string_view kOnboardingText =
    "This account is not in an organization yet; finish Tovra registration or join an "
    "organization, then sign in again";
constexpr std::string_view kDeviceAuthCancelled = "device logout authentication cancelled";
// Requests discover_fallback may send while looking for the page: a redirect in answer to the
// eighth one is an error.
constexpr std::size_t kMaxFallbackRequests = 8;

}  // namespace

// Finds the one authorisation link in a login page and returns it with its redirect_uri, both as
// the URL parser writes them. It scans the text for quoted href values and builds no document, so
// an href inside a comment or script is seen as well. No link, or two different ones, gives none.
std::optional<std::pair<std::string, std::string>> sso_fallback_authorization(
    std::string_view html) {
  if (html.size() <= 4) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> found;
  std::size_t at = find_href(html, 0);
  while (at != std::string_view::npos) {
    std::size_t i = at + 4;
    while (i < html.size() && html_space(html[i])) ++i;
    // The word stood alone or in other text, not as an attribute with a value. The search goes on
    // right behind it.
    if (i >= html.size() || html[i] != '=') {
      at = find_href(html, at + 4);
      continue;
    }
    ++i;
    while (i < html.size() && html_space(html[i])) ++i;
    if (i >= html.size() || (html[i] != '"' && html[i] != '\'')) {
      at = find_href(html, at + 4);
      continue;
    }
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    // Without a closing quote the scan stops, and a link found earlier still counts.
    std::size_t close = html.find(html[i], i + 1);
    if (close == std::string_view::npos) break;
    std::string_view value = html.substr(i + 1, close - i - 1);
    // Moved on before the checks below, so that each `continue` goes to the next href; moved
    // later, a refused value would be tested forever.
    at = find_href(html, close + 1);
    if (!base::text::is_valid_utf8(value)) continue;
    auto url = base::url::Url::parse(decode_entities(std::string(value)));
    if (!url || url->scheme() != "https" || url->has_credentials() || url->fragment()) continue;
    auto client_id = only_pair(*url, "client_id");
    // only_pair gives none for a missing or repeated response_type, and none differs from "code",
    // so this one comparison refuses those cases too.
    if (only_pair(*url, "response_type") != "code" || !client_id || client_id->empty()) continue;
    auto redirect = only_pair(*url, "redirect_uri");
    // A missing redirect_uri is turned into a parse error so that the next test covers both cases.
    auto back =
        redirect ? base::url::Url::parse(*redirect) : std::unexpected(base::url::UrlError{});
    if (!back || back->scheme() != "https" || back->hostname().empty() || back->has_credentials() ||
        back->fragment()) {
      continue;
    }
    std::pair<std::string, std::string> link{url->href(), back->href()};
    // The same link twice, say on a button and in a text, is accepted. Comparing `first` is
    // enough, as the redirect address is taken from it.
    if (found && found->first != link.first) return std::nullopt;  // two different links
    found = std::move(link);
  }
  return found;
}

// How long to wait before starting again, or none when the tries are used up. With the count at 0,
// the first two failures get a wait and the third gets none. The wait returned is the one from
// before the doubling.
std::optional<std::chrono::milliseconds> SignInRetries::start_failed() {
  if (++start_failures_ > 2) return std::nullopt;
  auto wait = delay_;
  delay_ = std::min<std::chrono::milliseconds>(delay_ * 2, kMaxDelay);
  return wait;
}

// Whether another round is allowed after a failed commit: yes for the first two, no for the third.
// Each allowed round gets a fresh count of start failures, while delay_ keeps its grown value.
bool SignInRetries::commit_failed() {
  if (++commit_failures_ > 2) return false;
  start_failures_ = 0;
  return true;
}

// Three results: a transaction, an empty optional when the service answered but offers no native
// login, or an error. The empty answer is final and is not retried; errors are, as long as there
// is a window.
base::Task<NativeLoginSession::Result<std::optional<NativeLoginSession::Transaction>>>
NativeLoginSession::discover_with_retry(std::string start_url, bool device_auth) {
  std::chrono::steady_clock::duration delay = std::chrono::seconds(1);
  for (int attempts = 0;;) {
    accounts::NativeLoginBegin begun;
    if (device_auth) {
      auto fallback = discover_fallback(start_url);
      begun = co_await std::move(fallback);
    } else {
      auto begin = accounts::begin_native_login(client_, start_url, language_,
                                                remembered_organization(app_), std::nullopt);
      begun = co_await std::move(begin);
    }
    if (begun) {
      if (!*begun) co_return std::optional<Transaction>{};
      co_return std::optional<Transaction>(
          std::make_shared<const accounts::NativeLoginTransaction>(std::move(**begun)));
    }
    // Without a window nobody is looking at a sign-in in progress, so the first failure goes
    // straight back to the caller.
    if (!window_) co_return std::unexpected(CoreError::other(begun.error()));
    // Four attempts in all: failures 1 to 3 wait 1, 2 and 4 s, and the fourth makes attempts 4 and
    // gives up.
    if (++attempts > 3) {
      base::log::warn(kTarget, "giving up on reaching the sign-in service",
                      {{"error", begun.error()}, {"attempts", attempts}});
      co_return std::unexpected(CoreError::other(begun.error()));
    }
    base::log::warn(kTarget, "unable to reach the sign-in service; retrying",
                    {{"error", begun.error()}, {"retry_in_ms", ms(delay)}});
    // Racing the wait against the closing slot lets a closed window end the retries at once
    // instead of after the delay.
    if (closing_) {
      auto wait = base::sleep(delay);
      auto closed = closing_->recv();
      auto race = base::race(std::move(wait), std::move(closed));
      auto first = co_await std::move(race);
      if (first.index() == 1) co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
    } else {
      auto wait = base::sleep(delay);
      co_await std::move(wait);
    }
    delay = std::min<std::chrono::steady_clock::duration>(delay * 2, kMaxDelay);
  }
}

// Posts the completion and follows its redirects one by one until an address matches the expected
// callback. That address is returned without being requested, so its login token is left for the
// caller to use.
base::Task<std::expected<std::string, std::string>> NativeLoginSession::complete(
    Transaction t, std::string expected_callback) {
  auto request = base::http::Request::post(
      t->complete_url,
      base::json::Value::object({{"transaction_id", t->transaction_id}}).to_string(),
      "application/json");
  request.headers.set("Authorization", "Bearer " + t->owner);
  auto send = client_->http().send(std::move(request));
  auto response = co_await std::move(send);
  auto completion = base::url::Url::parse(t->complete_url);
  auto expected = base::url::Url::parse(expected_callback);
  if (!completion || !expected)
    co_return std::unexpected(std::string("Unable to complete sign-in"));
  if (!response) co_return std::unexpected(std::string("Unable to complete sign-in"));
  // A redirect is the one good answer here; a plain 200 is reported as a rejected completion too.
  if (!redirect(response->status)) {
    co_return std::unexpected(accounts::completion_rejected_text(response->status, *completion));
  }
  auto next = follow(*response, *completion);
  if (!next) co_return std::unexpected(next.error());
  base::url::Url current = std::move(*next);
  for (std::size_t examined = 1;; ++examined) {
    // Tested before the rules below, because the app's callback need not lie on either of the
    // origins they accept.
    if (same_callback(current, *expected)) co_return current.href();
    if (auto secure = accounts::ensure_https(current); !secure)
      co_return std::unexpected(secure.error());
    // Intermediate hops must stay on the completion's origin or the one the login started from.
    // When no start origin is known, the completion's is the one left. The check stands before the
    // request, so a foreign address is not contacted.
    if (current.origin() != completion->origin() &&
        (!t->start_origin || current.origin() != *t->start_origin)) {
      co_return std::unexpected("Unexpected login redirect to " + accounts::hop(current));
    }
    auto hop_send = client_->http().send(base::http::Request::get(current.href()));
    auto answer = co_await std::move(hop_send);
    if (!answer) {
      co_return std::unexpected("Unable to follow the Matrix sign-in redirect to " +
                                accounts::hop(current));
    }
    if (redirect(answer->status)) {
      auto after = follow(*answer, current);
      if (!after) co_return std::unexpected(after.error());
      if (examined >= kMaxCompletionAddresses) {
        co_return std::unexpected(std::string("Too many login completion redirects"));
      }
      current = std::move(*after);
      continue;
    }
    // The chain ended on a page that is not the callback, which is a failure even with a 2xx
    // status.
    co_return std::unexpected(accounts::callback_failure_text(current, *answer));
  }
}

// Runs one transaction per round and starts a new one when polling asks for a restart. It ends
// with the callback, with an empty optional when a new discovery finds no native login, or with an
// error. The window must be open and the given transaction installed beforehand.
base::Task<NativeLoginSession::Result<std::optional<NativeLoginCompletion>>>
NativeLoginSession::drive(std::string start_url, Transaction transaction,
                          std::string expected_callback) {
  using Out = Result<std::optional<NativeLoginCompletion>>;
  if (!window_) co_return std::unexpected(CoreError::other("Unable to open the sign-in window"));
  for (;;) {
    if (!closing_) co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
    auto& clock = base::SystemClock::instance();
    // Taken anew in each round, so the status requests measure from the start of the current
    // transaction.
    const auto started = clock.monotonic_now();
    auto completer = [this, transaction, expected_callback]() {
      return complete(transaction, expected_callback);
    };
    // A coroutine lambda reads its captures from the lambda object, so `poll` has to stay a named
    // local that lives until the race below is over.
    auto poll = [this, transaction, started, &clock, completer]() -> base::Task<PollOutcome> {
      auto run = poll_transaction(app_, client_, transaction, started, &clock, completer, false);
      co_return co_await std::move(run);
    };
    // The expiry runs over the whole round, including the completion and its redirects, not just
    // the wait for the user.
    auto polled = base::race(poll(), expiry_of(transaction->expires_in));
    auto closed = closing_->recv();
    auto race = base::race(std::move(polled), std::move(closed));
    auto first = co_await std::move(race);
    if (first.index() == 1) {
      // The user closed the window: one last look at the status, then the transaction goes.
      auto last = accounts::fetch_login_status(client_, *transaction, started, &clock);
      // Two seconds at most, so an unreachable service does not hold up the cancellation for long.
      // The organisation is the sole thing taken from this answer; a ready status no longer
      // completes the sign-in.
      auto bounded = base::timeout(std::chrono::seconds(2), std::move(last));
      auto final_status = co_await std::move(bounded);
      if (final_status && *final_status) remember_organization(app_, (*final_status)->organization);
      auto cancel = accounts::send_authorized_request(client_, *transaction);
      co_await std::move(cancel);
      window_.reset();
      closing_.reset();
      co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
    }
    auto& inner = std::get<0>(first);
    // Both sides of the race have the same type, so the index and not the type must select the
    // value.
    PollOutcome outcome = inner.index() == 0 ? std::get<0>(inner) : std::get<1>(inner);
    if (auto* reached = std::get_if<Reached>(&outcome)) {
      // The window's event handler marks this same object as cancelled, so a closing after this
      // return is still recorded for the caller. It belongs to the last installed transaction,
      // since install_transaction replaces it.
      auto token = current_cancellation();
      if (!token) co_return std::unexpected(token.error());
      co_return Out(NativeLoginCompletion{.callback_url = reached->callback,
                                          .logout_url = transaction->logout_url,
                                          .cancellation = *token});
    }
    if (std::holds_alternative<Onboarding>(outcome)) {
      auto cancel = accounts::send_authorized_request(client_, *transaction);
      co_await std::move(cancel);
      auto close = close_window();
      co_await std::move(close);
      co_return std::unexpected(CoreError::other(std::string(kOnboardingText)));
    }
    base::log::info(kTarget, "restarting the sign-in",
                    {{"reason", std::get<Restart>(outcome).reason}});
    auto cancel = accounts::send_authorized_request(client_, *transaction);
    co_await std::move(cancel);
    // Keeps a transaction that fails at once from turning the loop into a stream of requests.
    auto pause = base::sleep(std::chrono::seconds(1));
    co_await std::move(pause);
    // No race watches the window during the cancel request and the pause. The slot keeps a closing
    // from that time, and it is picked up here before a new transaction is made.
    if (window_closed()) co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
    auto discover = discover_with_retry(start_url);
    auto next = co_await std::move(discover);
    if (!next) co_return std::unexpected(std::move(next.error()));
    if (!*next) {
      auto close = close_window();
      co_await std::move(close);
      co_return Out(std::nullopt);
    }
    transaction = **next;
    // Must come before show_window: the navigation check reads the installed transaction, and with
    // the old one in place the new page would be judged by the old rules.
    if (auto installed = install_transaction(transaction); !installed) {
      co_return std::unexpected(installed.error());
    }
    auto show = show_window(transaction->page_url);
    if (auto shown = co_await std::move(show); !shown) {
      // The old transaction was cancelled before the discovery, so the new one is all that is left
      // to withdraw.
      auto cancel_new = accounts::send_authorized_request(client_, *transaction);
      co_await std::move(cancel_new);
      co_return std::unexpected(std::move(shown.error()));
    }
  }
}

}  // namespace app::signin

namespace app::signin {

// Follows the fallback address to its page and starts a native login from the authorisation link
// there. What it returns steers discover_with_retry: an error is tried again, while an empty
// optional (not https, a final status outside 2xx, no single link) ends the search.
base::Task<accounts_begin_result> NativeLoginSession::discover_fallback(std::string fallback_url) {
  auto start = base::url::Url::parse(fallback_url);
  if (!start) co_return std::unexpected(std::string("Invalid SSO fallback URL"));
  if (start->scheme() != "https") co_return std::optional<accounts::NativeLoginTransaction>{};
  if (auto secure = accounts::ensure_https(*start); !secure)
    co_return std::unexpected(secure.error());
  base::url::Url current = *start;
  for (std::size_t sent = 1;; ++sent) {
    auto send = client_->http().send(base::http::Request::get(current.href()));
    auto response = co_await std::move(send);
    if (!response) co_return std::unexpected(std::string("Login service is unavailable"));
    if (redirect(response->status)) {
      auto next = follow(*response, current);
      if (!next) co_return std::unexpected(next.error());
      if (auto secure = accounts::ensure_https(*next); !secure)
        co_return std::unexpected(secure.error());
      if (sent >= kMaxFallbackRequests)
        co_return std::unexpected(std::string("Too many SSO redirects"));
      current = std::move(*next);
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      co_return std::optional<accounts::NativeLoginTransaction>{};
    }
    auto link = sso_fallback_authorization(response->body);
    if (!link) co_return std::optional<accounts::NativeLoginTransaction>{};
    auto begin = accounts::begin_native_login(client_, link->first, language_,
                                              remembered_organization(app_), start->origin());
    auto begun = co_await std::move(begin);
    // The link's redirect address is kept with the transaction, since complete_device_auth needs
    // it to tell that the chain went through the homeserver's callback.
    if (begun && *begun) {
      std::lock_guard lock(*(*begun)->callback_mutex);
      *(*begun)->callback = link->second;
    }
    co_return begun;
  }
}

// Unlike complete(), this requests the callback too, because the homeserver itself must receive
// it. Success is a 2xx page reached after the callback was passed.
base::Task<std::expected<void, std::string>> NativeLoginSession::complete_device_auth(
    Transaction t) {
  std::optional<std::string> callback_text;
  {
    // Copied in a scope of its own so that the mutex is released before the first co_await.
    std::lock_guard lock(*t->callback_mutex);
    callback_text = *t->callback;
  }
  auto callback = callback_text ? base::url::Url::parse(*callback_text)
                                : std::unexpected(base::url::UrlError{});
  if (!callback)
    co_return std::unexpected(
        std::string("The sign-in does not belong to a device authentication"));
  auto request = base::http::Request::post(
      t->complete_url,
      base::json::Value::object({{"transaction_id", t->transaction_id}}).to_string(),
      "application/json");
  request.headers.set("Authorization", "Bearer " + t->owner);
  auto send = client_->http().send(std::move(request));
  auto response = co_await std::move(send);
  auto completion = base::url::Url::parse(t->complete_url);
  if (!response || !completion)
    co_return std::unexpected(std::string("Unable to complete sign-in"));
  if (!redirect(response->status)) {
    co_return std::unexpected(accounts::completion_rejected_text(response->status, *completion));
  }
  auto next = follow(*response, *completion);
  if (!next) co_return std::unexpected(next.error());
  // The loop below dereferences start_origin without a further test.
  if (!t->start_origin)
    co_return std::unexpected(std::string("The sign-in is missing its homeserver"));
  base::url::Url current = std::move(*next);
  bool passed_callback = false;
  for (std::size_t examined = 1;; ++examined) {
    if (current.origin() != completion->origin() && current.origin() != *t->start_origin) {
      co_return std::unexpected("Unexpected login redirect to " + accounts::hop(current));
    }
    // The query is left out of the comparison, as the redirect brings its own values there. Once
    // set, the flag stays set, so the homeserver may redirect further after its callback.
    if (current.origin() == callback->origin() && current.pathname() == callback->pathname()) {
      passed_callback = true;
    }
    auto hop_send = client_->http().send(base::http::Request::get(current.href()));
    auto answer = co_await std::move(hop_send);
    if (!answer) {
      co_return std::unexpected("Unable to follow the device authentication redirect to " +
                                accounts::hop(current));
    }
    if (redirect(answer->status)) {
      auto after = follow(*answer, current);
      if (!after) co_return std::unexpected(after.error());
      if (auto secure = accounts::ensure_https(*after); !secure)
        co_return std::unexpected(secure.error());
      if (examined >= kMaxCompletionAddresses) {
        co_return std::unexpected(std::string("Too many device authentication redirects"));
      }
      current = std::move(*after);
      continue;
    }
    // A 2xx page without the callback before it, such as a login form, is a failure.
    if (answer->status >= 200 && answer->status <= 299 && passed_callback) {
      co_return std::expected<void, std::string>{};
    }
    co_return std::unexpected("The homeserver did not finish the device authentication at " +
                              accounts::hop(current) + " (" +
                              accounts::status_with_reason(answer->status) + ")");
  }
}

// The device logout's counterpart of drive(): true when the authentication is finished, false when
// a new discovery finds no native login. On these results the window stays open; it is let go here
// when the user closed it.
base::Task<NativeLoginSession::Result<bool>> NativeLoginSession::drive_sso_fallback(
    std::string fallback_url, Transaction transaction) {
  if (!window_) co_return std::unexpected(CoreError::other("Unable to open the sign-in window"));
  for (;;) {
    if (!closing_) co_return std::unexpected(CoreError::matrix(std::string(kDeviceAuthCancelled)));
    auto& clock = base::SystemClock::instance();
    const auto started = clock.monotonic_now();
    // Fits the result without a value to the string poll_transaction expects; the empty string is
    // not read afterwards.
    auto completer = [this, transaction]() -> base::Task<std::expected<std::string, std::string>> {
      auto done = complete_device_auth(transaction);
      auto finished = co_await std::move(done);
      if (!finished) co_return std::unexpected(finished.error());
      co_return std::string();
    };
    auto poll = poll_transaction(app_, client_, transaction, started, &clock, completer, true);
    auto polled = base::race(std::move(poll), expiry_of(transaction->expires_in));
    auto closed = closing_->recv();
    auto race = base::race(std::move(polled), std::move(closed));
    auto first = co_await std::move(race);
    // Closing the window cancels the transaction at once, without the last status request drive()
    // makes.
    if (first.index() == 1) {
      auto cancel = accounts::send_authorized_request(client_, *transaction);
      co_await std::move(cancel);
      window_.reset();
      closing_.reset();
      co_return std::unexpected(CoreError::matrix(std::string(kDeviceAuthCancelled)));
    }
    auto& inner = std::get<0>(first);
    PollOutcome outcome = inner.index() == 0 ? std::get<0>(inner) : std::get<1>(inner);
    if (std::holds_alternative<Reached>(outcome)) co_return true;
    if (std::holds_alternative<Onboarding>(outcome)) {
      auto cancel = accounts::send_authorized_request(client_, *transaction);
      co_await std::move(cancel);
      co_return std::unexpected(CoreError::other(std::string(kOnboardingText)));
    }
    base::log::info(kTarget, "restarting the device authentication",
                    {{"reason", std::get<Restart>(outcome).reason}});
    auto cancel = accounts::send_authorized_request(client_, *transaction);
    co_await std::move(cancel);
    auto pause = base::sleep(std::chrono::seconds(1));
    co_await std::move(pause);
    if (window_closed())
      co_return std::unexpected(CoreError::matrix(std::string(kDeviceAuthCancelled)));
    auto discover = discover_with_retry(fallback_url, true);
    auto next = co_await std::move(discover);
    if (!next) co_return std::unexpected(std::move(next.error()));
    // The old transaction is already cancelled and no new one exists, so nothing has to be
    // withdrawn.
    if (!*next) co_return false;
    transaction = **next;
    if (auto installed = install_transaction(transaction); !installed)
      co_return std::unexpected(installed.error());
    auto show = show_window(transaction->page_url);
    if (auto shown = co_await std::move(show); !shown) {
      auto cancel_new = accounts::send_authorized_request(client_, *transaction);
      co_await std::move(cancel_new);
      co_return std::unexpected(std::move(shown.error()));
    }
  }
}

}  // namespace app::signin
