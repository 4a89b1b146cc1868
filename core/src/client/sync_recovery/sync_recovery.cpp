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

std::string loggable_url(std::string_view url) {
  auto parsed = base::url::Url::parse(url);
  if (!parsed) return std::string();
  return parsed->href_for_log();
}

base::Task<void> monitor_with_interval(base::Clock& clock, std::string homeserver,
                                       std::shared_ptr<std::atomic<bool>> sync_failing,
                                       RecoverySignal recovery_signal,
                                       std::chrono::milliseconds probe_interval,
                                       std::chrono::milliseconds rehint_interval,
                                       std::optional<StallWatch> stall_watch) {
  auto endpoint = probe_endpoint(homeserver);
  if (!endpoint) {
    base::log::warn(kLog, "could not construct Matrix recovery probe endpoint",
                    {{"error", endpoint.error().message()}});
    co_return;
  }
  std::string probe_url = endpoint->href();
  base::http::ClientOptions options;
  options.user_agent = std::string(kRecoveryUserAgent);
  options.timeout = kRecoveryProbeTimeout;
  options.connect_timeout = kRecoveryProbeTimeout;
  // One connection at a time, opened afresh for each probe: a connection kept from an earlier
  // answer says nothing about whether the server can be reached now.
  options.max_connections_per_host = 1;
  options.reuse_connections = false;
  options.http1_only = true;
  options.require_tls12 = true;
  base::http::Client client(co_await asio::this_coro::executor, options);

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

  // A request went unanswered and no probe has yet found the homeserver answering.
  bool stall_suspected = false;
  // The unreachable homeserver was reported (and its return is still to be told).
  bool stall_reported = false;
  for (;;) {
    if (stall_watch) {
      auto pause = clock.sleep_for(probe_interval);
      auto stalled = stall_watch->stalled.notified();
      auto raced = base::race(std::move(pause), std::move(stalled));
      if ((co_await std::move(raced)).index() == 1) stall_suspected = true;
    } else {
      co_await clock.sleep_for(probe_interval);
    }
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
    if (sync_failing->load()) {
      // The sync loop reports the status itself while it fails.
      stall_suspected = false;
      stall_reported = false;
    } else if (!stall_suspected) {
      last_hint.reset();
      reachability = Reachability::Unknown;
      continue;
    }
    auto outcome = co_await probe(client, probe_url);
    if (stall_suspected && !sync_failing->load()) {
      if (!outcome.reachable) {
        if (!stall_reported) {
          base::log::warn(kLog, "a request got no answer and the homeserver does not answer",
                          {{"reason", outcome.reason}});
          stall_reported = true;
          if (stall_watch->reachability) stall_watch->reachability(outcome.reason);
        }
      } else {
        stall_suspected = false;
        if (stall_reported) {
          base::log::info(kLog, "the homeserver answers again");
          stall_reported = false;
          if (stall_watch->reachability) stall_watch->reachability(std::nullopt);
        }
      }
    }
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
