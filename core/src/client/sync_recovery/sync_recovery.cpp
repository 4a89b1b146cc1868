#include "matrix_core/client/sync_recovery/sync_recovery.hpp"

#include <fmt/format.h>

#include <asio/this_coro.hpp>

#include "base/http/client.hpp"
#include "base/log/log.hpp"
#include "base/runtime/time.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client::sync_recovery";

struct ProbeOutcome {
  bool reachable = false;
  std::string reason;
};

std::string innermost_cause(const base::http::HttpError& error) {
  if (!error.causes.empty()) return error.causes.back();
  return error.message();
}

base::Task<ProbeOutcome> probe(base::http::Client& client, const std::string& url) {
  auto request = base::http::Request::get(url);
  request.headers.set("User-Agent", std::string(kRecoveryUserAgent));
  request.timeout = kRecoveryProbeTimeout;
  request.connect_timeout = kRecoveryProbeTimeout;
  request.follow_redirects = false;
  // The head answers the question; the body is never read (dropping the answer ends it).
  auto response = co_await client.send_streaming(std::move(request));
  if (response) {
    int status = response->status();
    if (status >= 200 && status <= 299) co_return ProbeOutcome{true, {}};
    co_return ProbeOutcome{false, fmt::format("http status {}", status)};
  }
  std::string_view kind = "request error";
  if (response.error().kind == base::http::HttpErrorKind::Timeout) {
    kind = "timeout";
  } else if (response.error().kind == base::http::HttpErrorKind::Connect) {
    kind = "connect error";
  }
  co_return ProbeOutcome{false, fmt::format("{}: {}", kind, innermost_cause(response.error()))};
}

}  // namespace

std::expected<base::url::Url, base::url::UrlError> probe_endpoint(std::string_view homeserver) {
  while (!homeserver.empty() && homeserver.back() == '/') homeserver.remove_suffix(1);
  return base::url::Url::parse(fmt::format("{}/_matrix/client/versions", homeserver));
}

std::expected<std::unique_ptr<base::http::Client>, std::string> probe_client(
    asio::any_io_executor executor, std::chrono::milliseconds timeout) {
  base::http::ClientOptions options;
  options.user_agent = std::string(kRecoveryUserAgent);
  options.timeout = timeout;
  options.connect_timeout = timeout;
  // Opened afresh for each probe: a connection kept from an earlier answer says nothing about
  // whether the server can be reached now.
  options.reuse_connections = false;
  options.http1_only = true;
  options.require_tls12 = true;
  try {
    return std::make_unique<base::http::Client>(std::move(executor), std::move(options));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string loggable_url(std::string_view url) {
  auto parsed = base::url::Url::parse(url);
  if (!parsed) return std::string();
  return parsed->href_for_log();
}

base::Task<void> monitor_with_interval(base::Clock& clock, std::string homeserver,
                                       std::shared_ptr<std::atomic<bool>> sync_failing,
                                       RecoverySignal recovery_signal,
                                       std::chrono::milliseconds probe_interval,
                                       std::chrono::milliseconds rehint_interval) {
  auto endpoint = probe_endpoint(homeserver);
  if (!endpoint) {
    base::log::warn(kLog, "could not construct Matrix recovery probe endpoint",
                    {{"error", endpoint.error().message()}});
    co_return;
  }
  std::string probe_url = endpoint->href();
  auto built = probe_client(co_await asio::this_coro::executor, kRecoveryProbeTimeout);
  if (!built) {
    base::log::warn(kLog, "could not start Matrix recovery monitor", {{"error", built.error()}});
    co_return;
  }
  base::http::Client& client = **built;

  auto last_tick = clock.wall_now();
  Reachability reachability = Reachability::Unknown;
  std::optional<base::Clock::WallTime> last_hint;
  base::log::info(
      kLog, "Matrix sync recovery monitor started",
      {{"homeserver", loggable_url(homeserver)},
       {"probe_interval_secs",
        static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(probe_interval).count())},
       {"rehint_interval_secs",
        static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(rehint_interval).count())}});

  for (;;) {
    co_await clock.sleep_for(probe_interval);
    auto now = clock.wall_now();
    // A wall clock that went backwards is no resume; whole seconds are compared.
    if (now >= last_tick && std::chrono::duration_cast<std::chrono::seconds>(now - last_tick) >=
                                kRecoveryResumeThreshold) {
      base::log::info(kLog, "desktop execution resumed; requesting Matrix sync retry");
      recovery_signal.notify();
      last_hint.reset();
      reachability = Reachability::Unknown;
    }
    last_tick = now;
    if (!sync_failing->load()) {
      last_hint.reset();
      reachability = Reachability::Unknown;
      continue;
    }
    auto outcome = co_await probe(client, probe_url);
    Reachability previous = reachability;
    reachability = outcome.reachable ? Reachability::Reachable : Reachability::Unreachable;
    bool reachable_again = false;
    bool still_reachable = false;
    if (!outcome.reachable) {
      if (previous != Reachability::Unreachable) {
        base::log::warn(kLog, "homeserver unreachable; Matrix sync retries continue",
                        {{"reason", outcome.reason}});
      }
    } else if (previous != Reachability::Reachable) {
      last_hint = now;
      reachable_again = true;
    } else if (!last_hint || now < *last_hint || now - *last_hint >= rehint_interval) {
      last_hint = now;
      still_reachable = true;
    }
    if ((reachable_again || still_reachable) && sync_failing->load()) {
      if (reachable_again) {
        base::log::info(kLog, "homeserver reachable again; requesting Matrix sync retry");
      } else {
        base::log::debug(kLog, "homeserver still reachable; nudging Matrix sync retry");
      }
      recovery_signal.notify();
    }
  }
}

}  // namespace matrix_core
