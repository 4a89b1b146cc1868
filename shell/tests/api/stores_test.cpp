#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "shell/api/settings_store.hpp"
#include "shell/api/window_state.hpp"

namespace shell {
namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("shell-api-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }
  std::filesystem::path dir_;
};

// Jobs run only when the test says so.
struct StepScheduler : Scheduler {
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> jobs;
  void schedule(std::chrono::milliseconds d, std::function<void()> fn) override {
    jobs.emplace_back(d, std::move(fn));
  }
  void run_all() {
    auto now = std::move(jobs);
    jobs.clear();
    for (auto& [d, fn] : now) fn();
  }
};

using SettingsStoreTest = TempDir;

TEST_F(SettingsStoreTest, RoundTripsValuesThroughTheFile) {
  auto path = dir_ / "sub" / "app-settings.json";
  auto store = SettingsStore::open(path, nullptr);
  ASSERT_TRUE(store);
  ASSERT_TRUE((*store)->set("theme", "\"dark\""));
  ASSERT_TRUE((*store)->set("nested", R"({"a":[1,2],"s":"x\"y"})"));
  ASSERT_TRUE((*store)->save());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto again = SettingsStore::open(path, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->get("theme"), "\"dark\"");
  EXPECT_EQ((*again)->get("nested"), R"({"a":[1,2],"s":"x\"y"})");
  EXPECT_FALSE((*again)->get("missing"));
  EXPECT_EQ((*again)->keys(), (std::vector<std::string>{"nested", "theme"}));
}

TEST_F(SettingsStoreTest, RefusesInvalidJsonAndKeepsTheOldValue) {
  auto store = *SettingsStore::open(dir_ / "s.json", nullptr);
  ASSERT_TRUE(store->set("k", "1"));
  auto r = store->set("k", "{broken");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "set settings key k: value is not valid JSON");
  EXPECT_EQ(store->get("k"), "1");
}

TEST_F(SettingsStoreTest, DebouncedSaveCoalescesChangesAndNotifies) {
  StepScheduler scheduler;
  auto path = dir_ / "s.json";
  auto store = *SettingsStore::open(path, &scheduler, std::chrono::milliseconds(100));
  std::vector<std::pair<std::string, std::optional<std::string>>> seen;
  store->on_change(
      [&](const std::string& k, const std::optional<std::string>& v) { seen.emplace_back(k, v); });
  ASSERT_TRUE(store->set("a", "1"));
  ASSERT_TRUE(store->set("b", "2"));
  ASSERT_TRUE(store->set("b", "2"));  // unchanged: no notification
  EXPECT_TRUE(store->remove("a"));
  EXPECT_FALSE(store->remove("a"));
  ASSERT_EQ(scheduler.jobs.size(), 1u);
  EXPECT_EQ(scheduler.jobs[0].first, std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(store->dirty());
  scheduler.run_all();
  EXPECT_FALSE(store->dirty());
  EXPECT_EQ(read(path), "{\n  \"b\": 2\n}\n");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], (std::pair<std::string, std::optional<std::string>>("a", std::nullopt)));
  // A later change schedules a new save.
  ASSERT_TRUE(store->set("c", "true"));
  EXPECT_EQ(scheduler.jobs.size(), 1u);
}

TEST_F(SettingsStoreTest, DeferredSaveAfterTheStoreIsGoneDoesNothing) {
  StepScheduler scheduler;
  {
    auto store = *SettingsStore::open(dir_ / "s.json", &scheduler);
    ASSERT_TRUE(store->set("a", "1"));
  }
  scheduler.run_all();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.json"));
}

TEST_F(SettingsStoreTest, CorruptFileIsKeptAsideNotOverwritten) {
  auto path = dir_ / "s.json";
  write(path, "{\"theme\": \"dark\", oops");
  auto store = SettingsStore::open(path, nullptr);
  ASSERT_TRUE(store);
  EXPECT_TRUE((*store)->recovered_from_corrupt_file());
  EXPECT_TRUE((*store)->keys().empty());
  EXPECT_EQ(read(dir_ / "s.json.corrupt"), "{\"theme\": \"dark\", oops");
}

TEST_F(SettingsStoreTest, SaveFailureIsReportedAndLeavesNoTemporaryFile) {
  auto blocker = dir_ / "file";
  write(blocker, "x");
  auto store = *SettingsStore::open(blocker / "s.json", nullptr);
  ASSERT_TRUE(store->set("a", "1"));
  auto r = store->save();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("save settings store: ")) << r.error().message;
  EXPECT_TRUE(store->dirty());
  // Saving over an existing store replaces it whole; no temporary file stays behind.
  auto ok = *SettingsStore::open(dir_ / "t.json", nullptr);
  ASSERT_TRUE(ok->set("a", "1"));
  ASSERT_TRUE(ok->save());
  ASSERT_TRUE(ok->set("a", "2"));
  ASSERT_TRUE(ok->save());
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // "file" and "t.json"
}

using WindowStateTest = TempDir;

WindowStateOptions app_options() {
  WindowStateOptions o;
  o.enabled = true;
  o.denylist = {"settings", "oauth-matrix", "auth-native-login"};
  o.filter = [](std::string_view label) { return !label.starts_with("code-view"); };
  o.skip_initial_restore = {"main", "minutes"};
  return o;
}

TEST_F(WindowStateTest, TracksOnlyAllowedLabelsAndSkipsInitialRestoreWhereAsked) {
  WindowStateStore store(dir_ / ".window-state.json", app_options());
  EXPECT_TRUE(store.tracks("main"));
  EXPECT_FALSE(store.restores_on_build("main"));
  EXPECT_TRUE(store.restores_on_build("event-source"));
  EXPECT_FALSE(store.tracks("settings"));
  EXPECT_FALSE(store.tracks("code-view"));  // the filter
  EXPECT_TRUE(store.tracks("settings-x"));  // the denylist compares whole labels
  store.update("settings", {{1, 2}, {300, 200}, false, false, {}});
  EXPECT_FALSE(store.get("settings"));
  WindowStateOptions off;
  EXPECT_FALSE(WindowStateStore(dir_ / "x", off).tracks("main"));
}

TEST_F(WindowStateTest, MaximisedWindowKeepsItsNormalGeometry) {
  WindowStateStore store(dir_ / ".window-state.json", app_options());
  store.update("main", {{10, 20}, {1100, 720}, false, false, {}});
  store.update("main", {{0, 0}, {1920, 1040}, true, false, {}});
  auto g = store.get("main");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->size, (Size{1100, 720}));
  EXPECT_EQ(g->position, (Position{10, 20}));
  EXPECT_TRUE(g->maximized);
  store.update("main", {{30, 40}, {1000, 700}, false, false, {}});
  EXPECT_EQ(store.get("main")->size, (Size{1000, 700}));
  EXPECT_FALSE(store.get("main")->maximized);
}

TEST_F(WindowStateTest, SavesAndLoadsAndSkipsBadEntriesOnly) {
  auto path = dir_ / ".window-state.json";
  {
    WindowStateStore store(path, app_options());
    store.update("main", {{-5, 7}, {1100, 720}, false, true, {}});
    store.update("minutes", {{1, 2}, {800, 600}, true, false, {}});
    ASSERT_TRUE(store.save());
  }
  auto loaded = WindowStateStore::load(path, app_options());
  EXPECT_EQ(loaded.get("main"), (WindowGeometry{{-5, 7}, {1100, 720}, false, true, {}}));
  EXPECT_EQ(loaded.get("minutes"), (WindowGeometry{{1, 2}, {800, 600}, true, false, {}}));
  EXPECT_EQ(read(path).find("visible"), std::string::npos);

  write(path, R"({"main":{"width":"big"},"settings":{"width":1,"height":1,"x":0,"y":0},
                  "minutes":{"width":640,"height":480,"x":3,"y":4},"broken":7})");
  auto partial = WindowStateStore::load(path, app_options());
  EXPECT_FALSE(partial.get("main"));
  EXPECT_FALSE(partial.get("settings"));
  EXPECT_EQ(partial.get("minutes"), (WindowGeometry{{3, 4}, {640, 480}, false, false, {}}));

  write(path, "not json");
  EXPECT_TRUE(WindowStateStore::load(path, app_options()).entries().empty());
  EXPECT_TRUE(WindowStateStore::load(dir_ / "missing.json", app_options()).entries().empty());
}

}  // namespace
TEST_F(WindowStateTest, UnreadableFilesAreSetAsideAndGoodOnesKeepTheirMonitor) {
  struct Case {
    const char* name;
    const char* text;
    bool set_aside;
    std::optional<WindowGeometry> main;
  };
  const Case cases[] = {
      {"good",
       R"({"main":{"width":900,"height":600,"x":40,"y":30,"maximized":true,"fullscreen":false,)"
       R"("monitor_name":"DP-1"}})",
       false, WindowGeometry{{40, 30}, {900, 600}, true, false, "DP-1"}},
      {"without monitor", R"({"main":{"width":900,"height":600,"x":40,"y":30}})", false,
       WindowGeometry{{40, 30}, {900, 600}, false, false, ""}},
      {"truncated", R"({"main":{"width":900,"height":600,"x":4)", true, std::nullopt},
      {"corrupt", "\x7f\x45LF\x02garbage", true, std::nullopt},
      {"not an object", "[1,2,3]", true, std::nullopt},
      {"empty", "", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto path = dir_ / ".window-state.json";
    write(path, c.text);
    auto store = WindowStateStore::load(path, app_options());
    EXPECT_EQ(store.get("main"), c.main);
    EXPECT_EQ(store.recovery_note().has_value(), c.set_aside);
    std::vector<std::filesystem::path> aside;
    for (auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().filename().string().starts_with(".window-state.json.corrupt-")) {
        aside.push_back(entry.path());
      }
    }
    if (c.set_aside) {
      EXPECT_FALSE(std::filesystem::exists(path));
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(read(aside.front()), c.text);  // kept as it was, for the user
      EXPECT_NE(store.recovery_note()->find(aside.front().string()), std::string::npos);
    } else {
      EXPECT_TRUE(aside.empty());
      // The shell's own save writes no monitor name: the application adds the main window's.
      ASSERT_TRUE(store.save());
      EXPECT_EQ(read(path).find("monitor_name"), std::string::npos) << read(path);
      auto saved = WindowStateStore::load(path, app_options()).get("main");
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->size, c.main->size);
      EXPECT_EQ(saved->monitor, "");
    }
  }
}

Monitor monitor(std::string name, Rect geometry, Rect work_area, bool primary) {
  return Monitor{std::move(name), geometry, work_area, 1.0, primary};
}

TEST(FitToMonitors, KeepsWindowsOnTheirMonitorAndBringsLostOnesToThePrimaryFullyVisible) {
  // Left: the primary, 1280 x 800 with a 32-pixel panel on top; right: 1024 x 768 beside it.
  const Monitor left = monitor("DP-1", {{0, 0}, {1280, 800}}, {{0, 32}, {1280, 768}}, true);
  const Monitor right = monitor("HDMI-1", {{1280, 0}, {1024, 768}}, {{1280, 0}, {1024, 768}}, false);
  const std::vector<Monitor> both = {right, left};
  const std::vector<Monitor> only_left = {left};
  struct Case {
    const char* name;
    WindowGeometry saved;
    std::vector<Monitor> monitors;
    WindowGeometry expected;
  };
  const Case cases[] = {
      {"on its own monitor", {{1400, 100}, {600, 400}, false, false, "HDMI-1"}, both,
       {{1400, 100}, {600, 400}, false, false, "HDMI-1"}},
      {"its monitor is gone", {{1400, 100}, {600, 400}, true, false, "HDMI-1"}, only_left,
       {{340, 216}, {600, 400}, true, false, "DP-1"}},
      {"gone and larger than the primary", {{1300, 0}, {2000, 900}, false, false, "HDMI-1"},
       only_left, {{0, 32}, {1280, 768}, false, false, "DP-1"}},
      {"no name, overlapping the right one", {{1500, 500}, {600, 400}, false, false, ""}, both,
       {{1500, 368}, {600, 400}, false, false, "HDMI-1"}},
      {"no name, off every monitor", {{5000, 5000}, {600, 400}, false, false, ""}, both,
       {{340, 216}, {600, 400}, false, false, "DP-1"}},
      {"touching the right edge is no overlap", {{2304, 0}, {600, 400}, false, false, ""}, both,
       {{340, 216}, {600, 400}, false, false, "DP-1"}},
      {"partly above the panel", {{100, -50}, {600, 400}, false, false, "DP-1"}, both,
       {{100, 32}, {600, 400}, false, false, "DP-1"}},
      {"unnamed monitors keep a saved name meaningless", {{100, 100}, {600, 400}, false, false,
       "DP-1"}, {monitor("", {{0, 0}, {1280, 800}}, {}, true)},
       {{100, 100}, {600, 400}, false, false, ""}},
      {"no monitors at all", {{-9000, 0}, {600, 400}, false, false, "DP-1"}, {},
       {{-9000, 0}, {600, 400}, false, false, "DP-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fit_to_monitors(c.saved, c.monitors), c.expected);
  }
}

}  // namespace shell
