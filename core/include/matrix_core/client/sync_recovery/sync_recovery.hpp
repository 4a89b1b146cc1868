// The sync recovery monitor: one background task per sync loop that cuts the loop's failure
// back-off short when a retry is likely to succeed now: after the machine slept (one pause took 15
// seconds or more of wall-clock time), and, while sync requests fail, when the homeserver answers
// a probe of /_matrix/client/versions again (then at most every re-hint interval while it keeps
// answering). Nothing is sent while sync is healthy; the monitor's only effect is the signal.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/client.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "base/url/url.hpp"
#include "matrix_core/client/sync_recovery/recovery_signal.hpp"

namespace matrix_core {

enum class Reachability { Unknown, Reachable, Unreachable };

inline constexpr std::chrono::seconds kRecoveryProbeInterval{5};
inline constexpr std::chrono::seconds kRecoveryRehintInterval{15};
inline constexpr std::chrono::seconds kRecoveryResumeThreshold{15};
inline constexpr std::chrono::seconds kRecoveryProbeTimeout{3};
inline constexpr std::string_view kRecoveryUserAgent = "tamsi-messenger-recovery";

// The homeserver URL without trailing slashes, followed by "/_matrix/client/versions".
std::expected<base::url::Url, base::url::UrlError> probe_endpoint(std::string_view homeserver);
// The URL without user name, password, query and fragment.
std::string loggable_url(std::string_view url);

// The probe's own HTTP client: its User-Agent, `timeout` for the whole request and for connecting,
// no redirects followed, no connection kept for reuse, HTTP/1.1 only, TLS 1.2 at least; or why it
// could not be built.
std::expected<std::unique_ptr<base::http::Client>, std::string> probe_client(
    asio::any_io_executor executor, std::chrono::milliseconds timeout);

// Runs until aborted (or returns at once when the probe URL cannot be built).
base::Task<void> monitor_with_interval(base::Clock& clock, std::string homeserver,
                                       std::shared_ptr<std::atomic<bool>> sync_failing,
                                       RecoverySignal recovery_signal,
                                       std::chrono::milliseconds probe_interval,
                                       std::chrono::milliseconds rehint_interval);

}  // namespace matrix_core
