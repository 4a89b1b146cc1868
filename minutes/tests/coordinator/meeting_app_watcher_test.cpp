// The meeting-app watcher: which native reports become reminders under the settings, the
// cooldown and the ignore set; the one watcher a process may start; and how process scans turn
// into launches, calls and quits.
#include "minutes/coordinator/meeting_app_watcher.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"

namespace minutes::app_watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One watcher is started for the whole test process (a process runs at most one); each test
// moves the clock far past any cooldown so that earlier tests leave no trace.
class WatcherTest : public ::testing::Test {
 protected:
  // Start hands the observer function a callback to report through. The test keeps it and calls it
  // itself, so report_ plays the native observer's part. Its arguments are the kind code, the
  // bundle id and the name.
  static void SetUpTestSuite() {
    clock_ = new base::VirtualClock;
    watcher_ = new MeetingAppWatcher(*clock_);
    ASSERT_TRUE(watcher_->start([](NativeCallback cb) { report_ = cb; }));
  }
  void SetUp() override {
    clock_->advance(std::chrono::hours(24 * 365));
    watcher_->set_settings(minutes::records::default_meeting_app_reminder_settings());
    (void)watcher_->poll();
  }
  // Drains the watcher and flattens each activity to text such as "launched:us.zoom.xos". Name and
  // time are left out; tests that need them call poll directly.
  static std::vector<std::string> polled() {
    std::vector<std::string> out;
    for (const auto& a : watcher_->poll()) {
      out.push_back(std::string(activity_kind_text(a.kind)) + ":" + a.bundle_id);
    }
    return out;
  }

  static inline base::VirtualClock* clock_ = nullptr;
  static inline MeetingAppWatcher* watcher_ = nullptr;
  static inline NativeCallback report_ = nullptr;
};

TEST_F(WatcherTest, OnlyOneWatcherStartsInAProcess) {
  // Starting the running watcher again succeeds without calling the observer function, while
  // another instance gets an error.
  EXPECT_TRUE(watcher_->start([](NativeCallback) { ADD_FAILURE() << "observed twice"; }));
  MeetingAppWatcher second(*clock_);
  auto refused = second.start([](NativeCallback) { ADD_FAILURE() << "a second observer"; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "meeting app watcher is already running");
  report_(1, "us.zoom.xos", "Zoom");
  // The second watcher polls first: had it drained a shared queue, the first would have nothing to
  // return in the next check.
  EXPECT_TRUE(second.poll().empty()) << "a watcher that did not start reports nothing";
  EXPECT_EQ(polled(), std::vector<std::string>{"activated:us.zoom.xos"});
}

// Each report wakes the arrivals receiver, and a waiter that subscribed before the report sees it.
TEST_F(WatcherTest, EachReportWakesTheArrivalsReceiver) {
  auto arrivals = watcher_->arrivals();
  ASSERT_TRUE(arrivals);
  EXPECT_FALSE(arrivals->has_changed()) << "nothing reported since the subscription";
  report_(0, "us.zoom.xos", "Zoom");
  EXPECT_TRUE(arrivals->has_changed());
  base::Runtime runtime;
  // The receiver already holds an unseen report, so the wait ends at once. Waiting marks it as
  // seen but does not drain it, which is why the poll below still returns the launch.
  auto woke = base::testing::block_on(runtime, arrivals->changed());
  EXPECT_TRUE(woke.has_value());
  EXPECT_FALSE(arrivals->has_changed()) << "a report is seen once";
  EXPECT_EQ(polled(), std::vector<std::string>{"launched:us.zoom.xos"});
  report_(2, "us.zoom.xos", "Zoom");
  EXPECT_TRUE(arrivals->has_changed()) << "a report after the poll wakes it again";
  (void)watcher_->poll();
}

// Reports that arrive while reminders are off are drained and dropped; switching reminders back
// on does not report them afterwards.
TEST_F(WatcherTest, ReportsWhileRemindersAreOffAreDroppedForGood) {
  MeetingAppReminderSettings off = minutes::records::default_meeting_app_reminder_settings();
  off.enabled = false;
  watcher_->set_settings(off);
  report_(0, "us.zoom.xos", "Zoom");
  EXPECT_TRUE(polled().empty());
  watcher_->set_settings(minutes::records::default_meeting_app_reminder_settings());
  EXPECT_TRUE(polled().empty()) << "the launch seen while reminders were off stays dropped";
  report_(1, "com.bytedance.lark", "Lark");
  EXPECT_EQ(polled(), std::vector<std::string>{"activated:com.bytedance.lark"});
}

TEST_F(WatcherTest, TheCooldownHoldsBackRepeatsOfOneApplication) {
  report_(1, "us.zoom.xos", "Zoom");
  report_(0, "com.bytedance.lark", "Lark");
  report_(1, "us.zoom.xos", "Zoom");
  EXPECT_EQ(polled(),
            (std::vector<std::string>{"activated:us.zoom.xos", "launched:com.bytedance.lark"}));
  // The default cooldown is 1800 seconds. At 1799 both Zoom reports are held back; one second
  // later, at exactly 1800, the next passes. The held-back ones therefore do not restart the
  // count.
  clock_->advance(1799s);
  report_(1, "us.zoom.xos", "Zoom");
  report_(2, "us.zoom.xos", "Zoom");
  EXPECT_TRUE(polled().empty()) << "a quit not silenced is held back like any other";
  clock_->advance(1s);
  report_(1, "us.zoom.xos", "Zoom");
  EXPECT_EQ(polled(), std::vector<std::string>{"activated:us.zoom.xos"});
}

TEST_F(WatcherTest, NoReportIsLostHoweverManyWaitForThePoll) {
  // The editor is not among the meeting applications, so its reports yield nothing, yet they are
  // made ahead of the launch. A queue that dropped entries when full could lose the one that
  // matters.
  for (int i = 0; i < 10'000; ++i) report_(1, "org.example.editor", "Editor");
  report_(0, "us.zoom.xos", "Zoom");
  EXPECT_EQ(polled(), std::vector<std::string>{"launched:us.zoom.xos"});
}

TEST_F(WatcherTest, SettingsChooseAmongTheFourApplicationsOnly) {
  auto settings = minutes::records::default_meeting_app_reminder_settings();
  settings.apps.push_back({"org.example.meet", "Meet", true});
  settings.apps[2].enabled = false;  // Zoom
  watcher_->set_settings(settings);
  report_(1, "org.example.meet", "Meet");
  report_(1, "us.zoom.xos", "Zoom");
  report_(1, "com.tencent.meeting", nullptr);
  // Of three reports one is left. Meet is enabled in the settings but is not a known meeting
  // application, Zoom is switched off, and the third passes with its null name turned into an
  // absent one.
  auto activities = watcher_->poll();
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_EQ(activities[0].bundle_id, "com.tencent.meeting");
  EXPECT_FALSE(activities[0].name);
  EXPECT_EQ(activities[0].occurred_at_ms, epoch_ms(clock_->wall_now()));

  settings.enabled = false;
  watcher_->set_settings(settings);
  report_(1, "com.bytedance.lark", "Lark");
  EXPECT_TRUE(polled().empty());
  watcher_->set_settings(minutes::records::default_meeting_app_reminder_settings());
  EXPECT_TRUE(polled().empty()) << "what arrived while off was drained, not kept";
  settings = minutes::records::default_meeting_app_reminder_settings();
  settings.apps.clear();
  watcher_->set_settings(settings);
  report_(1, "com.bytedance.lark", "Lark");
  EXPECT_TRUE(polled().empty());
}

TEST_F(WatcherTest, AnIgnoredApplicationIsSilentUntilItQuits) {
  watcher_->ignore("us.zoom.xos");
  report_(0, "us.zoom.xos", "Zoom");
  report_(1, "us.zoom.xos", "Zoom");
  EXPECT_TRUE(polled().empty());
  // Code 7 is none of the 0, 1 and 2 used elsewhere and still comes out as terminated. The quit
  // gets through although the application is ignored, and it ends the ignoring.
  report_(7, "us.zoom.xos", "Zoom");
  EXPECT_EQ(polled(), std::vector<std::string>{"terminated:us.zoom.xos"});
  clock_->advance(1h);
  report_(1, "us.zoom.xos", "Zoom");
  EXPECT_EQ(polled(), std::vector<std::string>{"activated:us.zoom.xos"});
}

TEST_F(WatcherTest, TextsThatAreNotUtf8AreDropped) {
  // The bytes ff and fe occur in no UTF-8 text. A bad name is only cleared and the activity stays;
  // a bad bundle id leaves nothing to identify the application and drops the whole report.
  report_(1, "us.zoom.xos", "\xff\xfe");
  report_(1, "\xff", "Zoom");
  auto activities = watcher_->poll();
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_FALSE(activities[0].name);
  EXPECT_EQ(activity_json(activities[0]),
            R"({"kind":"activated","bundleId":"us.zoom.xos","name":null,"occurredAtMs":)" +
                std::to_string(epoch_ms(clock_->wall_now())) + "}");
}

TEST(WatcherDefaults, AQuitRemindsOnlyWhileRecordingAndALaunchOnlyWhileNot) {
  struct Case {
    ActivityKind kind;
    bool recording, reminds;
  };
  // These are all six combinations. The answer is yes exactly when being a quit and being in a
  // recording agree: a launch outside a recording is no and no, a quit during one is yes and yes.
  for (const Case& c :
       {Case{ActivityKind::Launched, false, true}, Case{ActivityKind::Activated, false, true},
        Case{ActivityKind::Terminated, false, false}, Case{ActivityKind::Launched, true, false},
        Case{ActivityKind::Activated, true, false}, Case{ActivityKind::Terminated, true, true}}) {
    EXPECT_EQ(reminds(c.kind, c.recording), c.reminds)
        << activity_kind_text(c.kind) << (c.recording ? " while recording" : "");
  }
}

TEST(WatcherDefaults, ANewWatcherHoldsTheDefaultsAndPollsNothingBeforeItStarts) {
  base::VirtualClock clock;
  MeetingAppWatcher watcher(clock);
  const auto settings = watcher.settings();
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.cooldown_seconds, 1800u);
  ASSERT_EQ(settings.apps.size(), 4u);
  EXPECT_EQ(settings.apps[0].bundle_id, "com.tencent.meeting");
  EXPECT_EQ(settings.apps[3].name, "钉钉会议");
  EXPECT_TRUE(watcher.poll().empty());
  EXPECT_FALSE(watcher.arrivals()) << "nothing to wait on before the start";
}

// The observer asks the sound server for its streams only while a meeting application runs, and
// looks every second then; otherwise it looks again only after the idle interval (or when the
// sound server reports a new client).
TEST(ObserverLooks, TheSoundServerIsAskedOnlyWhileAMeetingApplicationRuns) {
  std::vector<RunningProcess> running{{3, "bash", ""}, {4, "firefox-esr", ""}};
  int stream_listings = 0;
  // The process list is captured by reference, so changing running changes what the next look
  // sees. The stream source would name process 7 from the beginning, but it is not asked until a
  // meeting application runs.
  const ObserverSources sources{[&] { return running; },
                                [&] {
                                  ++stream_listings;
                                  return std::set<int>{7};
                                }};
  ProcessActivityTracker tracker;
  ObserverLook look = observe_once(tracker, sources);
  EXPECT_EQ(stream_listings, 0);
  EXPECT_FALSE(look.meeting_app_running);
  EXPECT_EQ(look.next, kIdleLookInterval);
  EXPECT_TRUE(look.reports.empty());

  running.push_back({7, "wemeetapp", ""});
  look = observe_once(tracker, sources);
  EXPECT_EQ(stream_listings, 1);
  EXPECT_EQ(look.next, kBusyLookInterval);
  using R = ProcessActivityTracker::Report;
  // One look gives two reports in this order: the process is new, and its id 7 is also in the
  // stream set. An earlier look had already taken place without it, so it counts as launched and
  // not as running from the start.
  EXPECT_EQ(look.reports, (std::vector<R>{{0, "com.tencent.meeting", "腾讯会议"},
                                          {1, "com.tencent.meeting", "腾讯会议"}}));

  running.pop_back();
  look = observe_once(tracker, sources);
  EXPECT_EQ(stream_listings, 1) << "the quit is seen without asking the sound server";
  EXPECT_EQ(look.reports, (std::vector<R>{{2, "com.tencent.meeting", "腾讯会议"}}));
  EXPECT_EQ(look.next, kIdleLookInterval);
  EXPECT_GT(kIdleLookInterval, kBusyLookInterval);
}

class ProcessScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovra-proc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    proc_ = pattern;
  }
  void TearDown() override { fs::remove_all(proc_); }
  // Builds one entry of a process table: comm ends in a newline, as on Linux, and exe is a link
  // whose target need not exist. Linking throws if exe is already there, so a second call with a
  // program for the same id needs the old link removed first.
  void process(int pid, const std::string& comm, const std::string& exe = "") {
    fs::create_directories(proc_ / std::to_string(pid));
    std::ofstream(proc_ / std::to_string(pid) / "comm") << comm << "\n";
    if (!exe.empty())
      fs::create_symlink("/opt/app/bin/" + exe, proc_ / std::to_string(pid) / "exe");
  }
  fs::path proc_;
};

TEST_F(ProcessScanTest, MeetingApplicationsAreKnownByTheirProcesses) {
  process(10, "bash");
  process(11, "zoom");
  // The comm text does not name the application; this process is recognised by the target of its
  // exe link. The folders self and 12abc are not plain numbers, so three of the five folders are
  // processes, and two of those are meeting applications.
  process(12, "ThreadPoolForeg", "feishu");
  fs::create_directories(proc_ / "self");
  fs::create_directories(proc_ / "12abc");
  auto processes = list_processes(proc_);
  ASSERT_EQ(processes.size(), 3u);
  int known = 0;
  for (const auto& p : processes) {
    if (auto app = meeting_app_of(p)) {
      ++known;
      EXPECT_TRUE(is_builtin_meeting_app(app->bundle_id));
    }
  }
  EXPECT_EQ(known, 2);
}

// Sorted so that the tests do not depend on the order in which a folder is listed. The order is
// that of text, so 9 would come after 10.
std::vector<std::string> names(const std::vector<RunningProcess>& processes) {
  std::vector<std::string> out;
  for (const auto& p : processes) out.push_back(std::to_string(p.pid) + ":" + p.name);
  std::ranges::sort(out);
  return out;
}

// The observer's looks: a process that appears or quits is seen at the next look; a meeting
// application's process is read at every look, so one whose program changes is seen at once.
TEST_F(ProcessScanTest, TheScannerSeesMeetingProcessesComeAndGoAtEveryLook) {
  // With a full look only every 1000 looks, none of those below is one, so what they find comes
  // from the partial reading.
  MeetingProcessScanner scanner(proc_, 1000);
  process(10, "bash");
  process(11, "zoom");
  EXPECT_EQ(names(scanner.scan()), std::vector<std::string>{"11:zoom"});
  process(12, "ThreadPoolForeg", "feishu");
  EXPECT_EQ(names(scanner.scan()), (std::vector<std::string>{"11:zoom", "12:ThreadPoolForeg"}));
  fs::remove_all(proc_ / "11");
  EXPECT_EQ(names(scanner.scan()), std::vector<std::string>{"12:ThreadPoolForeg"});
  // This process was known by its link and not by its comm, so the link must go too for it to stop
  // being a meeting application.
  fs::remove(proc_ / "12" / "exe");
  std::ofstream(proc_ / "12" / "comm") << "bash\n";
  EXPECT_TRUE(scanner.scan().empty()) << "a meeting process that changed its program is read again";
  process(11, "wemeet");
  EXPECT_EQ(names(scanner.scan()), std::vector<std::string>{"11:wemeet"}) << "an id met again";
  EXPECT_TRUE(MeetingProcessScanner(proc_ / "missing").scan().empty());
}

// A process read once is not read again at every look: one that replaces its program right after
// it started is seen at the next look, one that does so later at the next full look.
TEST_F(ProcessScanTest, TheScannerReadsOtherProcessesAgainOnlyWhenYoungOrAtTheFullLook) {
  // Every fourth look is a full one, here looks 4 and 8. Process 22 is met at look 4 and read
  // again at look 5, so its change after that waits for look 8.
  MeetingProcessScanner scanner(proc_, 4);
  process(20, "bash");
  EXPECT_TRUE(scanner.scan().empty());  // look 1
  process(21, "bash");
  std::ofstream(proc_ / "20" / "comm") << "dingtalk\n";
  EXPECT_EQ(names(scanner.scan()), std::vector<std::string>{"20:dingtalk"})
      << "look 2 reads again what look 1 met first";
  std::ofstream(proc_ / "21" / "comm") << "lark\n";
  EXPECT_EQ(names(scanner.scan()), (std::vector<std::string>{"20:dingtalk", "21:lark"}))
      << "look 3 reads again what look 2 met first";
  process(22, "bash");
  EXPECT_EQ(scanner.scan().size(), 2u);  // look 4, a full one
  EXPECT_EQ(scanner.scan().size(), 2u);  // look 5 reads 22 again
  std::ofstream(proc_ / "22" / "comm") << "zoom\n";
  EXPECT_EQ(scanner.scan().size(), 2u) << "look 6 does not read a settled process";
  EXPECT_EQ(scanner.scan().size(), 2u) << "look 7 does not either";
  EXPECT_EQ(names(scanner.scan()),
            (std::vector<std::string>{"20:dingtalk", "21:lark", "22:zoom"}))
      << "look 8 reads every process";
}

// On the machine's own table: a child that names itself after a meeting application is seen,
// and seen gone once it has ended.
TEST(ProcessTable, TheScannerSeesARealProcessStartAndEnd) {
  MeetingProcessScanner scanner("/proc");
  (void)scanner.scan();
  // The child writes a byte only after it has renamed itself; without that wait the parent could
  // scan while the child still bears the test's name.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, "wemeetapp");
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  // The parent has closed its own writing end, so if the child died early the read would return 0
  // and fail the check instead of blocking.
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // The id is compared as well as the name, because the machine may be running a meeting
  // application of its own.
  const auto seen = [&] {
    return std::ranges::any_of(scanner.scan(), [&](const RunningProcess& p) {
      return p.pid == child && p.name == "wemeetapp";
    });
  };
  EXPECT_TRUE(seen()) << "a process that started since the last look";
  EXPECT_TRUE(seen()) << "and at the next look";
  ::kill(child, SIGKILL);
  int status = 0;
  // The child has to be reaped before the last look: a killed process keeps its entry under /proc
  // as a zombie until then.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(seen()) << "an ended process";
}

TEST_F(ProcessScanTest, ScansBecomeLaunchesCallsAndQuits) {
  using R = ProcessActivityTracker::Report;
  ProcessActivityTracker tracker;
  const std::vector<RunningProcess> lark{{5, "feishu", ""}};
  EXPECT_EQ(tracker.scan(lark, {}), (std::vector<R>{{1, "com.bytedance.lark", "飞书"}}))
      << "what runs at the start counts as brought forward";
  EXPECT_TRUE(tracker.scan(lark, {}).empty());

  std::vector<RunningProcess> both = lark;
  // Two processes of one application give one launch. A stream of process 10 alone brings it
  // forward once, and the same stream at the next scan reports nothing. When both processes go, a
  // single quit follows.
  both.push_back({9, "zoom", ""});
  both.push_back({10, "zoom", ""});
  EXPECT_EQ(tracker.scan(both, {}), (std::vector<R>{{0, "us.zoom.xos", "Zoom"}}));
  EXPECT_EQ(tracker.scan(both, {10}), (std::vector<R>{{1, "us.zoom.xos", "Zoom"}}))
      << "a call's audio stream brings the application forward";
  EXPECT_TRUE(tracker.scan(both, {10}).empty());
  EXPECT_EQ(tracker.scan(lark, {}), (std::vector<R>{{2, "us.zoom.xos", "Zoom"}}));
}

}  // namespace
}  // namespace minutes::app_watcher
