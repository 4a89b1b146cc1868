// Where auxiliary windows open, against the fake shell (whose windows are all on the primary
// monitor) and the context file in a fresh data folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/commands/auxiliary_window_placement.hpp"
#include "app/settings/settings.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

// Opens, moves and closes auxiliary windows on a fake app and checks where
// prepare_auxiliary_window puts them and what is written to the context file. The fixture gives
// each test its own data folder, a 1600 by 1000 monitor and a main window. open() builds a hidden
// window and places it; close() saves its context before and after destroying it, and the next
// open() reads that context back. Tests change the monitors or the file in between to see when a
// saved place is not used.
shell::Monitor monitor(std::string name, std::int32_t x, std::uint32_t w, std::uint32_t h) {
  return shell::Monitor{std::move(name), {{x, 0}, {w, h}}, {{x, 0}, {w, h}}, 1.0, true};
}

class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests from sharing a folder, even when they
    // run in parallel processes.
    data_ = std::filesystem::temp_directory_path() /
            ("app-placement-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    // The data folder reaches the placement code only through this managed state; no call below
    // passes it.
    app_.manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_}));
    app_.manage(std::make_shared<AuxiliaryWindowTracking>());
    app_.set_monitors({monitor("DP-1", 0, 1600, 1000)});
    shell::WindowOptions main;
    main.label = "main";
    EXPECT_TRUE(app_.build_window(main));
  }
  void TearDown() override { std::filesystem::remove_all(data_); }
  // The built size differs from the default of 980 by 720 passed below, so a test can tell which
  // of the two was applied.
  std::shared_ptr<shell::Window> open(const std::string& label, shell::Size built = {500, 300}) {
    shell::WindowOptions o;
    o.label = label;
    o.inner_size = built;
    o.visible = false;
    auto w = app_.build_window(o);
    EXPECT_TRUE(w);
    EXPECT_TRUE(prepare_auxiliary_window(app_, **w, 980, 720));
    return *w;
  }
  void close(const std::shared_ptr<shell::Window>& w) {
    // Saved once while the window can still be asked for its geometry, then again after it is
    // destroyed, when only the label is left to pass.
    save_window_state_contexts(app_, w.get(), w->label(), /*live=*/true);
    ASSERT_TRUE(w->destroy());
    save_window_state_contexts(app_, nullptr, w->label(), /*live=*/false);
  }
  std::filesystem::path file() const { return data_ / kAuxiliaryContextFileName; }
  shell::Rect rect(const std::shared_ptr<shell::Window>& w) {
    return {*w->outer_position(), *w->inner_size()};
  }

  std::filesystem::path data_;
  shell::FakeApp app_{shell::AppConfig{}};
};

TEST_F(Placement, AWindowComesBackWhereItWasLeftUntilItsMonitorIsGone) {
  // First time ever: centred on the main window's monitor at the size it was built with.
  auto w = open("event-source");
  // Centred on 1600 by 1000: (1600 - 500) / 2 = 550 and (1000 - 300) / 2 = 350.
  EXPECT_EQ(rect(w), (shell::Rect{{550, 350}, {500, 300}}));
  ASSERT_TRUE(w->set_position({100, 120}));
  ASSERT_TRUE(w->set_inner_size({700, 400}));
  close(w);
  const auto saved = read_auxiliary_window_contexts(file());
  ASSERT_EQ(saved.count("event-source"), 1u);
  // A monitor is identified by name, position and size, so a change in any of them gives another
  // key. The geometry lists scale factor, width, height, x and y.
  EXPECT_EQ(saved.at("event-source"),
            (AuxiliaryWindowContext{"DP-1@0:0:1600:1000", "DP-1@0:0:1600:1000",
                                    AuxiliaryWindowGeometry{1.0, 700, 400, 100, 120}, false,
                                    false}));

  w = open("event-source");
  EXPECT_EQ(rect(w), (shell::Rect{{100, 120}, {700, 400}}));
  // Maximised when it closes: the normal geometry seen last is kept, with the flag.
  ASSERT_TRUE(w->maximize());
  close(w);
  EXPECT_EQ(read_auxiliary_window_contexts(file()).at("event-source").geometry,
            (AuxiliaryWindowGeometry{1.0, 700, 400, 100, 120}));
  EXPECT_TRUE(read_auxiliary_window_contexts(file()).at("event-source").maximized);

  // Another monitor arrangement: the default size, centred on the main window's monitor.
  app_.set_monitors({monitor("HDMI-1", 0, 1280, 800)});
  w = open("event-source");
  // The saved key names DP-1, which is gone, so the saved place is dropped: (1280 - 980) / 2 = 150
  // and (800 - 720) / 2 = 40. The saved maximised flag is not applied either.
  EXPECT_EQ(rect(w), (shell::Rect{{150, 40}, {980, 720}}));
  EXPECT_FALSE(w->is_maximized().value());
}

TEST_F(Placement, WindowsOverOthersAndUnreadableFilesGetTheDefaultPlace) {
  struct Case {
    const char* name;
    std::string label;
    std::string file;
    bool set_aside;
  };
  // The settings entry is complete, so only its label can keep it from being used. The code-view
  // entry lacks just the scale factor. Had either been restored, the window would sit at 10, 10.
  const std::string good =
      R"({"settings":{"main_monitor":"DP-1@0:0:1600:1000","auxiliary_monitor":"DP-1@0:0:1600:1000",)"
      R"("geometry":{"scale_factor":1,"width":700,"height":400,"x":10,"y":10}},)"
      R"("code-view":{"main_monitor":"DP-1@0:0:1600:1000","auxiliary_monitor":"DP-1@0:0:1600:1000",)"
      R"("geometry":{"width":700,"height":400,"x":10,"y":10}}})";
  const Case cases[] = {
      {"exempt label", "settings", good, false},
      {"geometry without scale factor", "code-view", good, false},
      {"truncated", "event-source", R"({"event-source":{"main_monitor":"DP-1@0:0)", true},
      {"entry without its monitor", "event-source",
       R"({"event-source":{"main_monitor":"DP-1@0:0:1600:1000","geometry":null}})", true},
      {"not an object", "event-source", "[]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A set-aside copy left by an earlier case would otherwise be counted for this one.
    for (auto& e : std::filesystem::directory_iterator(data_)) std::filesystem::remove(e.path());
    std::ofstream(file()) << c.file;
    auto w = open(c.label);
    // The window keeps its built size here, as on a first opening, not the 980 by 720 used when
    // the monitors have changed.
    EXPECT_EQ(rect(w), (shell::Rect{{550, 350}, {500, 300}}));
    bool aside = false;
    for (auto& e : std::filesystem::directory_iterator(data_)) {
      aside |= e.path().filename().string().starts_with(std::string(kAuxiliaryContextFileName) +
                                                        ".corrupt-");
    }
    EXPECT_EQ(aside, c.set_aside);
    // The label is used again by later cases, so the window has to go first. It is destroyed
    // directly because close() would also save a context.
    ASSERT_TRUE(w->destroy());
  }
}

TEST(MonitorKey, NamesUnnamedMonitorsUnknown) {
  // A monitor left of the origin keeps the minus sign of its x in the key.
  EXPECT_EQ(monitor_key(monitor("", -1280, 1280, 1024)), "unknown@-1280:0:1280:1024");
  EXPECT_EQ(monitor_key(monitor("DP-2", 1600, 2560, 1440)), "DP-2@1600:0:2560:1440");
}

}  // namespace
}  // namespace app::commands
