#pragma once
// The meeting-application watcher: it learns when one of the known meeting applications (Tencent
// Meeting, Lark, Zoom, DingTalk's meeting app) is launched, brought into a call or quits, and on
// each poll hands out the activities that deserve a reminder under the user's reminder settings,
// a per-application cooldown and the applications the user silenced until they quit.
//
// On Linux the activities come from the running processes (/proc) and their audio streams on
// the sound server: a meeting application that appears is "launched", one that opens an audio
// stream (joins a call) is "activated", one that is gone is "terminated". Applications are named
// by the identifiers the reminder settings use for them.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "minutes/records/minutes_results.hpp"
#include "base/json/codec.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/watch.hpp"

namespace minutes::app_watcher {

using minutes::records::MeetingAppReminderSettings;

enum class ActivityKind { Launched, Activated, Terminated };
std::string_view activity_kind_text(ActivityKind kind);

struct MeetingAppActivity {
  std::string bundle_id;
  std::optional<std::string> name;
  std::uint64_t occurred_at_ms = 0;
  ActivityKind kind = ActivityKind::Activated;
  friend bool operator==(const MeetingAppActivity&, const MeetingAppActivity&) = default;
};
// {"kind", "bundleId", "name", "occurredAtMs"}: the payload of "minutes-app-activity".
std::string activity_json(const MeetingAppActivity& activity);

// Whether a reported activity reminds the user: a launch or an activation while nothing is
// recorded (to start), a quit while a recording runs (it goes on without the meeting).
bool reminds(ActivityKind kind, bool recording_runs);

// The four applications a reminder can ever be about.
bool is_builtin_meeting_app(std::string_view bundle_id);

// Milliseconds since 1970 of `time`, 0 before it.
std::uint64_t epoch_ms(base::Clock::WallTime time);

// The native report of one application: kind 0 launched, 1 activated, anything else terminated;
// the texts may be null or not UTF-8 (an empty identifier, no name).
using NativeCallback = void (*)(int kind, const char* bundle_id, const char* name);

class MeetingAppWatcher {
 public:
  explicit MeetingAppWatcher(base::Clock& clock = base::SystemClock::instance());
  ~MeetingAppWatcher();
  MeetingAppWatcher(const MeetingAppWatcher&) = delete;
  MeetingAppWatcher& operator=(const MeetingAppWatcher&) = delete;

  // Takes the process-wide activity queue and starts the native observer with it (`observe`
  // receives the callback; the real one watches the processes). Once per process: a second
  // watcher fails with "meeting app watcher is already running"; the same one again succeeds.
  std::expected<void, std::string> start(const std::function<void(NativeCallback)>& observe);
  std::expected<void, std::string> start();

  // The activities to remind of, in arrival order; empty before the start.
  std::vector<MeetingAppActivity> poll();
  // A receiver whose `changed()` completes once the observer has reported since it last looked
  // (its value counts the reports), so that `poll` runs only when there is something to take;
  // nothing before the start.
  std::optional<base::watch::Receiver<std::uint64_t>> arrivals();
  MeetingAppReminderSettings settings() const;
  void set_settings(MeetingAppReminderSettings settings);
  void ignore(std::string bundle_id);

 private:
  base::Clock& clock_;
  mutable std::mutex state_mutex_;
  MeetingAppReminderSettings settings_;
  std::map<std::string, std::uint64_t, std::less<>> last_reminder_ms_;
  std::set<std::string, std::less<>> ignored_;
  std::mutex receiver_mutex_;
  bool started_ = false;
};

// Whether the process-wide queue has been taken by a started watcher (tests start one watcher
// per process, so they use a fresh process or this to know).
bool watcher_started();

// ---- the Linux observer ----

// One running process as the scan sees it.
struct RunningProcess {
  int pid = 0;
  std::string name;  // /proc/<pid>/comm
  std::string exe;   // the file name of /proc/<pid>/exe, empty when unreadable
};

// The running processes of a /proc-like folder.
std::vector<RunningProcess> list_processes(const std::filesystem::path& proc_root);

// The processes of meeting applications among those of a /proc-like folder, looked at again and
// again by the observer. A look lists the folder but reads only what it has not read before: a
// process is known by its id and the inode its folder shows (a reused id shows a new one). A
// process is read when first met and again at the next look (a launcher that forked may not have
// replaced its program yet), the processes of meeting applications at every look, and every
// other process again at each `refresh_every`-th look, so that one that replaced its program
// while it ran is seen then.
class MeetingProcessScanner {
 public:
  explicit MeetingProcessScanner(std::filesystem::path proc_root, int refresh_every = 12);
  std::vector<RunningProcess> scan();

 private:
  struct Known {
    unsigned long long inode = 0;
    std::uint64_t first_look = 0;
    std::uint64_t last_look = 0;
    bool meeting = false;
  };
  std::filesystem::path root_;
  int refresh_every_;
  std::uint64_t looks_ = 0;
  std::map<int, Known> known_;
};

// The meeting application a process belongs to: its identifier and name.
struct KnownMeetingApp {
  std::string_view bundle_id;
  std::string_view name;
};
std::optional<KnownMeetingApp> meeting_app_of(const RunningProcess& process);

// Turns successive scans into activities: the first scan reports every meeting application
// running as activated; later ones report appearing applications as launched, applications that
// gained an audio stream as activated and vanished ones as terminated.
class ProcessActivityTracker {
 public:
  struct Report {
    int kind = 0;  // as the native callback takes it
    std::string bundle_id;
    std::string name;
    friend bool operator==(const Report&, const Report&) = default;
  };
  std::vector<Report> scan(const std::vector<RunningProcess>& processes,
                           const std::set<int>& pids_with_audio);

 private:
  bool first_ = true;
  // Identifier to whether it had an audio stream at the last scan.
  std::map<std::string, bool, std::less<>> running_;
};

// The processes that own a playback or recording stream on the sound server, by the process id
// the streams carry; empty while the server cannot be reached.
class AudioStreamOwners {
 public:
  AudioStreamOwners();
  ~AudioStreamOwners();
  std::set<int> scan();

  // Waits up to `budget` for the sound server to report a client or a stream that came or went
  // (how a meeting application that starts or joins a call usually shows first). `NoServer` when
  // the server cannot be reached: the caller then waits by itself.
  enum class Wait { Changed, Quiet, NoServer };
  Wait wait_for_change(std::chrono::milliseconds budget);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What the observer needs from the system: the running processes, the owners of audio streams,
// and a way to wait for the next look that the sound server may cut short.
struct ObserverSources {
  std::function<std::vector<RunningProcess>()> processes;
  std::function<std::set<int>()> audio_owners;
};

// One look of the observer: the reports of this scan and how long to wait before the next one.
// The sound server is asked for its streams only while a meeting application runs, and the
// next look comes sooner then (a call starts or the application quits).
struct ObserverLook {
  std::vector<ProcessActivityTracker::Report> reports;
  std::chrono::milliseconds next{0};
  bool meeting_app_running = false;
};
ObserverLook observe_once(ProcessActivityTracker& tracker, const ObserverSources& sources);

// While no meeting application runs, the observer looks again after this long, or at once when
// the sound server reports a new client or stream; while one runs, every second.
inline constexpr std::chrono::milliseconds kIdleLookInterval{5000};
inline constexpr std::chrono::milliseconds kBusyLookInterval{1000};

// Starts the observer thread of the process: looks at /proc (and the sound server's playback and
// recording streams while a meeting application runs) and reports through `callback` (a later
// call replaces it).
void minutes_app_watcher_start(NativeCallback callback);

}  // namespace minutes::app_watcher

namespace base::json {

template <>
struct Codec<minutes::app_watcher::ActivityKind> : UnitEnum<minutes::app_watcher::ActivityKind> {
  using E = minutes::app_watcher::ActivityKind;
  static constexpr std::string_view name = "MeetingAppActivityKind";
  static constexpr std::array texts = {text(E::Launched, "launched"), text(E::Activated, "activated"),
                                       text(E::Terminated, "terminated")};
};
extern template struct UnitEnum<minutes::app_watcher::ActivityKind>;

template <>
struct Codec<minutes::app_watcher::MeetingAppActivity> : Record<minutes::app_watcher::MeetingAppActivity> {
  using R = minutes::app_watcher::MeetingAppActivity;
  static constexpr std::string_view name = "MeetingAppActivity";
  static constexpr auto fields = Fields{
      field("kind", &R::kind),
      field("bundleId", &R::bundle_id),
      field("name", &R::name),
      field("occurredAtMs", &R::occurred_at_ms),
  };
};
extern template struct Record<minutes::app_watcher::MeetingAppActivity>;

}  // namespace base::json
