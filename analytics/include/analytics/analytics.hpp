#pragma once
// Usage analytics: a few product events (launches, updates, sign-ins, message sends, sync
// failures, meeting-app activity) recorded into a local SQLite queue ("analytics.sqlite3") while
// a collector is configured, and delivered in batches to its "v1/events" resource. Recording
// never fails towards the caller; delivery retries with exponential back-off.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/http/client.hpp"
#include "base/json/value.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "base/sqlite/database.hpp"
#include "matrix_core/error/core_error.hpp"

namespace analytics {

using matrix_core::CoreError;

inline constexpr std::string_view kDatabaseFile = "analytics.sqlite3";
inline constexpr std::int64_t kMaxAgeMs = 604'800'000;
inline constexpr std::int64_t kMaxQueuedEvents = 1000;
inline constexpr int kBatchRows = 100;
inline constexpr std::size_t kMaxBatchBody = 262'144;
inline constexpr std::chrono::seconds kFlushPeriod{30};
inline constexpr std::chrono::seconds kSyncFailureWindow{300};

// The platform an installation reports: an index into a fixed table of names, written and read as
// the name. This application is always Desktop.
enum class AnalyticsPlatform : std::uint8_t { Desktop = 0, Ios = 1, Android = 2 };
// "desktop", "ios", "android".
std::string_view platform_name(AnalyticsPlatform platform);
// The platform of one of the three names (exact, case-sensitive), none for any other text.
std::optional<AnalyticsPlatform> platform_from_name(std::string_view name);

struct AnalyticsDeviceMetadata {
  std::optional<std::string> device_brand;
  std::optional<std::string> device_model;
  std::optional<std::string> os_name;
  std::optional<std::string> os_version;
};

struct AnalyticsEvent {
  std::string event_id;
  std::string event_name;
  std::uint8_t schema_version = 1;
  std::string occurred_at;
  std::string installation_id;
  AnalyticsPlatform platform = AnalyticsPlatform::Desktop;
  std::string app_version;
  AnalyticsDeviceMetadata device;
  // Keys in ascending byte order.
  std::map<std::string, base::json::Value> properties;
};

// The compact JSON form, keys in their fixed order, absent device keys left out.
std::string to_json(const AnalyticsEvent& event);
// A stored payload: unknown keys ignored; a missing required key, a wrong type or a platform name
// outside the table is unreadable.
std::optional<AnalyticsEvent> event_from_json(std::string_view text);
// {"batch_id":...,"events":[...]}.
std::string batch_body(std::string_view batch_id, const std::vector<AnalyticsEvent>& events,
                       std::size_t count);
// "2024-05-01T08:30:00.123Z".
std::string rfc3339_millis(base::Clock::WallTime t);
// Accepted: 16 to 128 of ASCII letters, digits, "-", ".", "_", "~".
bool is_valid_installation_id(std::string_view id);

struct BoundedBatch {
  std::string batch_id;
  std::size_t count = 0;
};
// The longest prefix whose batch body fits the collector's limit (Other "analytics event exceeds
// collector body limit" when not even the first event fits).
std::expected<BoundedBatch, CoreError> bounded_batch(const std::vector<AnalyticsEvent>& events);

struct RetryState {
  std::uint32_t attempts = 0;
  std::optional<base::Clock::MonotonicTime> next_attempt;
};

// The queue: one connection, used under the manager's store lock.
class AnalyticsStore {
 public:
  // Opens and initialises the file, prunes it, and settles the installation id.
  static std::expected<std::unique_ptr<AnalyticsStore>, CoreError> open(
      const std::filesystem::path& file, base::Clock& clock);

  const std::string& installation_id() const { return installation_id_; }
  std::expected<std::optional<std::string>, CoreError> read_metadata(std::string_view key);
  std::expected<void, CoreError> write_metadata(std::string_view key, std::string_view value);
  std::expected<void, CoreError> enqueue(std::string_view endpoint, const AnalyticsEvent& event,
                                         std::string_view payload);
  std::expected<std::vector<AnalyticsEvent>, CoreError> load_batch(std::string_view endpoint);
  std::expected<void, CoreError> remove_events(const std::vector<std::string>& ids);
  std::expected<std::int64_t, CoreError> count();

 private:
  AnalyticsStore(base::sqlite::Database db, base::Clock& clock)
      : db_(std::move(db)), clock_(clock) {}
  std::expected<void, CoreError> prune();
  base::sqlite::Database db_;
  base::Clock& clock_;
  std::string installation_id_;
};

// The manager: a cheap handle; copies share everything.
class AnalyticsManager {
 public:
  struct Options {
    std::filesystem::path data_dir;
    std::string app_version;
    AnalyticsDeviceMetadata device;
    std::uint64_t startup_ms = 0;
    asio::any_io_executor executor;
    base::Clock* clock = nullptr;  // the system clock when null
    // Where recording writes the queue (in order, one write at a time), so that callers on the
    // runtime's workers never wait for the file; on the caller's thread when unset.
    std::optional<asio::any_io_executor> store_executor;
  };
  // Never fails: a manager that cannot open its queue is disabled (and says so once).
  static AnalyticsManager new_with_device_metadata(Options options);
  static std::expected<AnalyticsManager, CoreError> try_new(Options options);
  // A manager with fresh shared state over these parts; without a store and a client it is
  // disabled.
  static AnalyticsManager from_parts(std::unique_ptr<AnalyticsStore> store,
                                     std::shared_ptr<base::http::Client> client,
                                     std::string installation_id, Options options);

  bool enabled() const;
  void configure(std::optional<std::string> base_url);
  void clear_configuration();
  std::optional<std::string> current_endpoint() const;

  void track(std::string_view name, std::map<std::string, base::json::Value> properties);
  void track_login_failed(const CoreError& error);
  void track_message_failed(const CoreError& error);
  void track_message_succeeded(std::string_view message_type, std::chrono::nanoseconds elapsed);
  void track_sync_failed(bool offline);

  std::expected<std::vector<AnalyticsEvent>, CoreError> load_batch(std::string_view endpoint);
  std::expected<void, CoreError> remove_events(const std::vector<std::string>& ids);
  void defer_retry();
  void reset_retry();
  RetryState retry_state() const;

  // One upload round.
  base::Task<std::expected<void, CoreError>> flush();
  // A round every 30 seconds, the first at once, forever.
  base::Task<void> run_background_flush();

  struct Shared;
  // A handle on existing shared state (the flush keeps one of its own).
  explicit AnalyticsManager(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

 private:
  std::shared_ptr<Shared> shared_;
};

// "v1/events" resolved against the endpoint.
std::expected<std::string, CoreError> collector_url(std::string_view endpoint);

}  // namespace analytics
