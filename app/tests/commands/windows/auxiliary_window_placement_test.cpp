// Where auxiliary windows open, against the fake shell (whose windows are all on the primary
// monitor) and the context file in a fresh data folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/settings/settings.hpp"
#include "shell/fake/fake_app.hpp"
#include "support/log_capture.hpp"

namespace app::commands {
namespace {

shell::Monitor monitor(std::string name, std::int32_t x, std::uint32_t w, std::uint32_t h) {
  return shell::Monitor{std::move(name), {{x, 0}, {w, h}}, {{x, 0}, {w, h}}, 1.0, true};
}

// Each test gets its own application, folder and main window on a 1600 by 1000 monitor. Tests
// reach the placement code through open() and close(), or build the window themselves when
// something must change between building and preparing it.
class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run at the same time in separate
    // processes out of each other's folder. The folder is emptied first because an earlier run may
    // have had the same process id and left files behind.
    data_ = std::filesystem::temp_directory_path() /
            ("app-placement-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    app_.manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_}));
    app_.manage(std::make_shared<AuxiliaryWindowTracking>());
    // The monitor is set before the main window is built, and its key, DP-1@0:0:1600:1000, is what
    // the contexts written in these tests must name to count as the present arrangement.
    app_.set_monitors({monitor("DP-1", 0, 1600, 1000)});
    shell::WindowOptions main;
    main.label = "main";
    EXPECT_TRUE(app_.build_window(main));
  }
  void TearDown() override { std::filesystem::remove_all(data_); }
  // Builds a hidden window and places it with a default size of 980 by 720. The built size differs
  // from that default on purpose: the resulting size then tells whether the window was left as
  // built (500 by 300), reset (980 by 720) or restored. EXPECT is used since the ASSERT macros
  // cannot return from a function that gives back a value.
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
  // Saves in two steps: once while the window can still be read, and once after it is destroyed,
  // with no window and live false. The second save must not lose the geometry taken by the first.
  // The shared pointer keeps the object alive, so its label can still be asked for after
  // destroy().
  void close(const std::shared_ptr<shell::Window>& w) {
    save_window_state_contexts(app_, w.get(), w->label(), /*live=*/true);
    ASSERT_TRUE(w->destroy());
    save_window_state_contexts(app_, nullptr, w->label(), /*live=*/false);
  }
  std::filesystem::path file() const { return data_ / kAuxiliaryContextFileName; }
  // Mixes the outer position with the inner size, so a frame set with set_decorations does not
  // show in the size. Both results are dereferenced unchecked, which needs a window that still
  // exists.
  shell::Rect rect(const std::shared_ptr<shell::Window>& w) {
    return {*w->outer_position(), *w->inner_size()};
  }

  std::filesystem::path data_;
  // Declared after the folder path and destroyed with the fixture, so the application outlives
  // TearDown and its folder is already gone by then.
  shell::FakeApp app_{shell::AppConfig{}};
};

// Follows one label through four stages that build on each other: first opening, restore, closing
// while maximised, and a changed monitor. The context file carries the state from stage to stage,
// so their order matters.
TEST_F(Placement, AWindowComesBackWhereItWasLeftUntilItsMonitorIsGone) {
  // First time ever: centred on the main window's monitor as a window of the default size, at the
  // size it was built with.
  auto w = open("event-source");
  // The position comes from the default size and not from the built one: x = (1600 - 980) / 2 =
  // 310 and y = (1000 - 720) / 2 = 140, while the size stays 500 by 300.
  EXPECT_EQ(rect(w), (shell::Rect{{310, 140}, {500, 300}}));
  ASSERT_TRUE(w->set_position({100, 120}));
  ASSERT_TRUE(w->set_inner_size({700, 400}));
  close(w);
  const auto saved = read_auxiliary_window_contexts(file());
  ASSERT_EQ(saved.count("event-source"), 1u);
  // A monitor key reads name@x:y:width:height. The geometry lists the scale factor first, then
  // width, height, x and y. Main and auxiliary keys are equal because the fake shell has the one
  // monitor.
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
  // The saved DP-1 key no longer matches a monitor, so the saved place is dropped: x = (1280 -
  // 980) / 2 = 150 and y = (800 - 720) / 2 = 40. Unlike on the first opening, the window is also
  // resized to the default. The saved maximised flag is dropped with the geometry.
  EXPECT_EQ(rect(w), (shell::Rect{{150, 40}, {980, 720}}));
  EXPECT_FALSE(w->is_maximized().value());
}

// Each row ends in the place of a first opening, with the built size kept, and not in a reset to
// 980 by 720. An entry that is ignored or cannot be used thus counts as no entry at all.
TEST_F(Placement, WindowsOverOthersAndUnreadableFilesGetTheDefaultPlace) {
  struct Case {
    const char* name;
    std::string label;
    std::string file;
    bool set_aside;
  };
  // The settings entry is complete and names the present monitor, so only its label can keep it
  // from being restored. The code-view entry differs by its missing scale factor, which alone
  // makes its geometry unusable for restoring.
  const std::string good =
      R"({"settings":{"main_monitor":"DP-1@0:0:1600:1000","auxiliary_monitor":"DP-1@0:0:1600:1000",)"
      R"("geometry":{"scale_factor":1,"width":700,"height":400,"x":10,"y":10}},)"
      R"("code-view":{"main_monitor":"DP-1@0:0:1600:1000","auxiliary_monitor":"DP-1@0:0:1600:1000",)"
      R"("geometry":{"width":700,"height":400,"x":10,"y":10}}})";
  const Case cases[] = {
      {"exempt label", "settings", good, false},
      {"geometry without scale factor", "code-view", good, false},
      {"truncated", "event-source", R"({"event-source":{"main_monitor":"DP-1@0:0)", false},
      {"entry without its monitor", "event-source",
       R"({"event-source":{"main_monitor":"DP-1@0:0:1600:1000","geometry":null}})", false},
      {"not an object", "event-source", "[]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied so that a file from the row before cannot influence this one. The
    // stream on the next line is a temporary, closed at the end of its statement, so the text is
    // on disk before the window is opened.
    for (auto& e : std::filesystem::directory_iterator(data_)) std::filesystem::remove(e.path());
    std::ofstream(file()) << c.file;
    auto w = open(c.label);
    EXPECT_EQ(rect(w), (shell::Rect{{310, 140}, {500, 300}}));
    // Looks for a renamed copy by its prefix, since the rest of the name is not fixed. Every row
    // expects none: a file that cannot be read stays under its own name.
    bool aside = false;
    for (auto& e : std::filesystem::directory_iterator(data_)) {
      aside |= e.path().filename().string().starts_with(std::string(kAuxiliaryContextFileName) +
                                                        ".corrupt-");
    }
    EXPECT_EQ(aside, c.set_aside);
    // The label has to be free again before the next row, as several rows open event-source.
    ASSERT_TRUE(w->destroy());
  }
}

// An unreadable entry costs that entry only; an unreadable file is read as no entries and left
// where it is, with nothing logged.
TEST_F(Placement, ABadEntryCostsOnlyItselfAndABadFileIsReadAsEmptySilently) {
  std::ofstream(file())
      << R"({"event-source":{"main_monitor":"DP-1@0:0:1600:1000","geometry":null},)"
         R"("code-view":{"main_monitor":"M","auxiliary_monitor":"A",)"
         R"("geometry":{"width":700,"height":400,"x":10,"y":20}}})";
  const auto saved = read_auxiliary_window_contexts(file());
  // The event-source entry is dropped because it names no auxiliary monitor. The code-view entry
  // survives although it leaves out the scale factor and both flags, which read as 0.0 and false.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.at("code-view"),
            (AuxiliaryWindowContext{"M", "A", AuxiliaryWindowGeometry{0.0, 700, 400, 10, 20}, false,
                                    false}));
  // A geometry that repeats a key costs its own entry; a repeated key elsewhere in an entry keeps
  // its last value, as a label given twice does.
  std::ofstream(file())
      << R"({"event-source":{"main_monitor":"M","auxiliary_monitor":"A",)"
         R"("geometry":{"width":700,"height":400,"x":10,"y":20,"y":30}},)"
         R"("code-view":{"main_monitor":"M","auxiliary_monitor":"A","maximized":false,)"
         R"("geometry":{"width":700,"height":400,"x":10,"y":20},"maximized":true},)"
         R"("tool-call-detail":{"main_monitor":"M","auxiliary_monitor":"A"},)"
         R"("tool-call-detail":{"main_monitor":"M","auxiliary_monitor":"B"}})";
  const auto repeated = read_auxiliary_window_contexts(file());
  // Two of the three labels remain: event-source is lost to its second y. An entry may leave out
  // its geometry altogether, as tool-call-detail does, and still be read.
  ASSERT_EQ(repeated.size(), 2u);
  EXPECT_TRUE(repeated.at("code-view").maximized);
  EXPECT_EQ(repeated.at("tool-call-detail").auxiliary_monitor, "B");

  testing::LogCapture logs;
  ASSERT_TRUE(logs.installed());
  std::ofstream(file()) << "{\"event-source\":";
  EXPECT_TRUE(read_auxiliary_window_contexts(file()).empty());
  EXPECT_TRUE(logs.lines_with("").empty());
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(data_)) ++files;
  // One file means that the unreadable one was neither deleted nor copied under a second name by
  // the read.
  EXPECT_EQ(files, 1u);
}

// A geometry reads as whole numbers of its types, as an object or in positional form; a scale
// factor left off reads 0.0, one of null or a key given twice makes the entry unreadable.
TEST_F(Placement, AGeometryReadsInItsTwoFormsWithWholeNumbersOnly) {
  struct Case {
    const char* geometry;
    std::optional<AuxiliaryWindowGeometry> read;  // none: the entry is unreadable
  };
  // The positional form is width, height, x, y and then an optional scale factor, so four or five
  // elements are accepted and three or six are not. Unknown keys are ignored, as "monitor" shows.
  // Positions may be negative, but a width may not.
  const Case cases[] = {
      {R"({"width":700,"height":400,"x":-1200,"y":20,"scale_factor":2})",
       AuxiliaryWindowGeometry{2.0, 700, 400, -1200, 20}},
      {R"({"width":700,"height":400,"x":10,"y":20})",
       AuxiliaryWindowGeometry{0.0, 700, 400, 10, 20}},
      {R"({"width":700,"height":400,"x":10,"y":20,"monitor":"M"})",
       AuxiliaryWindowGeometry{0.0, 700, 400, 10, 20}},
      {R"([700,400,10,20])", AuxiliaryWindowGeometry{0.0, 700, 400, 10, 20}},
      {R"([700,400,10,20,1.5])", AuxiliaryWindowGeometry{1.5, 700, 400, 10, 20}},
      {R"({"width":1.5,"height":400,"x":10,"y":20})", std::nullopt},
      {R"({"width":700,"height":400,"x":10.5,"y":20})", std::nullopt},
      {R"({"width":-1,"height":400,"x":10,"y":20})", std::nullopt},
      {R"({"width":700,"height":400,"x":10,"y":20,"scale_factor":null})", std::nullopt},
      {R"({"width":700,"height":400,"x":10})", std::nullopt},
      {R"([700,400,10])", std::nullopt},
      {R"([700,400,10,20,1,2])", std::nullopt},
      {R"({"width":700,"height":400,"x":10,"y":20,"width":800})", std::nullopt},
      {R"({"width":700,"height":400,"x":10,"y":20,"scale_factor":1,"scale_factor":2})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    std::ofstream(file()) << R"({"code-view":{"main_monitor":"M","auxiliary_monitor":"A","geometry":)"
                          << c.geometry << "}}";
    const auto saved = read_auxiliary_window_contexts(file());
    // The file holds this single entry, so an unreadable geometry leaves the whole map empty. The
    // row ends here because at() would throw for the missing label.
    if (!c.read) {
      EXPECT_TRUE(saved.empty());
      continue;
    }
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.at("code-view").geometry, c.read);
  }
}

// The file is written pretty-printed, each entry's keys in their fixed order.
TEST(AuxiliaryContextsJson, KeysComeInTheirOrderTwoSpacesDeep) {
  AuxiliaryWindowContexts contexts;
  contexts.emplace("code-view", AuxiliaryWindowContext{"M", "A",
                                                       AuxiliaryWindowGeometry{1.5, 700, 400, 10, -20},
                                                       true, false});
  EXPECT_EQ(auxiliary_window_contexts_json(contexts),
            "{\n"
            "  \"code-view\": {\n"
            "    \"main_monitor\": \"M\",\n"
            "    \"auxiliary_monitor\": \"A\",\n"
            "    \"geometry\": {\n"
            "      \"width\": 700,\n"
            "      \"height\": 400,\n"
            "      \"x\": 10,\n"
            "      \"y\": -20,\n"
            "      \"scale_factor\": 1.5\n"
            "    },\n"
            "    \"maximized\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}\n");
  // A context without a geometry still writes the key, with null as its value, so the set of keys
  // in an entry stays the same.
  contexts.begin()->second.geometry.reset();
  EXPECT_NE(auxiliary_window_contexts_json(contexts).find("\"geometry\": null,\n"),
            std::string::npos);
}

TEST_F(Placement, CentringCountsTheWindowFrameAndStaysOnTheMonitor) {
  // A frame of 10 × 40 (borders and title bar) around the default 1100 × 760: the whole window,
  // 1110 × 800, is centred.
  shell::WindowOptions o;
  o.label = "code-view";
  o.inner_size = {500, 300};
  o.visible = false;
  auto built = app_.build_window(o);
  ASSERT_TRUE(built);
  // The frame must be in place before the window is prepared, because centring adds it to the
  // default size: x = (1600 - 1110) / 2 = 245 and y = (1000 - 800) / 2 = 100. The built size of
  // 500 by 300 plays no part.
  app_.fake_window("code-view")->set_decorations({10, 40});
  ASSERT_TRUE(prepare_auxiliary_window(app_, **built, 1100, 760));
  EXPECT_EQ((*built)->outer_position().value(), (shell::Position{245, 100}));

  // Over the main window near the monitor's right edge: centred over it, then pulled back inside
  // the monitor.
  auto main = app_.fake_window("main");
  ASSERT_TRUE(main->set_position({1300, 100}));
  ASSERT_TRUE(main->set_inner_size({400, 300}));
  shell::WindowOptions s;
  s.label = "settings";
  s.inner_size = {600, 500};
  s.visible = false;
  auto settings_window = app_.build_window(s);
  ASSERT_TRUE(settings_window);
  // With the 30 pixel title bar the child is 600 by 530 outside. Centred over the main window its
  // y would be 100 - 115 = -15, above the monitor, so it is raised to 0 while x is lowered to
  // 1000.
  app_.fake_window("settings")->set_decorations({0, 30});
  ASSERT_TRUE(center_window_over(*app_.window("main"), **settings_window));
  // Centred: x = 1300 + (400 - 600) / 2 = 1200, past 1600 - 600 = 1000; y = 100 + (300 - 530) / 2.
  EXPECT_EQ((*settings_window)->outer_position().value(), (shell::Position{1000, 0}));
}

// The child is centred by the outer size it has now, read from the window: its frame included,
// whatever size it was built with.
TEST_F(Placement, AChildIsCentredByTheOuterSizeItHasNow) {
  auto main = app_.fake_window("main");
  ASSERT_TRUE(main->set_position({100, 100}));
  ASSERT_TRUE(main->set_inner_size({800, 600}));
  shell::WindowOptions s;
  s.label = "settings";
  s.inner_size = {600, 500};
  s.visible = false;
  auto child = app_.build_window(s);
  ASSERT_TRUE(child);
  app_.fake_window("settings")->set_decorations({0, 30});
  // The resize after building is the point of the test. With the built size the child would land
  // at x = 100 + (800 - 600) / 2 = 200 and y = 100 + (600 - 530) / 2 = 135, so the expected
  // position can only come from the present size.
  ASSERT_TRUE((*child)->set_inner_size({300, 200}));
  ASSERT_TRUE(center_window_over(*main, **child));
  // x = 100 + (800 - 300) / 2; y = 100 + (600 - 230) / 2.
  EXPECT_EQ((*child)->outer_position().value(), (shell::Position{350, 285}));
}

TEST_F(Placement, AChildWhoseOuterSizeCannotBeReadIsNotMoved) {
  shell::WindowOptions s;
  s.label = "settings";
  s.inner_size = {600, 500};
  s.visible = false;
  auto settings_window = app_.build_window(s);
  ASSERT_TRUE(settings_window);
  // An odd position that no centring here would give, so that finding it again at the end proves
  // the window was not moved before the error came back.
  ASSERT_TRUE((*settings_window)->set_position({7, 9}));
  app_.fake_window("settings")->set_fail_outer_size(true);
  auto centred = center_window_over(*app_.window("main"), **settings_window);
  // The failure to read the size is handed on to the caller with its own message, and no other
  // size is used in its place.
  ASSERT_FALSE(centred);
  EXPECT_EQ(centred.error().message, "outer size unavailable");
  EXPECT_EQ((*settings_window)->outer_position().value(), (shell::Position{7, 9}));
}

TEST_F(Placement, WhatCountsAsRememberedAndWhenItIsReset) {
  const std::string here = "DP-1@0:0:1600:1000";
  // Builds a file with one entry whose geometry, 700 by 400 at (100, 120), is the same for all
  // labels. Only the label and the two monitor keys vary, so they decide whether a row is
  // restored.
  auto context = [&](const std::string& label, const std::string& main, const std::string& aux) {
    return "{\"" + label + "\":{\"main_monitor\":\"" + main + "\",\"auxiliary_monitor\":\"" + aux +
           "\",\"geometry\":{\"width\":700,\"height\":400,\"x\":100,\"y\":120,"
           "\"scale_factor\":1},\"maximized\":false,\"fullscreen\":false}}";
  };
  // The windows are made fullscreen before they are prepared. Restoring a context that says false
  // and resetting both end fullscreen, while a window that is merely centred keeps it, so
  // left_fullscreen separates the outcomes beyond what the rectangle shows.
  struct Case {
    const char* name;
    std::string label;
    std::string contexts;      // the context file, empty for none
    std::string window_state;  // ".window-state.json", empty for none
    bool prepared_before;
    shell::Rect expected;
    bool left_fullscreen;  // restored to the context's state, or reset
  };
  // Both outcomes share the position (310, 140), since centring uses the default size either way.
  // They differ in size: left as built, or set to the default.
  const shell::Rect centred_as_built{{310, 140}, {500, 300}};
  const shell::Rect reset{{310, 140}, {980, 720}};
  // The schedule rows have no context, only the shell's saved window state. At (5000, 5000) it
  // lies outside the 1600 by 1000 monitor and causes a reset. At (10, 10) it is on the monitor, so
  // no reset happens, but the window is still centred and the saved geometry is not applied.
  const Case cases[] = {
      {"restored from its context", "event-source", context("event-source", here, here), "",
       false, {{100, 120}, {700, 400}}, true},
      {"the meeting window is never restored", "tamsi-meeting",
       context("tamsi-meeting", here, here), "", false, centred_as_built, false},
      {"both remembered monitors differ from the main window's", "event-source",
       context("event-source", "HDMI-1@0:0:1:1", "HDMI-2@0:0:1:1"), "", false, reset, true},
      {"the auxiliary monitor was unplugged", "event-source",
       context("event-source", here, "HDMI-2@0:0:1:1"), "", false, reset, true},
      {"a saved window state off every monitor", "schedule", "",
       R"({"schedule":{"width":800,"height":600,"x":5000,"y":5000,"maximized":false,"fullscreen":false}})",
       false, reset, true},
      {"a saved window state on a monitor, nothing to restore", "schedule", "",
       R"({"schedule":{"width":800,"height":600,"x":10,"y":10,"maximized":false,"fullscreen":false}})",
       false, centred_as_built, false},
      {"prepared earlier in this run, its entry gone", "code-view", "", "", true,
       centred_as_built, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& e : std::filesystem::directory_iterator(data_)) std::filesystem::remove(e.path());
    // The earlier opening runs against an empty folder, before the row's files are written. All
    // rows share one application, so a label such as event-source has also been prepared by the
    // rows above it.
    if (c.prepared_before) {
      auto first = open(c.label);
      ASSERT_TRUE(first->destroy());
    }
    if (!c.contexts.empty()) std::ofstream(file()) << c.contexts;
    if (!c.window_state.empty()) std::ofstream(data_ / ".window-state.json") << c.window_state;
    // The window is built here and not with open(), because fullscreen has to be set between
    // building and preparing.
    shell::WindowOptions o;
    o.label = c.label;
    o.inner_size = {500, 300};
    o.visible = false;
    auto w = app_.build_window(o);
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->set_fullscreen(true));
    ASSERT_TRUE(prepare_auxiliary_window(app_, **w, 980, 720));
    EXPECT_EQ(rect(*w), c.expected);
    EXPECT_EQ((*w)->is_fullscreen().value(), !c.left_fullscreen);
    ASSERT_TRUE((*w)->destroy());
  }
}

TEST_F(Placement, CentringAndClampingUseTheWholeMonitorNotItsWorkArea) {
  // A panel takes the top 100 pixels of the monitor.
  app_.set_monitors({shell::Monitor{"DP-1", {{0, 0}, {1600, 1000}}, {{0, 100}, {1600, 900}}, 1.0,
                                    true}});
  auto w = open("event-source");
  // By the work area the window would sit at y = 100 + (900 - 720) / 2 = 190. The whole monitor
  // gives 140.
  EXPECT_EQ((*w->outer_position()), (shell::Position{310, 140}));
  // Over a main window at the top edge: pulled back to the monitor's top, not below the panel.
  auto main = app_.fake_window("main");
  // Centring the 600 by 500 child over this window gives x = (400 - 600) / 2 = -100 and y = (200 -
  // 500) / 2 = -150. Both are raised to 0, whereas a clamp to the work area would stop at y = 100.
  ASSERT_TRUE(main->set_position({0, 0}));
  ASSERT_TRUE(main->set_inner_size({400, 200}));
  shell::WindowOptions s;
  s.label = "settings";
  s.inner_size = {600, 500};
  s.visible = false;
  auto settings_window = app_.build_window(s);
  ASSERT_TRUE(settings_window);
  ASSERT_TRUE(center_window_over(*app_.window("main"), **settings_window));
  EXPECT_EQ((*settings_window)->outer_position().value(), (shell::Position{0, 0}));
}

TEST_F(Placement, AWindowLargerThanTheMonitorGoesToItsOrigin) {
  shell::WindowOptions o;
  o.label = "code-view";
  o.inner_size = {500, 300};
  o.visible = false;
  auto w = app_.build_window(o);
  ASSERT_TRUE(w);
  // The size passed in is the one that counts: 2000 by 1200 would centre at (-200, -100), which is
  // pulled to the origin. The window's own 500 by 300 would fit and end at (550, 350).
  ASSERT_TRUE(center_on_main_monitor(app_, **w, {2000, 1200}, {0, 0}));
  EXPECT_EQ((*w)->outer_position().value(), (shell::Position{0, 0}));
}

// The main window's monitor name goes into the shell's saved state of "main" only; the rest of
// the file stays as it was read, written two-space indented with sorted keys.
TEST_F(Placement, TheMainWindowsMonitorNameIsAddedToItsSavedStateOnly) {
  const auto path = data_ / ".window-state.json";
  // Both helpers use binary mode, so the comparison below is byte for byte, including the missing
  // newline at the end of the rewritten file.
  auto write = [&](const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  };
  auto read = [&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string saved =
      R"({"settings":{"width":700,"height":500,"x":1,"y":2,"maximized":false,"fullscreen":false},)"
      R"("main":{"y":30,"x":40,"width":900,"height":600,"maximized":false,"fullscreen":true,)"
      R"("monitor_name":"old"}})";
  struct Case {
    std::string name;
    std::string before;
    bool main_window;
    std::string after;  // empty: the file is left as it was
    std::string warning;
  };
  // Without a main window the old monitor name is removed and the file is still rewritten. When
  // "main" is absent or not an object, nothing is written, not even in the sorted layout, and no
  // entry is created. Text that is not JSON is also left alone, with a warning.
  const Case cases[] = {
      {"named monitor", saved, true,
       "{\n  \"main\": {\n    \"fullscreen\": true,\n    \"height\": 600,\n    \"maximized\": false,\n"
       "    \"monitor_name\": \"DP-1\",\n    \"width\": 900,\n    \"x\": 40,\n    \"y\": 30\n  },\n"
       "  \"settings\": {\n    \"fullscreen\": false,\n    \"height\": 500,\n"
       "    \"maximized\": false,\n    \"width\": 700,\n    \"x\": 1,\n    \"y\": 2\n  }\n}",
       ""},
      {"no main window", saved, false,
       "{\n  \"main\": {\n    \"fullscreen\": true,\n    \"height\": 600,\n    \"maximized\": false,\n"
       "    \"width\": 900,\n    \"x\": 40,\n    \"y\": 30\n  },\n"
       "  \"settings\": {\n    \"fullscreen\": false,\n    \"height\": 500,\n"
       "    \"maximized\": false,\n    \"width\": 700,\n    \"x\": 1,\n    \"y\": 2\n  }\n}",
       ""},
      {"no entry for main", R"({"settings":{"width":1}})", true, "", ""},
      {"main not an object", R"({"main":[1]})", true, "", ""},
      {"not JSON", "{\"main\":", true, "", "failed to parse main window state for monitor name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each row, so that a warning is looked for among the lines of its own row.
    testing::LogCapture logs;
    write(c.before);
    if (!c.main_window) {
      ASSERT_TRUE(app_.window("main")->destroy());
    }
    save_main_window_monitor_name(app_);
    EXPECT_EQ(read(), c.after.empty() ? c.before : c.after);
    if (!c.warning.empty()) {
      EXPECT_TRUE(logs.has({"WARN", c.warning}));
    }
    // The main window is built again because the rows that follow expect it to be there.
    if (!c.main_window) {
      shell::WindowOptions main;
      main.label = "main";
      ASSERT_TRUE(app_.build_window(main));
    }
  }
  // Without the file there is nothing to add the name to.
  std::filesystem::remove(path);
  testing::LogCapture logs;
  save_main_window_monitor_name(app_);
  EXPECT_TRUE(logs.has({"WARN", "failed to open main window state for monitor name"}));
  // A missing file must not be created by the attempt to add the name.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The window size and the result are in logical units, while the monitor size is in physical
// pixels and is divided by the scale first.
TEST(ClampWindowPosition, CentresOrKeepsThePreferredPointInsideTheMonitor) {
  struct Case {
    const char* name;
    std::optional<LogicalPoint> preferred;
    shell::Position monitor_position;
    shell::Size monitor_size;
    LogicalSize window;
    double scale;
    LogicalPoint at;
  };
  // At scale 2 the monitor measures 1440 by 900, so centring gives (1440 - 720) / 2 = 360 and (900
  // - 560) / 2 = 170, and the lowest y is 900 - 560 = 340. On the second monitor the largest x is
  // 1920 + 1920 - 800 = 3040. When the window is larger than the monitor that upper limit falls
  // below the monitor's origin, and the origin wins, with or without a preferred point.
  const Case cases[] = {
      {"centred at scale 2", std::nullopt, {0, 0}, {2880, 1800}, {720, 560}, 2.0, {360, 170}},
      {"preferred point pulled in", LogicalPoint{-50, 900}, {0, 0}, {2880, 1800}, {720, 560}, 2.0,
       {0, 340}},
      {"preferred point inside stays", LogicalPoint{100, 200}, {0, 0}, {1920, 1080}, {800, 600},
       1.0, {100, 200}},
      {"monitor left of the origin", std::nullopt, {-1920, 0}, {1920, 1080}, {800, 600}, 1.0,
       {-1360, 240}},
      {"past the right edge of a second monitor", LogicalPoint{3500, -10}, {1920, 0},
       {1920, 1080}, {800, 600}, 1.0, {3040, 0}},
      {"larger than the monitor: its top-left corner", std::nullopt, {100, 50}, {800, 600},
       {1000, 700}, 1.0, {100, 50}},
      {"larger, with a preferred point", LogicalPoint{400, 400}, {100, 50}, {800, 600},
       {1000, 700}, 1.0, {100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clamp_window_position(c.preferred, c.monitor_position, c.monitor_size, c.window,
                                    c.scale),
              c.at);
  }
}

// The key is compared as text with the one in the context file, so its form must stay stable. A
// negative x keeps its sign, and an empty name becomes "unknown", which leaves position and size
// to tell such monitors apart.
TEST(MonitorKey, NamesUnnamedMonitorsUnknown) {
  EXPECT_EQ(monitor_key(monitor("", -1280, 1280, 1024)), "unknown@-1280:0:1280:1024");
  EXPECT_EQ(monitor_key(monitor("DP-2", 1600, 2560, 1440)), "DP-2@1600:0:2560:1440");
}

}  // namespace
}  // namespace app::commands
