// The built application on a real display, with the minutes service stand-in, a sound server of
// the test's own whose microphone is suspended (it gives no samples), and the recording pen on
// BlueZ mocked on a private system bus. Alice starts a listening note and connects the pen with
// clicks in the recording pen card of the Audio tab: the pen streams its live audio as it records
// it, and the note is led by the pen. The application is killed (SIGKILL) in the middle of the note: it runs in a
// child process of the test for that sitting. Started again, she resumes the note from its row,
// connects the pen again, which streams another tone, and ends the note. The recording the
// service receives holds the pen's audio of both sittings, one after the other on the note's
// timeline, and is as long as both sittings.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "base/json/value.hpp"
// The window tests' shared steps bring the GTK suppressions into this executable.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes_window_steps.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "testkit/bluez_mock.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/pen_hotspot.hpp"
#include "testkit/pen_simulator.hpp"
#include "testkit/sound_server.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using Phase = minutes::coordinator::MinutesRecordingPhase;

constexpr const char* kPenAddress = "AA:BB:CC:DD:EE:01";
constexpr const char* kPenName = "Vemra P1 20260001";
constexpr int kRate = 16000;
// The pen streams its tone as it records it, longer than a sitting lasts; a sitting is left, or
// the note ended, once the note holds this much of the sitting's pen audio.
constexpr double kToneSeconds = 120.0;
constexpr double kPenHeard = 3.0;
// Each sitting's tone: the pen's audio of the first sitting is told from the second's by it.
constexpr double kFirstTone = 440.0;
constexpr double kSecondTone = 1000.0;
// The recording is read in windows of 50 ms: a whole number of periods of both tones.
constexpr std::size_t kWindow = 800;

bool can_run(const char* command) {
  return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::int16_t> tone(double hertz, double seconds) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(6000.0 * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / kRate));
  }
  return out;
}

// The share of the window's energy at `hertz` (1 for a pure tone there, near 0 for another tone
// or for noise); 0 for a window that is near silence.
double share_at(std::span<const std::int16_t> window, double hertz) {
  double energy = 0.0;
  for (std::int16_t v : window) energy += static_cast<double>(v) * v;
  const double n = static_cast<double>(window.size());
  if (energy / n < 100.0 * 100.0) return 0.0;
  const double w = 2.0 * std::numbers::pi * hertz / kRate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (std::int16_t v : window) {
    const double s = v + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2.0 * power / (n * energy);
}

// Where a tone is in the recording: its windows, the first and the last.
struct Found {
  std::size_t windows = 0;
  std::size_t first = 0, last = 0;  // sample offsets
};

Found find_tone(const std::vector<std::int16_t>& samples, double hertz) {
  Found found;
  for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    if (share_at(std::span(samples).subspan(at, kWindow), hertz) < 0.6) continue;
    if (found.windows++ == 0) found.first = at;
    found.last = at + kWindow;
  }
  return found;
}

// The centre of the first enabled, visible button under `scope` whose text holds `text`.
std::string button_with(std::string_view scope, std::string_view text) {
  return "(() => { for (const b of document.querySelectorAll(" + js_string(std::string(scope) + " button") +
         ")) { if (b.disabled || !b.textContent.includes(" + js_string(text) +
         ")) continue; const r = b.getBoundingClientRect(); if (r.width > 0 && r.height > 0)"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); } return null; })()";
}

// The first enabled button under `scope` whose text holds `text`, as an expression of the page.
std::string button_element(std::string_view scope, std::string_view text) {
  return "[...document.querySelectorAll(" + js_string(std::string(scope) + " button") +
         ")].find((b) => !b.disabled && b.textContent.includes(" + js_string(text) + "))";
}

// Turns the mouse wheel over the box that scrolls the element `find` gives until the element's
// centre is in view (not under the window's footer), as a person scrolls down to a button. The
// element must be there; up to 20 turns of three notches.
Steps::Step scroll_into_view(const WindowSteps& w, std::string label, std::string find) {
  const std::string look =
      "(() => { const el = " + find + "; if (!el) return null;"
      " const r = el.getBoundingClientRect(); const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
      " if (hit && el.contains(hit)) return 'in view';"
      " let box = el.parentElement; while (box && !(box.scrollHeight > box.clientHeight &&"
      " /(auto|scroll)/.test(getComputedStyle(box).overflowY))) box = box.parentElement;"
      " if (!box) return 'nowhere to scroll'; const b = box.getBoundingClientRect();"
      " const top = Math.max(b.top, 0), bottom = Math.min(b.bottom, window.innerHeight);"
      " return Math.round(b.left + b.width / 2) + ',' + Math.round((top + bottom) / 2); })()";
  auto turn = std::make_shared<std::function<void(std::function<void()>, int)>>();
  std::weak_ptr<std::function<void(std::function<void()>, int)>> self = turn;
  *turn = [w, label, look, self](std::function<void()> next, int left) {
    auto window = w.app->window(label);
    if (!window) return w.steps->fail("no window " + label);
    shell::testing::poll_global(
        *w.app, window, look,
        [w, window, self, next, left](std::string r) {
          if (r == "\"in view\"") return next();
          if (r == "timeout" || r == "\"nowhere to scroll\"") return w.steps->fail("cannot scroll to it: " + r);
          if (left == 0) return w.steps->fail("the wheel did not bring it into view");
          auto [x, y] = parse_point(r);
          auto at = window->page_position();
          w.input->scroll((at ? at->x : 0) + x, (at ? at->y : 0) + y, 3);
          w.input->sync();
          w.app->scheduler().schedule(std::chrono::milliseconds(300), [self, next, left] {
            if (auto again = self.lock()) (*again)(next, left - 1);
          });
        },
        600);
  };
  return [turn](std::function<void()> next) { (*turn)(next, 20); };
}

// What a sitting saw of the note last before it was left or ended: the note's timer, the pen's
// samples of the sitting and the microphone's of the note.
struct Sitting {
  double reached = 0.0;
  std::uint64_t pen_frames = 0, microphone_frames = 0;
  char step[64] = {};  // the step the sitting is at, for a sitting that never got as far
  char page[1024] = {};  // and what its Minutes window showed last
};

// Keeps the step `steps` is at and the text of the Minutes window, read every second, in `seen`,
// for a sitting that fails to tell where it was.
void keep_progress(shell::App& app, Steps* steps, Sitting* seen) {
  poll_until(
      app,
      [&app, steps, seen, polls = 0]() mutable {
        std::snprintf(seen->step, sizeof seen->step, "%s", steps->current().c_str());
        if (polls++ % 20 != 0) return false;
        if (auto window = app.window("minutes")) {
          window->evaluate_script_with_result("document.body.innerText", [seen](auto text) {
            if (text) std::snprintf(seen->page, sizeof seen->page, "%s", text->c_str());
          });
        }
        return false;
      },
      [](bool) {}, 1'000'000);
}

TEST(MinutesPenLedResume, APenLedNoteLeftAndResumedKeepsThePensAudioOfBothSittings) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  if (!can_run("command -v dbus-daemon")) GTEST_SKIP() << "needs dbus-daemon for the private system bus";
  if (!can_run("/usr/bin/python3 -c 'import dbusmock'")) GTEST_SKIP() << "needs python3-dbusmock";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-pen-resume");
  const fs::path& root = journey.root();
  testkit::MinutesService::Options options;
  options.feature_flags = R"({"liveSummary":true,"recording-pen-sync":true})";
  ASSERT_NO_FATAL_FAILURE(journey.start_servers(Realtime::Granted, true, options));
  testkit::MinutesService* minutes = journey.minutes;
  ASSERT_NO_FATAL_FAILURE(journey.start_sound());
  testkit::SoundServer& sound = *journey.sound;
  // The microphone is there but suspended: the note's microphone track gets no samples, and the
  // pen leads the note.
  ASSERT_EQ(sound.pactl({"set-default-source", testkit::SoundServer::kMicrophone}).status, 0);
  ASSERT_EQ(sound.pactl({"suspend-source", testkit::SoundServer::kMicrophone, "1"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  const auto first_tone = tone(kFirstTone, kToneSeconds);
  const auto second_tone = tone(kSecondTone, kToneSeconds);
  auto first_packets = testkit::encode_opus_packets(first_tone, 10);
  ASSERT_TRUE(first_packets) << first_packets.error();
  auto second_packets = testkit::encode_opus_packets(second_tone, 10);
  ASSERT_TRUE(second_packets) << second_packets.error();

  const std::string offered =
      "(() => { const row = document.querySelector('.minutes-list [data-meeting]');"
      " const names = row ? [...row.querySelectorAll('button')].map((b) => b.textContent.trim())"
      ".filter((n) => n === 'Resume recording' || n === 'Take over') : [];"
      " return names.length === 2 ? names.join('|') : null; })()";
  // The pen connected from its card in the Audio tab (scrolled down to it), until the note holds
  // `kPenHeard` seconds of the sitting's pen audio, the pen streaming on; `seen` keeps what the
  // sitting saw of the note.
  auto add_pen_sitting = [&](Steps& steps, const WindowSteps& w, shell::App& app, Sitting* seen) {
    steps.add("recording", recording_until(app, &steps, [](const auto& state) {
      return state.phase == Phase::Recording;
    }, "the note does not record"));
    steps.add("audio tab", click_until_shown(w, "minutes", centre_of_button(".minutes-recording", "Audio"),
                                             "(document.querySelector('.minutes-audio') ? true : null)"));
    // The scan lists the pen, or the card says why not.
    const std::string listed_or_refused =
        "(() => { const refused = document.querySelector('.minutes-recording .minutes-error-text');"
        " if (refused) return 'refused: ' + refused.textContent; return " +
        button_with(".minutes-recording", kPenAddress) + "; })()";
    auto scanned = std::make_shared<std::string>();
    steps.add("scan in view", scroll_into_view(w, "minutes", button_element(".minutes-recording", "Scan")));
    steps.add("scan", click_until_shown(w, "minutes", centre_of_button(".minutes-recording", "Scan"),
                                        listed_or_refused));
    steps.add("scanned", w.wait_in("minutes", listed_or_refused, scanned.get()));
    steps.add("pen listed", [&steps, scanned](std::function<void()> next) {
      if (scanned->find("refused: ") != std::string::npos) return steps.fail("the scan failed: " + *scanned);
      next();
    });
    steps.add("pen in view", scroll_into_view(w, "minutes", button_element(".minutes-recording", kPenAddress)));
    steps.add("connect", click_until_shown(w, "minutes", button_with(".minutes-recording", kPenAddress),
                                           centre_of_button(".minutes-recording", "Disconnect")));
    steps.add("pen heard", recording_until(app, &steps, [seen](const auto& state) {
      seen->reached = state.elapsed_seconds;
      seen->pen_frames = state.recording_pen.frames;
      seen->microphone_frames = state.microphone.frames;
      return state.phase == Phase::Recording &&
             state.recording_pen.frames >= static_cast<std::uint64_t>(kPenHeard * kRate);
    }, "the pen's audio did not reach the note"));
  };

  auto* shared = static_cast<Sitting*>(::mmap(nullptr, sizeof(Sitting) * 2, PROT_READ | PROT_WRITE,
                                               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  new (shared) Sitting[2]{};

  // The first sitting runs in a child process, forked before this process has any D-Bus
  // connection (the BlueZ mock's and the pen's): a child of a process whose GLib runs its D-Bus
  // thread would have none. The child waits for the mock's bus address.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const fs::path recorded = root / "sitting-0.recorded";
  const fs::path failed = root / "sitting-0.failure";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(go[1]);
    std::string bus;
    char c = 0;
    while (::read(go[0], &c, 1) == 1 && c != '\n') bus += c;
    if (c != '\n') ::_exit(4);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    auto own_input = shell::testing::X11Input::open();
    if (!own_input) ::_exit(2);
    std::string own_failure;
    const int code = run_gui_entry(
        root,
        [&](shell::App& app) -> shell::Result<void> {
          Steps* steps = &Steps::kept_by(app, own_failure);
          (void)watch_run(app, own_failure, 2400);
          keep_progress(app, steps, &shared[0]);
          const WindowSteps w{&app, steps, own_input.get()};
          add_start_note(*steps, w);
          add_pen_sitting(*steps, w, app, &shared[0]);
          steps->add("left", [recorded](std::function<void()>) {
            std::ofstream(recorded) << "recorded";  // and it records on until killed
          });
          steps->run();
          return {};
        },
        /*signed_in=*/true, std::chrono::seconds(150));
    std::ofstream(failed) << (own_failure.empty() ? "the application exited with " + std::to_string(code)
                                                  : own_failure);
    ::_exit(code == 0 ? 3 : code);
  }
  ::close(go[0]);
  ASSERT_GT(child, 0);
  struct Reaper {
    pid_t pid;
    int pipe;
    ~Reaper() {
      if (pipe >= 0) ::close(pipe);
      if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } reaper{child, go[1]};

  // The pen and the system bus it is on, as the first sitting starts.
  auto bluez = testkit::BluezMock::start();
  ASSERT_TRUE(bluez) << bluez.error();
  (*bluez)->use_as_system_bus();
  ASSERT_TRUE((*bluez)->add_pen({kPenAddress, kPenName, true, {}, {}, true, true}));
  auto pen = testkit::PenSimulator::start(**bluez, kPenAddress);
  ASSERT_TRUE(pen) << pen.error();
  // The pen streams live, in notifications of the link's negotiated size (an MTU of 247).
  (*pen)->set_behaviour({.notification_size = 244, .live_pace = true});
  (*pen)->set_live_audio(*first_packets);
  const std::string bus = (*bluez)->bus_address() + "\n";
  ASSERT_EQ(::write(go[1], bus.data(), bus.size()), static_cast<ssize_t>(bus.size()));
  ::close(std::exchange(reaper.pipe, -1));

  // The application is killed with SIGKILL once its sitting recorded the pen: the note is never
  // ended and nothing of the stop runs.
  // Longer than the sitting's own watchdog, which ends it with its failure.
  const bool killed = killed_once_marked(child, recorded, std::chrono::seconds(200));
  reaper.pid = -1;
  const auto why = [&] {
    std::ifstream in(failed);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.empty() ? std::string("no word from the sitting") : text;
  };
  ASSERT_TRUE(killed)
      << "the first sitting did not record the pen (at the step \"" << shared[0].step << "\"): " << why()
      << "\nits Minutes window showed: " << shared[0].page;
  auto listed = minutes->meetings();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed[0].status, "recording");
  const std::string meeting = listed[0].meeting_id;
  // The killed application's notification session went with it: the pen's notifications are off
  // and its stream ends, the pen left streaming to no one.
  ASSERT_TRUE((*pen)->wait_for_streams(1, std::chrono::seconds(60))) << "the pen streams on to no one";
  // No heartbeat comes from the application that was killed: the lease runs out.
  minutes->advance(testkit::MinutesService::kLeaseLifetime);
  (*pen)->set_live_audio(*second_packets);

  // Second sitting: resumed from the row, the pen connected again, the note ended in the window.
  std::string failure;
  std::shared_ptr<bool> watching;
  const int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        watching = watch_run(app, failure, 2400);
        keep_progress(app, steps, &shared[1]);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("open minutes",
                   w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
        steps->add("offered", w.wait_in("minutes", offered));
        steps->add("resume", click_until_shown(w, "minutes", centre_of_button(".minutes-list", "Resume recording"),
                                               text_once(".minutes-recording", "Recording")));
        add_pen_sitting(*steps, w, app, &shared[1]);
        add_end_note(*steps, w);
        steps->add("settled", settled_on_service(app, steps, minutes, [meeting] { return meeting; }));
        steps->add("done", [&app](std::function<void()>) { quit_confirmed(app, 0); });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));
  if (watching) *watching = false;
  ASSERT_EQ(code, 0) << failure << "\nthe Minutes window showed: " << shared[1].page;
  const Sitting first = shared[0], second = shared[1];
  ::munmap(shared, sizeof(Sitting) * 2);

  // The microphone gave nothing in either sitting: the pen led the note.
  EXPECT_EQ(first.microphone_frames, 0u);
  EXPECT_EQ(second.microphone_frames, 0u);
  // The timer of the second sitting went on from the first.
  EXPECT_GE(second.reached, first.reached + kPenHeard - 0.5);

  // The recording the service holds: its parts, in order, are one WAV image.
  auto archive = minutes->archive(meeting);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->declaration);
  std::string image;
  for (const auto& [number, part] : archive->parts) image += part.bytes;
  ASSERT_EQ(image.size(), archive->declaration->total_bytes);
  const auto samples = testkit::wav_samples(
      std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
  // As long as the note's timer: both sittings, one after the other.
  EXPECT_GE(samples.size() + kRate, static_cast<std::size_t>(second.reached * kRate))
      << "the recording is as long as the note's timer";

  // The pen's audio of each sitting is in it, in one piece, each in its own sitting's time: all
  // the note had of it when the sitting was left or ended, and the first sitting's only once.
  const Found a = find_tone(samples, kFirstTone);
  const Found b = find_tone(samples, kSecondTone);
  EXPECT_GE(a.windows * kWindow + 4 * kWindow, first.pen_frames) << "the first sitting's pen audio is missing";
  EXPECT_GE(b.windows * kWindow + 4 * kWindow, second.pen_frames) << "the second sitting's pen audio is missing";
  EXPECT_LE(a.windows * kWindow, first.pen_frames + kRate) << "the first sitting's pen audio is there more than once";
  EXPECT_GE(a.windows * kWindow + 4 * kWindow, a.last - a.first) << "the first sitting's pen audio has holes";
  EXPECT_GE(b.windows * kWindow + 4 * kWindow, b.last - b.first) << "the second sitting's pen audio has holes";
  EXPECT_LE(a.last, static_cast<std::size_t>((first.reached + 1.0) * kRate)) << "in the first sitting's time";
  EXPECT_GE(b.first, static_cast<std::size_t>((first.reached - 0.5) * kRate)) << "in the second sitting's time";
  EXPECT_LE(a.last, b.first);
}

}  // namespace
}  // namespace app::testing
