/*
 * Brings the machine onto the recording pen's Wi-Fi hotspot for a transfer and back to its former
 * network afterwards. associate_until_reachable joins the hotspot and polls through wait_for_pen
 * until the pen answers; finalize_network stops the transfer, closes the hotspot, restores Wi-Fi
 * and waits for the backend. Time, pauses and cancellation come from TransferEnv. Cancellation
 * ends the way in early but is ignored while waiting to be online again. tcp_probe works on an
 * address that backend_online_probe resolved, so it needs no name lookup itself.
 */
#include "minutes/recorder_sync/hotspot.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"

namespace minutes::recorder_sync {

namespace {

using C = RecorderSyncErrorCode;
constexpr std::string_view kLog = "minutes::recorder_sync";
constexpr std::chrono::seconds kHotspotOpenLimit{10};

std::int64_t ms_since(const TransferEnv& env, std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(env.now() - start).count();
}

RecorderSyncError cancelled() { return sync_error(C::SyncCancelled, std::string(kCancelledMessage)); }

}  // namespace

// Pauses in slices of at most 100 ms so that a cancellation is noticed soon: 250 ms becomes 100,
// 100 and 50. A cancellation seen at the deadline still counts as one.
SyncResult<void> sleep_cancellable(const TransferEnv& env, std::chrono::milliseconds duration) {
  const auto deadline = env.now() + duration;
  for (;;) {
    const auto now = env.now();
    if (now >= deadline) {
      if (env.cancelled()) return std::unexpected(cancelled());
      return {};
    }
    if (env.cancelled()) return std::unexpected(cancelled());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // The remainder is cut to whole milliseconds, so the lower bound of 1 keeps a last fraction
    // from becoming a pause of 0 and a busy loop.
    env.pause(std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(100)));
  }
}

// Probes at least once even with a timeout of 0, and a probe that succeeds wins over cancellation.
// The pause is not sliced, so a cancellation can wait for a whole interval.
SyncResult<bool> wait_for_pen(const TransferEnv& env, const std::function<bool()>& probe,
                              std::chrono::milliseconds timeout, std::chrono::milliseconds interval) {
  const auto deadline = env.now() + timeout;
  if (probe()) return true;
  for (;;) {
    if (env.cancelled()) return std::unexpected(cancelled());
    const auto now = env.now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // With 300 ms left and an interval of 1000 the pause is 300, after which there is one last
    // probe.
    env.pause(std::max(std::min(left, interval), std::chrono::milliseconds(1)));
    if (probe()) return true;
  }
}

bool wait_until_online(const TransferEnv& env, const std::function<bool()>& probe,
                       std::chrono::milliseconds timeout, std::chrono::milliseconds interval) {
  TransferEnv uncancellable = env;
  // Only the copy loses its cancellation. That is the one error wait_for_pen returns, so value_or
  // has no real failure to hide.
  uncancellable.cancelled = [] { return false; };
  return wait_for_pen(uncancellable, probe, timeout, interval).value_or(false);
}

std::string current_wifi_description(WifiController& wifi) {
  auto device = wifi.wifi_device();
  if (!device) return fmt::format("current Wi-Fi: unreadable ({})", device.error().message);
  const auto current = wifi.current_network(*device);
  if (current.kind == CurrentNetwork::Kind::Associated) return fmt::format("current Wi-Fi: {}", current.ssid);
  return "current Wi-Fi: unknown";
}

SyncResult<void> associate_until_reachable(const TransferEnv& env, WifiController& wifi, const std::string& ssid,
                                           const std::optional<std::string>& password,
                                           const std::function<bool()>& probe, const AssociationPolicy& policy) {
  const auto report = [&](std::string phase, std::optional<std::uint64_t> attempt, std::optional<std::string> detail) {
    if (!env.phase) return;
    RecorderSyncPhase p{std::move(phase), ssid, attempt, std::nullopt, std::move(detail)};
    if (attempt) p.attempts = static_cast<std::uint64_t>(policy.attempts);
    env.phase(p);
  };
  std::optional<RecorderSyncError> remembered;
  for (int n = 1; n <= policy.attempts; ++n) {
    // The delay falls between attempts, so three attempts wait twice.
    if (n > 1) {
      if (auto slept = sleep_cancellable(env, policy.retry_delay); !slept) return slept;
    }
    report("switching_wifi", static_cast<std::uint64_t>(n), std::nullopt);
    if (auto joined = wifi.associate(ssid, password); !joined) {
      base::log::warn(kLog, "recording pen hotspot association failed",
                      {{"ssid", ssid}, {"attempt", n}, {"error", joined.error().message}});
      // The latest failure is kept as the detail of the manual phase and as the final error if
      // that phase fails too.
      remembered = joined.error();
      continue;
    }
    report("waiting_hotspot", static_cast<std::uint64_t>(n), current_wifi_description(wifi));
    auto reached = wait_for_pen(env, probe, policy.reach_timeout, policy.probe_interval);
    // An error here is a cancellation and ends everything, while a plain false leads to the next
    // attempt.
    if (!reached) return std::unexpected(reached.error());
    if (*reached) return {};
    remembered = sync_error(C::WifiAssociateFailed,
                            fmt::format("joined {} but {} is unreachable; confirm the hotspot is enabled ({})", ssid,
                                        env.endpoint, current_wifi_description(wifi)));
  }
  // Once the attempts are used up, the user gets manual_timeout to join by hand while the probe
  // goes on. With no attempts allowed this is the first step and nothing is remembered.
  report("manual_wifi_required", std::nullopt,
         remembered ? std::optional(remembered->message) : std::nullopt);
  auto reached = wait_for_pen(env, probe, policy.manual_timeout, policy.probe_interval);
  if (!reached) return std::unexpected(reached.error());
  if (*reached) return {};
  if (remembered) return std::unexpected(*remembered);
  return std::unexpected(sync_error(C::WifiAssociateFailed, "could not connect to the recording pen hotspot"));
}

SyncResult<void> open_pen_hotspot(const TransferEnv& env) {
  auto opened = env.pen->open_hotspot(kHotspotOpenLimit);
  if (!opened) return std::unexpected(sync_error(C::RecorderHotspotFailed, opened.error()));
  return {};
}

std::expected<void, std::string> close_pen_hotspot(const TransferEnv& env) { return env.pen->close_hotspot(); }

std::optional<sockaddr_storage> backend_online_probe(const std::string& base_url) {
  const auto scheme_end = base_url.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  std::string scheme = base_url.substr(0, scheme_end);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = std::string_view(base_url).substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string host, port;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
  } else {
    const auto colon = rest.rfind(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) port = rest.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  if (port.empty()) {
    if (scheme == "http" || scheme == "ws") port = "80";
    else if (scheme == "https" || scheme == "wss") port = "443";
    else if (scheme == "ftp") port = "21";
    else return std::nullopt;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return std::nullopt;
  sockaddr_storage address{};
  // Only the first address is kept, copied out because freeaddrinfo releases the list.
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  return address;
}

bool tcp_probe(const std::optional<sockaddr_storage>& address) {
  // With nothing to test against, the backend counts as online, so a wait on this probe ends at
  // its first try.
  if (!address) return true;
  // A non-blocking socket lets connect return at once, so that poll can limit the wait to 3
  // seconds.
  const int fd = ::socket(address->ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const socklen_t length = address->ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), length) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd pfd{fd, POLLOUT, 0};
    // poll also wakes up for a refused connection, so SO_ERROR decides whether it succeeded.
    if (::poll(&pfd, 1, 3'000) == 1) {
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      connected = error == 0;
    }
  }
  ::close(fd);
  return connected;
}

// Returns true when the network still has to be restored, in which case the state is marked
// pending. Failures to stop the transfer or close the hotspot are logged and do not stop the
// restore.
bool finalize_network(const NetworkFinalizer& finalizer, RecorderSyncState& state,
                      const std::optional<std::string>& previous, const std::string& hotspot_ssid,
                      bool network_touched) {
  const TransferEnv& env = *finalizer.env;
  if (auto stopped = env.pen->write(build_frame(kTransferStopCommand, {})); !stopped) {
    base::log::debug(kLog, "recorder stop transfer failed", {{"error", stopped.error()}});
  }
  if (!network_touched) return false;
  if (auto closed = close_pen_hotspot(env); !closed) {
    base::log::warn(kLog, "recorder close hotspot failed", {{"error", closed.error()}});
  }
  (void)state.begin_network_restore();
  const auto started = env.now();
  auto outcome = finalizer.wifi->restore(previous, hotspot_ssid);
  const auto restore_ms = ms_since(env, started);
  if (!outcome) {
    base::log::warn(kLog, "recorder sync network restore failed", {{"restore_ms", restore_ms}, {"error", outcome.error().message}});
    (void)state.mark_network_restore_pending();
    return true;
  }
  if (!outcome->restored) {
    base::log::warn(kLog, "recorder sync requires a manual network restore", {{"restore_ms", restore_ms}, {"reason", outcome->message}});
    (void)state.mark_network_restore_pending();
    return true;
  }
  // A probe set by the caller goes first; otherwise a TCP connection to the backend is tried.
  const auto online = finalizer.online ? finalizer.online : [&finalizer] { return tcp_probe(finalizer.backend); };
  if (wait_until_online(env, online, finalizer.online_timeout, finalizer.online_interval)) {
    // online_ms counts from the start of the restore, so it includes restore_ms: 2000 for the
    // restore and 3000 of waiting give 5000.
    base::log::info(kLog, "recorder sync network restored and reachable", {{"restore_ms", restore_ms}, {"online_ms", ms_since(env, started)}});
    (void)state.finish_network_restore();
    return false;
  }
  base::log::warn(kLog, "recorder sync reported a restored network but it is not reachable",
                  {{"restore_ms", restore_ms}, {"waited_ms", ms_since(env, started)}});
  (void)state.mark_network_restore_pending();
  return true;
}

}  // namespace minutes::recorder_sync
