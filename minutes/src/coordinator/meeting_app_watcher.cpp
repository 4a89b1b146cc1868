/*
 * Turns starts, activations and ends of known meeting applications into activities worth a
 * reminder. A detached observer thread reads the process table, folds it to one entry per
 * application, compares that with the look before and hands the differences to a native callback.
 * The callback stamps each report and appends it to a process-wide queue, which poll() drains and
 * filters by settings, ignored applications and cooldown. start() has to come before poll() and
 * arrivals(), which give nothing until then. The queue has its own mutex, so the observer never
 * waits for a poll's filtering.
 */
#include "minutes/coordinator/meeting_app_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"

namespace minutes::app_watcher {
namespace fs = std::filesystem;

namespace {

// The identifiers poll() lets through, whatever else the settings list. kPatterns reports under
// the same four, so an identifier changed in one table has to change in the other.
constexpr std::array<std::string_view, 4> kBuiltinApps = {
    "us.zoom.xos", "com.bytedance.lark", "com.tencent.meeting", "5ZSL2CJU2T.com.dingtalk.meeting"};

// The observer thread appends under the mutex and poll() swaps the items out. `clock` is set
// before the queue is published and not written again, so the callback reads it without the lock;
// it is borrowed and has to live as long as reports can arrive.
struct ActivityQueue {
  std::mutex mutex;
  std::deque<MeetingAppActivity> items;
  base::Clock* clock = nullptr;
  // Counts the reports, waking whoever waits to poll.
  base::watch::Sender<std::uint64_t> reported = base::watch::channel<std::uint64_t>(0).first;
};

// The process-wide slot of the activity queue, filled once.
std::atomic<ActivityQueue*> g_queue{nullptr};

std::string valid_text(const char* text) {
  if (!text) return {};
  std::string_view view(text);
  if (!base::text::is_valid_utf8(view)) return {};
  return std::string(view);
}

// Runs on the observer's thread. The callback carries no context argument, so it finds its queue
// through g_queue and drops reports made before one is there. Kinds other than 0 and 1 count as
// Terminated.
void app_watcher_callback(int kind, const char* bundle_id, const char* name) {
  ActivityQueue* queue = g_queue.load();
  if (!queue) return;
  MeetingAppActivity activity;
  activity.bundle_id = valid_text(bundle_id);
  if (std::string n = valid_text(name); !n.empty()) activity.name = std::move(n);
  activity.occurred_at_ms = epoch_ms(queue->clock->wall_now());
  activity.kind = kind == 0   ? ActivityKind::Launched
                  : kind == 1 ? ActivityKind::Activated
                              : ActivityKind::Terminated;
  {
    std::lock_guard lock(queue->mutex);
    queue->items.push_back(std::move(activity));
  }
  // The count moves after the item is queued and its mutex released, so a receiver woken by it
  // finds the item on its next poll.
  queue->reported.send_if_modified([](std::uint64_t& count) {
    ++count;
    return true;
  });
}

}  // namespace

std::string_view activity_kind_text(ActivityKind kind) {
  switch (kind) {
    case ActivityKind::Launched:
      return "launched";
    case ActivityKind::Activated:
      return "activated";
    case ActivityKind::Terminated:
      return "terminated";
  }
  return "terminated";
}

std::string activity_json(const MeetingAppActivity& activity) { return base::json::to_json(activity); }

// While a recording runs only an application's end reminds; without one, only a launch or
// activation does. Launched with a running recording compares false with true and gives false.
bool reminds(ActivityKind kind, bool recording_runs) {
  return (kind == ActivityKind::Terminated) == recording_runs;
}

bool is_builtin_meeting_app(std::string_view bundle_id) {
  return std::ranges::find(kBuiltinApps, bundle_id) != kBuiltinApps.end();
}

std::uint64_t epoch_ms(base::Clock::WallTime time) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // A time before the epoch becomes 0; the cast alone would turn -5 into a number near 2^64.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool watcher_started() {
  return g_queue.load() != nullptr;
}

MeetingAppWatcher::MeetingAppWatcher(base::Clock& clock)
    : clock_(clock), settings_(minutes::records::default_meeting_app_reminder_settings()) {}

MeetingAppWatcher::~MeetingAppWatcher() = default;

// A second start of the same watcher succeeds and does nothing. Another watcher gets an error,
// even after the first is destroyed, because g_queue is filled once and not emptied.
std::expected<void, std::string> MeetingAppWatcher::start(
    const std::function<void(NativeCallback)>& observe) {
  std::lock_guard lock(receiver_mutex_);
  if (started_) return {};
  // The queue lives for the rest of the process, as the observer reporting into it does.
  auto* queue = new ActivityQueue;
  queue->clock = &clock_;
  ActivityQueue* expected = nullptr;
  if (!g_queue.compare_exchange_strong(expected, queue)) {
    delete queue;
    return std::unexpected(std::string("meeting app watcher is already running"));
  }
  started_ = true;
  // Observing begins only after the queue is published, so a report made at once is not dropped.
  observe(&app_watcher_callback);
  return {};
}

std::expected<void, std::string> MeetingAppWatcher::start() {
  return start([](NativeCallback callback) { minutes_app_watcher_start(callback); });
}

// Takes receiver_mutex_, then state_mutex_, then the queue's mutex; other code that needs several
// has to keep this order. Activities the filters reject are gone, not kept for a later poll.
std::vector<MeetingAppActivity> MeetingAppWatcher::poll() {
  std::lock_guard receiver(receiver_mutex_);
  if (!started_) return {};
  ActivityQueue* queue = g_queue.load();
  if (!queue) return {};
  std::lock_guard state(state_mutex_);
  const std::uint64_t now = epoch_ms(clock_.wall_now());
  const MeetingAppReminderSettings settings = settings_;
  // A cooldown too long for milliseconds saturates at the maximum instead of wrapping round to a
  // short one.
  const std::uint64_t cooldown_ms =
      settings.cooldown_seconds > std::numeric_limits<std::uint64_t>::max() / 1000
          ? std::numeric_limits<std::uint64_t>::max()
          : settings.cooldown_seconds * 1000;
  std::deque<MeetingAppActivity> taken;
  {
    std::lock_guard lock(queue->mutex);
    taken.swap(queue->items);
  }
  std::vector<MeetingAppActivity> out;
  for (MeetingAppActivity& activity : taken) {
    // The queue is drained even when reminders are off, so old activities do not surface once they
    // are turned on.
    if (!settings.enabled || settings.apps.empty()) continue;
    auto app = std::ranges::find_if(settings.apps, [&](const minutes::records::MeetingAppReminderApp& a) {
      return a.bundle_id == activity.bundle_id;
    });
    if (app == settings.apps.end()) continue;
    if (!is_builtin_meeting_app(activity.bundle_id)) continue;
    if (!app->enabled) continue;
    bool skip_cooldown = false;
    // An ignored application stays silent until it ends. That end lifts the ignore and is reported
    // whatever the cooldown says.
    if (activity.kind == ActivityKind::Terminated) {
      if (auto it = ignored_.find(activity.bundle_id); it != ignored_.end()) {
        ignored_.erase(it);
        skip_cooldown = true;
      }
    } else if (ignored_.contains(activity.bundle_id)) {
      continue;
    }
    if (!skip_cooldown) {
      if (auto last = last_reminder_ms_.find(activity.bundle_id); last != last_reminder_ms_.end()) {
        // A clock set back counts as no time passed, which keeps the cooldown in force. With a
        // last reminder at 100000, now 130000 and a cooldown of 60 s, 30000 is below 60000 and the
        // activity is dropped.
        const std::uint64_t since = now > last->second ? now - last->second : 0;
        if (since < cooldown_ms) continue;
      }
    }
    // `now` is read once per poll, so of two activities of one application in the same batch the
    // second sees 0 ms passed and is dropped, unless the cooldown is 0 or the ignore was just
    // lifted.
    last_reminder_ms_[activity.bundle_id] = now;
    out.push_back(std::move(activity));
  }
  return out;
}

std::optional<base::watch::Receiver<std::uint64_t>> MeetingAppWatcher::arrivals() {
  std::lock_guard receiver(receiver_mutex_);
  if (!started_) return std::nullopt;
  ActivityQueue* queue = g_queue.load();
  if (!queue) return std::nullopt;
  return queue->reported.subscribe();
}

MeetingAppReminderSettings MeetingAppWatcher::settings() const {
  std::lock_guard lock(state_mutex_);
  return settings_;
}

void MeetingAppWatcher::set_settings(MeetingAppReminderSettings settings) {
  std::lock_guard lock(state_mutex_);
  settings_ = std::move(settings);
}

void MeetingAppWatcher::ignore(std::string bundle_id) {
  std::lock_guard lock(state_mutex_);
  ignored_.insert(std::move(bundle_id));
}

// ---- the Linux observer ----

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct ProcessPattern {
  std::string_view executable;  // the process's or its executable's file name, lower case
  KnownMeetingApp app;
};

// How the Linux builds of the four meeting applications show in the process list.
constexpr std::array<ProcessPattern, 8> kPatterns = {{
    {"wemeetapp", {"com.tencent.meeting", "腾讯会议"}},
    {"wemeet", {"com.tencent.meeting", "腾讯会议"}},
    {"feishu", {"com.bytedance.lark", "飞书"}},
    {"lark", {"com.bytedance.lark", "飞书"}},
    {"bytedance-feishu", {"com.bytedance.lark", "飞书"}},
    {"zoom", {"us.zoom.xos", "Zoom"}},
    {"zoom.real", {"us.zoom.xos", "Zoom"}},
    {"dingtalk", {"5ZSL2CJU2T.com.dingtalk.meeting", "钉钉会议"}},
}};

}  // namespace

namespace {

// Reads the name and the executable's file name of process `pid` of the table open as `root`:
// an open, a read and a close of its name and one read of its executable's link, relative to the
// table's folder.
RunningProcess read_process(int root, int pid) {
  RunningProcess process;
  process.pid = pid;
  char path[64];
  char text[256];
  std::snprintf(path, sizeof path, "%d/comm", pid);
  if (const int fd = ::openat(root, path, O_RDONLY | O_CLOEXEC); fd >= 0) {
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
    while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\0')) --size;
    process.name.assign(text, size);
  }
  std::snprintf(path, sizeof path, "%d/exe", pid);
  const ssize_t link = ::readlinkat(root, path, text, sizeof text);
  // readlinkat cuts a long target without saying so, so a result that fills the buffer may be
  // incomplete and is left out.
  if (link > 0 && static_cast<std::size_t>(link) < sizeof text) {
    const std::string_view target(text, static_cast<std::size_t>(link));
    const auto slash = target.rfind('/');
    process.exe.assign(slash == std::string_view::npos ? target : target.substr(slash + 1));
  }
  return process;
}

// The process id an entry of the table names, 0 for any other entry.
int pid_of(const dirent& entry) {
  const std::string_view name(entry.d_name);
  int pid = 0;
  // The whole entry name has to be a positive number: "4321" gives 4321, while "self" and "4321x"
  // give 0.
  auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
  return err == std::errc{} && p == name.data() + name.size() && pid > 0 ? pid : 0;
}

}  // namespace

std::vector<RunningProcess> list_processes(const fs::path& proc_root) {
  std::vector<RunningProcess> out;
  DIR* dir = ::opendir(proc_root.c_str());
  if (!dir) return out;
  const int root = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const int pid = pid_of(*entry);
    if (pid == 0) continue;
    RunningProcess process = read_process(root, pid);
    if (process.name.empty() && process.exe.empty()) continue;
    out.push_back(std::move(process));
  }
  ::closedir(dir);
  return out;
}

// The lower bound of 1 keeps the modulo in scan() from dividing by zero.
MeetingProcessScanner::MeetingProcessScanner(fs::path proc_root, int refresh_every)
    : root_(std::move(proc_root)), refresh_every_(std::max(1, refresh_every)) {}

// Spares most reads by remembering each process id. A process is read on its first two looks, on
// each look while it counts as a meeting application, and otherwise only on refresh looks: with
// refresh_every 10, one first met on look 3 is read on looks 3, 4, 10 and 20.
std::vector<RunningProcess> MeetingProcessScanner::scan() {
  std::vector<RunningProcess> out;
  DIR* dir = ::opendir(root_.c_str());
  if (!dir) return out;
  ++looks_;
  const bool refresh = looks_ % static_cast<std::uint64_t>(refresh_every_) == 0;
  const int root = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const int pid = pid_of(*entry);
    if (pid == 0) continue;
    const unsigned long long inode = entry->d_ino;
    auto [it, met] = known_.try_emplace(pid);
    Known& known = it->second;
    // `met` is true for an id new to the map. A changed inode means a reused id, which starts over
    // and gets its two early reads again.
    if (!met && known.inode != inode) {
      known = Known{};  // the id was given to another process
      met = true;
    }
    if (met) known.first_look = looks_;
    known.inode = inode;
    known.last_look = looks_;
    if (!met && !refresh && !known.meeting && known.first_look + 1 != looks_) continue;
    RunningProcess process = read_process(root, pid);
    known.meeting = (!process.name.empty() || !process.exe.empty()) &&
                    meeting_app_of(process).has_value();
    if (known.meeting) out.push_back(std::move(process));
  }
  ::closedir(dir);
  std::erase_if(known_, [&](const auto& entry) { return entry.second.last_look != looks_; });
  return out;
}

// Either name may match, in whole and regardless of ASCII case. Linux cuts the comm name to 15
// bytes, so the 16-byte "bytedance-feishu" can match only through the executable's name.
std::optional<KnownMeetingApp> meeting_app_of(const RunningProcess& process) {
  const std::string name = lower(process.name);
  const std::string exe = lower(process.exe);
  for (const ProcessPattern& pattern : kPatterns) {
    if (name == pattern.executable || exe == pattern.executable) return pattern.app;
  }
  return std::nullopt;
}

// Reports 0 for a start, 1 for audio appearing and 2 for an end. An application seen without
// audio, then with it twice, then gone gives 0, 1, nothing, 2. On the first look whatever already
// runs is reported as 1, since its start was not observed.
std::vector<ProcessActivityTracker::Report> ProcessActivityTracker::scan(
    const std::vector<RunningProcess>& processes, const std::set<int>& pids_with_audio) {
  // Identifier to (name, has audio) of the meeting applications running now.
  std::map<std::string, std::pair<std::string, bool>, std::less<>> now;
  for (const RunningProcess& process : processes) {
    auto app = meeting_app_of(process);
    if (!app) continue;
    auto& entry = now[std::string(app->bundle_id)];
    entry.first = std::string(app->name);
    entry.second = entry.second || pids_with_audio.contains(process.pid);
  }
  std::vector<Report> reports;
  for (const auto& [bundle_id, seen] : now) {
    auto before = running_.find(bundle_id);
    if (first_) {
      reports.push_back({1, bundle_id, seen.first});
    } else if (before == running_.end()) {
      reports.push_back({0, bundle_id, seen.first});
      if (seen.second) reports.push_back({1, bundle_id, seen.first});
    } else if (seen.second && !before->second) {
      reports.push_back({1, bundle_id, seen.first});
    }
  }
  // running_ keeps only the identifier and the audio flag, so the name of an ended application is
  // looked up in kPatterns.
  for (const auto& [bundle_id, had_audio] : running_) {
    if (!now.contains(bundle_id)) {
      std::string name;
      for (const ProcessPattern& pattern : kPatterns) {
        if (pattern.app.bundle_id == bundle_id) name = std::string(pattern.app.name);
      }
      reports.push_back({2, bundle_id, name});
    }
  }
  running_.clear();
  for (const auto& [bundle_id, seen] : now) running_.emplace(bundle_id, seen.second);
  first_ = false;
  return reports;
}

// The audio owners are asked for only while a meeting application runs; the same condition picks
// the interval to the next look.
ObserverLook observe_once(ProcessActivityTracker& tracker, const ObserverSources& sources) {
  ObserverLook look;
  const std::vector<RunningProcess> processes = sources.processes();
  look.meeting_app_running = std::ranges::any_of(
      processes, [](const RunningProcess& p) { return meeting_app_of(p).has_value(); });
  const std::set<int> owners = look.meeting_app_running ? sources.audio_owners() : std::set<int>{};
  look.reports = tracker.scan(processes, owners);
  look.next = look.meeting_app_running ? kBusyLookInterval : kIdleLookInterval;
  return look;
}

namespace {

std::atomic<NativeCallback> g_callback{nullptr};
std::once_flag g_observer_once;

}  // namespace

void minutes_app_watcher_start(NativeCallback callback) {
  g_callback.store(callback);
  std::call_once(g_observer_once, [] {
    // The observer lives as long as the process; it only reads /proc and the sound server.
    std::thread([] {
      ProcessActivityTracker tracker;
      AudioStreamOwners streams;
      MeetingProcessScanner scanner("/proc");
      // The sources refer to objects on this thread's stack, which stay valid because the loop
      // does not end.
      const ObserverSources sources{[&scanner] { return scanner.scan(); },
                                    [&streams] { return streams.scan(); }};
      for (;;) {
        const ObserverLook look = observe_once(tracker, sources);
        if (NativeCallback cb = g_callback.load()) {
          for (const auto& report : look.reports) {
            cb(report.kind, report.bundle_id.c_str(), report.name.c_str());
          }
        }
        if (streams.wait_for_change(look.next) == AudioStreamOwners::Wait::NoServer) {
          std::this_thread::sleep_for(look.next);
        }
      }
    }).detach();
  });
}

}  // namespace minutes::app_watcher

template struct base::json::UnitEnum<minutes::app_watcher::ActivityKind>;
template struct base::json::Record<minutes::app_watcher::MeetingAppActivity>;
