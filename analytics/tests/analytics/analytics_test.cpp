// Usage analytics against a collector on loopback: the queue on disk, what is recorded when,
// delivery with back-off in virtual time, and events that outlive a killed process.

#include "analytics/analytics.hpp"

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/log/log.hpp"
#include "base/runtime/testing.hpp"
#include "testkit/analytics_service.hpp"

namespace analytics {
namespace {

using namespace std::chrono_literals;

// Drives the analytics manager against a test collector on loopback and checks three views of each
// event: the rows in analytics.sqlite3, the requests the collector saw, and the manager's retry
// state. A test usually builds a manager, configures an endpoint, records events and calls
// flush(), which runs io_ until that delivery round ends. The manager keeps a pointer to clock_
// and an executor of io_, so both are declared before manager_ and outlive it. With the virtual
// clock, back-off and time windows pass only when a test advances it. The kill test is the
// exception: it runs a second process whose manager is given no virtual clock.
class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates fixtures within one process and the pid separates processes running
    // side by side. Whatever an earlier process with the same pid left in the directory is removed
    // before use.
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("analytics-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto service = testkit::AnalyticsService::start();
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
  }
  void TearDown() override {
    // The manager goes before its directory, so it is not left working on a database whose file
    // has been deleted.
    manager_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Builds a manager on the fixture's directory and stores it in manager_. A second call replaces
  // the first manager, so a reference returned earlier is then dangling.
  AnalyticsManager& manager(std::string version = "1.0.0") {
    AnalyticsManager::Options o;
    o.data_dir = dir_;
    o.app_version = std::move(version);
    o.device = {"Tovra", "Desktop", "Debian", "12"};
    o.startup_ms = 42;
    o.executor = io_.get_executor();
    o.clock = &clock_;
    manager_ = std::make_unique<AnalyticsManager>(AnalyticsManager::new_with_device_metadata(std::move(o)));
    return *manager_;
  }
  // Runs one delivery round to its end. A round that the collector answers with 503 still passes
  // the assertion here, because a refused delivery shows in retry_state() and not as an error. The
  // assertion leaves only this helper, so the calling test goes on after a failure.
  void flush() {
    auto r = base::testing::run_until_complete(io_, manager_->flush());
    ASSERT_TRUE(r) << r.error().display();
  }
  // Reads the queue through a connection of its own, oldest event first, as pairs of event id and
  // endpoint. Rows with the same created_at_ms are told apart by rowid, which keeps them in the
  // order of insertion. The table must already exist, as the query result is used unchecked.
  std::vector<std::pair<std::string, std::string>> queued() {
    auto db = *base::sqlite::Database::open(dir_ / "analytics.sqlite3");
    auto rows = db.query_all<std::string, std::string>(
        "SELECT event_id, endpoint FROM analytics_events ORDER BY created_at_ms, rowid");
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [id, endpoint] : *rows) out.emplace_back(id, endpoint);
    return out;
  }

  std::filesystem::path dir_;
  asio::io_context io_;
  base::VirtualClock clock_;
  std::unique_ptr<testkit::AnalyticsService> service_;
  std::unique_ptr<AnalyticsManager> manager_;
};

TEST_F(AnalyticsTest, EventsQueuedWhileTheCollectorIsDownSurviveAKillAndAreSentExactlyOnce) {
  service_->go_down();
  // Events are queued under the endpoint they were recorded for, so the child and the later
  // manager must be given the same string, or the second would not pick up the first one's events.
  std::string endpoint = service_->base_url();
  int ready[2];
  // The child reports through this pipe. Descriptors made by pipe() stay open across exec, so
  // passing the write end's number in the environment is enough.
  ASSERT_EQ(pipe(ready), 0);
  // The child runs in a fresh image of this test program (fork, then exec at once): a forked copy of
  // a process with running threads may find the allocator's lock held by a thread that is gone.
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=AnalyticsKillChild.QueuesWhileTheCollectorIsDown";
  std::string dir_env = "TOVRA_ANALYTICS_CHILD_DIR=" + dir_.string();
  std::string url_env = "TOVRA_ANALYTICS_CHILD_ENDPOINT=" + endpoint;
  std::string fd_env = "TOVRA_ANALYTICS_CHILD_FD=" + std::to_string(ready[1]);
  // Both arrays point into the strings above and end with a null pointer, as execve requires. They
  // are built before the fork so that the child allocates nothing before its exec. The envp array
  // is the child's whole environment; nothing is inherited from this process.
  std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
  std::vector<char*> envp = {dir_env.data(), url_env.data(), fd_env.data(), nullptr};
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    execve(exe.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and the stdio buffers copied
    // from the parent; the parent's read then returns 0 and its assertion fails.
    _exit(127);
  }
  // With the parent's own write end closed, a child that dies early makes the read below return 0
  // instead of blocking for good.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1');
  // SIGKILL cannot be caught, so no destructor or exit handler of the child runs. Whatever the
  // queue holds afterwards had been written before the child reported.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Confirms that the signal ended the child; one that had exited by itself would not show that
  // the queue outlives a kill.
  ASSERT_TRUE(WIFSIGNALED(status));

  // The comparison is exact, so a single permission bit for the group or for others fails it.
  EXPECT_EQ(std::filesystem::status(dir_ / "analytics.sqlite3").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto survived = queued();
  ASSERT_EQ(survived.size(), 6u);  // app_launched and five messages
  EXPECT_TRUE(service_->event_ids().empty());

  service_->come_back();
  manager("1.0.0").configure(endpoint);
  // The clock has not moved, so the back-off that the child had reached does not hold back the new
  // manager. Seven events fit in one batch; the further rounds would expose an event that stayed
  // queued and was sent again.
  flush();
  flush();
  flush();
  auto sent = service_->event_ids();
  // The set drops repeated ids, so equal sizes mean that no id arrived twice.
  std::set<std::string> unique(sent.begin(), sent.end());
  EXPECT_EQ(unique.size(), sent.size()) << "an event was sent twice";
  for (const auto& [id, ep] : survived) EXPECT_EQ(unique.count(id), 1u) << id;
  EXPECT_EQ(sent.size(), 7u);  // and this process's own launch
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(service_->malformed(), 0u);
}

// The killed child of the test above: it queues while the collector is down, reports that the
// failed flush was deferred, and waits to be killed.
TEST(AnalyticsKillChild, QueuesWhileTheCollectorIsDown) {
  const char* dir = std::getenv("TOVRA_ANALYTICS_CHILD_DIR");
  const char* endpoint = std::getenv("TOVRA_ANALYTICS_CHILD_ENDPOINT");
  const char* fd = std::getenv("TOVRA_ANALYTICS_CHILD_FD");
  // In an ordinary run of the test program the variables are absent and this test skips itself.
  if (!dir || !endpoint || !fd) GTEST_SKIP() << "run by the kill test";
  const int ready = std::atoi(fd);
  asio::io_context io;
  AnalyticsManager::Options o;
  o.data_dir = dir;
  o.app_version = "1.0.0";
  o.executor = io.get_executor();
  auto m = AnalyticsManager::new_with_device_metadata(std::move(o));
  m.configure(endpoint);
  for (int i = 0; i < 5; ++i) m.track_message_succeeded("text", std::chrono::milliseconds(i));
  auto r = base::testing::run_until_complete(io, m.flush());  // the collector is down
  // A collector that cannot be reached is not an error of flush(): the call succeeds and one
  // failed attempt is counted.
  bool deferred = r && m.retry_state().attempts == 1;
  (void)!write(ready, deferred ? "1" : "0", 1);
  // Waiting here keeps the manager alive, so the kill meets it in the middle of its life and not
  // after an orderly shutdown.
  pause();  // killed here
  _exit(0);
}

TEST_F(AnalyticsTest, FailedRoundsBackOffFromFiveSecondsToOneHundredSixtyInVirtualTime) {
  auto& m = manager();
  m.configure(service_->base_url());
  service_->set_status(503);
  // The wait doubles with each failed round and stays at 160 s from the sixth on; the seventh
  // entry checks that it does not grow further.
  std::vector<int> bases = {5, 10, 20, 40, 80, 160, 160};
  std::size_t requests = 0;
  for (int base : bases) {
    flush();
    // Counts the rounds that were due. The flush made too early, further down, must leave the
    // number unchanged.
    ASSERT_EQ(service_->http().request_count(), ++requests);
    auto retry = m.retry_state();
    ASSERT_TRUE(retry.next_attempt);
    auto wait = *retry.next_attempt - clock_.monotonic_now();
    EXPECT_GE(wait, std::chrono::seconds(base));
    // The wait may exceed its base by at most 1020 ms. For a base of 5 s the next attempt lies
    // between 5 s and 6.02 s from now.
    EXPECT_LE(wait, std::chrono::seconds(base) + 1020ms);
    // Rounds before the next attempt send nothing.
    clock_.advance(std::chrono::seconds(base) - 1ms);
    flush();
    EXPECT_EQ(service_->http().request_count(), requests);
    // Together the two steps pass the longest possible wait: with a base of 5 s, 4999 ms and 1021
    // ms make 6020 ms, so the next round is due whatever was added to the base.
    clock_.advance(1021ms);
  }
  // Seven rounds failed, yet the count stops at 6, the attempt whose wait is already the longest.
  EXPECT_EQ(m.retry_state().attempts, 6u);
  // The last advance in the loop made a round due, so this flush sends at once, and its success
  // sets the count back to 0.
  service_->set_status(202);
  flush();
  EXPECT_EQ(m.retry_state().attempts, 0u);
  EXPECT_EQ(service_->event_ids().size(), 1u);  // the launch event, kept through every retry
  EXPECT_TRUE(queued().empty());
}

TEST_F(AnalyticsTest, OnlyAChangedCollectorResetsThePacing) {
  auto& m = manager();
  m.configure(service_->base_url());
  service_->set_status(503);
  flush();
  ASSERT_EQ(m.retry_state().attempts, 1u);
  // Configuring the endpoint that is already current leaves the back-off alone, so repeated calls
  // cannot be used to send sooner.
  m.configure(service_->base_url());
  EXPECT_EQ(m.retry_state().attempts, 1u);
  m.clear_configuration();
  EXPECT_EQ(m.retry_state().attempts, 1u);
  // After clearing there is no current collector, so even the same address counts as a change. The
  // count is reset here and not by clear_configuration().
  m.configure(service_->base_url());
  EXPECT_EQ(m.retry_state().attempts, 0u);
  // The launch is recorded once per process, however often the collector comes and goes.
  auto rows = queued();
  EXPECT_EQ(rows.size(), 1u);
}

// The lines the log facility writes while it lives, at every level.
class LogLines {
 public:
  // The output callback holds this object's address and writes to mutex_ and lines_. Both are
  // declared before logger_, so they exist before the logger is installed, and the destructor
  // uninstalls it before they go.
  LogLines()
      : logger_(std::make_shared<base::log::Logger>(base::log::LoggerOptions{
            .filter = *base::log::Filter::parse("debug"),
            .color = false,
            .clock = {},
            .output =
                [this](std::string&& line) {
                  // Lines arrive on whichever thread logs, while has() reads them on the test's
                  // thread.
                  std::lock_guard lock(mutex_);
                  lines_.push_back(std::move(line));
                }})),
        installed_(base::log::install_logger(logger_)) {}
  ~LogLines() { base::log::uninstall_logger(logger_.get()); }
  bool installed() const { return installed_; }
  bool has(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::shared_ptr<base::log::Logger> logger_;
  bool installed_ = false;
};

// Goes through the statuses in turn. Of those listed, 408, 429 and 503 keep the batch and count
// one attempt; the others empty the queue and count none. Success and permanent rejection leave
// the same empty queue, so only the log lines at the end tell them apart.
TEST_F(AnalyticsTest, TheCollectorsAnswerDecidesWhetherTheBatchIsKept) {
  struct Case {
    int status;
    bool kept;
  };
  LogLines log;
  ASSERT_TRUE(log.installed());
  auto& m = manager();
  m.configure(service_->base_url());
  for (const Case& c : std::vector<Case>{{204, false}, {400, false}, {404, false}, {302, false},
                                         {408, true}, {429, true}, {503, true}}) {
    m.track("minutes_app_activity", {{"kind", base::json::Value("launched")}});
    service_->set_status(c.status);
    // Without the reset, the back-off from a kept batch would stop the next flush from sending
    // anything.
    m.reset_retry();
    // The first round holds two events, the launch and the activity; later rounds start from an
    // empty queue and hold one.
    auto before = queued().size();
    flush();
    EXPECT_EQ(queued().size(), c.kept ? before : 0u) << c.status;
    EXPECT_EQ(m.retry_state().attempts, c.kept ? 1u : 0u) << c.status;
    // A kept batch is delivered now, so the next case again starts with nothing queued.
    if (c.kept) {
      service_->set_status(202);
      m.reset_retry();
      flush();
    }
  }
  EXPECT_EQ(service_->malformed(), 0u);
  // The status and the count are numbers in the log lines.
  EXPECT_TRUE(log.has("INFO messenger_analytics_client: analytics batch delivered event_count=1\n"));
  EXPECT_TRUE(log.has(
      "WARN messenger_analytics_client: analytics batch was permanently rejected status=400\n"));
  EXPECT_TRUE(
      log.has("DEBUG messenger_analytics_client: analytics collector requested a retry status=503\n"));
}

// Only the status of an answer counts: a body that breaks off after the head changes nothing,
// and the status and count are logged as numbers.
TEST_F(AnalyticsTest, OnlyTheAnswersStatusCountsAndIsLoggedAsANumber) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The callback refers to the local mutex and lines, so the logger must be uninstalled before
  // this test returns. A fatal assertion placed between the install and the uninstall would return
  // early and leave it installed.
  auto logger = std::make_shared<base::log::Logger>(base::log::LoggerOptions{
      .filter = *base::log::Filter::parse("debug"),
      .color = false,
      .clock = {},
      .output =
          [&](std::string&& line) {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
          }});
  ASSERT_TRUE(base::log::install_logger(logger));
  auto logged = [&](std::string_view message, std::string_view field) {
    std::lock_guard lock(mutex);
    // Both texts must stand in the same line, so a status logged with another message does not
    // count.
    return std::ranges::any_of(lines, [&](const std::string& line) {
      return line.find(message) != std::string::npos && line.find(field) != std::string::npos;
    });
  };

  auto& m = manager();
  m.configure(service_->base_url());
  m.track("minutes_app_activity", {{"kind", base::json::Value("launched")}});
  service_->http().fail_next(testkit::Fault::truncated("{\"ok\":", 4000));
  flush();
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(m.retry_state().attempts, 0u);
  // The launch and the activity.
  EXPECT_TRUE(logged("analytics batch delivered", "event_count=2"));

  // The 503 round keeps its event, so the 400 round rejects that one together with the new one.
  // The reset lets the second round go out without waiting.
  for (int status : {503, 400}) {
    m.track("minutes_app_activity", {{"kind", base::json::Value("launched")}});
    service_->set_status(status);
    m.reset_retry();
    flush();
  }
  EXPECT_TRUE(logged("analytics collector requested a retry", "status=503"));
  EXPECT_TRUE(logged("analytics batch was permanently rejected", "status=400"));
  base::log::uninstall_logger(logger.get());
}

TEST_F(AnalyticsTest, RecordingFollowsTheConfiguration) {
  // Before a collector is configured nothing is stored.
  auto& m = manager("1.1.0");
  m.track("minutes_app_activity", {{"kind", base::json::Value("launched")}});
  m.track_sync_failed(true);
  EXPECT_TRUE(queued().empty());

  {
    auto db = *base::sqlite::Database::open(dir_ / "analytics.sqlite3");
    // The older version is stored before the first configure call, which is where the launch and
    // the update are recorded. The inner scope closes this connection before the manager writes
    // again.
    ASSERT_TRUE(db.execute("INSERT INTO analytics_metadata (key, value) VALUES ('last_version', '1.0.0')"));
  }
  m.configure(service_->base_url());
  m.configure(service_->base_url());  // the same: nothing new
  // A sign-in the user cancelled is not recorded as a failure; only the invalid argument below it
  // yields login_failed.
  m.track_login_failed(CoreError(CoreError::Kind::LoginCancelled));
  m.track_login_failed(CoreError::invalid_argument("x"));
  m.track_message_failed(CoreError::storage("x"));
  m.track_message_failed(CoreError::matrix("x"));
  m.track_sync_failed(false);
  // Sync failures are recorded once in 300 s, whatever the flag. The one at 299 s is dropped and
  // the one at exactly 300 s is stored, so the dropped one did not start the window anew. The call
  // made before configuring did not open a window either.
  clock_.advance(299s);
  m.track_sync_failed(true);  // inside the window
  clock_.advance(1s);
  m.track_sync_failed(true);
  flush();
  std::vector<std::string> names;
  // Ends with the names of the last batch, so the comparison also requires all seven events to
  // have travelled together, in the order of recording.
  for (const auto& b : service_->batches()) names = b.event_names;
  EXPECT_EQ(names, (std::vector<std::string>{"app_launched", "app_updated", "login_failed",
                                             "message_failed", "message_failed", "sync_failed",
                                             "sync_failed"}));
  auto body = service_->batches().back().body;
  EXPECT_NE(body.find(R"("properties":{"from_version":"1.0.0","to_version":"1.1.0"})"),
            std::string::npos);
  // The closing brace is part of the match: the properties hold the error's kind and whether it
  // can be retried, and not its message "x".
  EXPECT_NE(body.find(R"("properties":{"error_code":"Storage","retryable":false})"),
            std::string::npos);
  EXPECT_NE(body.find(R"("device_brand":"Tovra")"), std::string::npos);

  // An unparsable collector clears the configuration; a cleared manager stores nothing.
  m.configure("not a url");
  EXPECT_EQ(m.current_endpoint(), std::nullopt);
  m.track("minutes_app_activity", {});
  EXPECT_TRUE(queued().empty());
}

TEST_F(AnalyticsTest, TheQueueKeepsAThousandEventsAndDropsWhatCannotBeRead) {
  auto& m = manager();
  m.configure(service_->base_url());
  // Configuring has already queued the launch event, so the last of these is number 1001 and the
  // limit has pushed out the oldest by then.
  for (int i = 0; i < 1000; ++i) m.track("message_sent", {});
  ASSERT_EQ(queued().size(), 1000u);  // the launch event and 999 more
  auto oldest = queued().front().first;
  m.track("message_sent", {});
  auto rows = queued();
  EXPECT_EQ(rows.size(), 1000u);
  // The count stays at 1000 and the front row has changed: a full queue gives up its oldest event
  // and accepts the new one.
  EXPECT_NE(rows.front().first, oldest);

  // A batch holds the oldest 100; unreadable payloads are dropped on the way.
  {
    auto db = *base::sqlite::Database::open(dir_ / "analytics.sqlite3");
    ASSERT_TRUE(db.execute("UPDATE analytics_events SET payload = '{\"event_id\":1}' WHERE event_id = ?1",
                           rows[0].first));
  }
  auto batch = m.load_batch(*m.current_endpoint());
  ASSERT_TRUE(batch);
  // The unreadable row counts among the 100 taken and is not replaced by a later one, which leaves
  // 99. It is also deleted, so the queue falls from 1000 to 999.
  EXPECT_EQ(batch->size(), 99u);
  EXPECT_EQ(queued().size(), 999u);
  // Events of another collector stay where they are.
  m.configure(service_->http().url("/other/"));
  EXPECT_EQ(m.load_batch(*m.current_endpoint())->size(), 0u);
}

TEST_F(AnalyticsTest, AnOversizedEventIsDiscardedAloneAndTheRestIsSentNext) {
  auto& m = manager();
  m.configure(service_->base_url());
  // With the launch event gone, the oversized event stands at the front of the queue.
  flush();  // the launch event
  m.track("message_sent", {{"x", base::json::Value(std::string(300'000, 'a'))}});
  m.track("message_sent", {});
  flush();
  // This round removed the oversized event and sent nothing. No back-off follows, as the next
  // flush sends the small event without the clock moving.
  EXPECT_EQ(queued().size(), 1u);
  flush();
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(service_->event_ids().size(), 2u);
}

TEST_F(AnalyticsTest, RecordingFromTheRuntimeWritesTheQueueElsewhereInOrder) {
  // With three threads, writes handed over separately could overtake one another, so the order
  // checked below is a real condition.
  asio::thread_pool pool(3);
  AnalyticsManager::Options o;
  o.data_dir = dir_;
  o.app_version = "2.0.0";
  o.executor = io_.get_executor();
  o.clock = &clock_;
  o.store_executor = pool.get_executor();
  {
    auto db = *base::sqlite::Database::open(dir_ / "analytics.sqlite3");
    ASSERT_TRUE(db.exec("CREATE TABLE analytics_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                        "INSERT INTO analytics_metadata VALUES ('last_version', '1.0.0')"));
  }
  manager_ = std::make_unique<AnalyticsManager>(AnalyticsManager::new_with_device_metadata(std::move(o)));
  manager_->configure(service_->base_url());
  for (std::uint64_t i = 0; i < 40; ++i) {
    manager_->track("message_sent", {{"n", base::json::Value(i)}});
  }
  pool.join();  // every write handed over has been made
  auto batch = manager_->load_batch(*manager_->current_endpoint());
  ASSERT_TRUE(batch);
  // The launch, the update and 40 messages, which is below the 100 that one batch may hold.
  ASSERT_EQ(batch->size(), 42u);
  EXPECT_EQ((*batch)[0].event_name, "app_launched");
  EXPECT_EQ((*batch)[1].event_name, "app_updated");
  for (std::uint64_t i = 0; i < 40; ++i) {
    EXPECT_EQ(*(*batch)[i + 2].properties.at("n").as_u64(), i);
  }
  // The manager's strand lives on the pool, which ends with this test.
  manager_.reset();
}

TEST(AnalyticsBatch, BodiesStayWithinTheCollectorsLimit) {
  AnalyticsEvent e;
  e.event_id = "00000000-0000-4000-8000-000000000000";
  e.event_name = "message_sent";
  e.occurred_at = "2024-05-01T08:30:00.123Z";
  e.installation_id = "0123456789abcdef0123456789abcdef";
  e.platform = AnalyticsPlatform::Desktop;
  e.app_version = "1.0.0";
  // Fixes the order of the keys, and that device details which are not set leave no key behind.
  EXPECT_EQ(to_json(e),
            R"({"event_id":"00000000-0000-4000-8000-000000000000","event_name":"message_sent","schema_version":1,"occurred_at":"2024-05-01T08:30:00.123Z","installation_id":"0123456789abcdef0123456789abcdef","platform":"desktop","app_version":"1.0.0","properties":{}})");
  // Make one event fill exactly the limit with its batch envelope.
  std::size_t envelope = batch_body(e.event_id, {e}, 1).size() + std::string(R"("p":"")").size();
  e.properties["p"] = base::json::Value(std::string(kMaxBatchBody - envelope, 'a'));
  ASSERT_EQ(batch_body(e.event_id, {e}, 1).size(), kMaxBatchBody);
  // The limit itself is allowed; the error below comes with one byte more.
  EXPECT_EQ(bounded_batch({e})->count, 1u);
  auto small = e;
  small.properties.clear();
  // Only the leading events that fit together are counted: the small one fits, and adding the full
  // one would pass the limit.
  EXPECT_EQ(bounded_batch({small, e})->count, 1u);
  e.properties["p"] = base::json::Value(std::string(kMaxBatchBody - envelope + 1, 'a'));
  EXPECT_EQ(bounded_batch({e}).error().text(), "analytics event exceeds collector body limit");

  EXPECT_TRUE(event_from_json(to_json(small)));
  auto without_properties = to_json(small);
  without_properties.replace(without_properties.find(R"(,"properties":{})"), 16, "");
  EXPECT_FALSE(event_from_json(without_properties));
  auto big_schema = to_json(small);
  // 256 is one more than eight unsigned bits can hold; it is refused and not cut down to 0.
  big_schema.replace(big_schema.find(R"("schema_version":1)"), 18, R"("schema_version":256)");
  EXPECT_FALSE(event_from_json(big_schema));
  auto extra_key = to_json(small);
  // The final brace is replaced to append a key. An unknown key is accepted once, so a stored
  // event with additional keys stays readable.
  extra_key.replace(extra_key.size() - 1, 1, R"(,"later":true})");
  EXPECT_TRUE(event_from_json(extra_key));
  // The platform is one of the table's names; any other text makes the payload unreadable.
  for (auto [name, ok] : std::vector<std::pair<std::string, bool>>{{"desktop", true},
                                                                   {"ios", true},
                                                                   {"android", true},
                                                                   {"web", false},
                                                                   {"Desktop", false},
                                                                   {"", false}}) {
    auto stored = to_json(small);
    stored.replace(stored.find(R"("platform":"desktop")"), 20, R"("platform":")" + name + "\"");
    auto read = event_from_json(stored);
    EXPECT_EQ(read.has_value(), ok) << name;
    if (read) {
      EXPECT_EQ(platform_name(read->platform), name);
    }
  }
  // A repeated key makes the payload unreadable, whether it is required, unknown or optional, even
  // when both values could be read.
  for (std::string twice : {R"(,"event_name":"app_launched"})", R"(,"later":1,"later":2})",
                            R"(,"device_brand":"A","device_brand":"B"})"}) {
    auto repeated = to_json(small);
    repeated.replace(repeated.size() - 1, 1, twice);
    EXPECT_FALSE(event_from_json(repeated)) << twice;
  }

  // The length runs from 16 to 128 inclusive. The ids with a space and a plus sign are 17
  // characters long, so it is the character that rules them out.
  for (auto [id, ok] : std::vector<std::pair<std::string, bool>>{
           {std::string(16, 'a'), true}, {std::string(128, 'a'), true},
           {std::string(15, 'a'), false}, {std::string(129, 'a'), false},
           {"abcdefgh ijklmnop", false}, {"abcdefgh+ijklmnop", false}, {"a.b_c~d-e0123456", true}}) {
    EXPECT_EQ(is_valid_installation_id(id), ok) << id;
  }
  struct Url {
    std::string endpoint, url;
  };
  // The path v1/events is resolved as a relative reference: without a final slash the last segment
  // is replaced, so /api is lost while /api/ is kept, and the endpoint's query and fragment fall
  // away.
  for (const Url& u : std::vector<Url>{{"https://c.example/api/", "https://c.example/api/v1/events"},
                                       {"https://c.example/api", "https://c.example/v1/events"},
                                       {"https://c.example", "https://c.example/v1/events"},
                                       {"https://c.example/a/?q=1#f", "https://c.example/a/v1/events"}}) {
    EXPECT_EQ(*collector_url(u.endpoint), u.url) << u.endpoint;
  }
  // An endpoint whose path is opaque takes no relative reference: the parser says why.
  EXPECT_EQ(collector_url("mailto:x").error().text(),
            "build analytics collector URL: relative URL with a cannot-be-a-base base");
}

}  // namespace
}  // namespace analytics
