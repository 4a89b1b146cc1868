// The built application on a real display, with the minutes service stand-in transcribing live
// (a segment for every half second of audio) and a sound server of the test's own: Alice speaks
// for thirty seconds without a pause and the application is killed (SIGKILL) in the middle of
// it, in a child process of the test. Started again, she takes the note over, closes the Minutes
// window while it records on, opens it again and ends the note there. Each window shows this
// sitting's live segments, every one once; what the service holds of the note's transcript begins
// at 00:00 with the first sitting's segments, holds every segment once and every segment the
// window showed: nothing said before the crash is lost, and no window saved over what it had not
// read.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "base/json/value.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes_window_steps.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/sound_server.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;
using Phase = minutes::coordinator::MinutesRecordingPhase;

constexpr double kSpokenSeconds = 30.0;

// One segment of a saved transcript document.
struct SavedSegment {
  std::string id;
  std::string text;
  std::optional<std::uint64_t> start_ms;
};

std::vector<SavedSegment> saved_segments(const std::string& snapshot_body) {
  std::vector<SavedSegment> out;
  auto body = base::json::parse(snapshot_body);
  const Value* transcript = body ? body->find("transcript") : nullptr;
  const Value* segments = transcript ? transcript->find("segments") : nullptr;
  if (!segments || !segments->as_array()) return out;
  for (const Value& s : *segments->as_array()) {
    SavedSegment seg;
    if (const Value* id = s.find("segment_id"); id && id->as_string()) seg.id = id->as_string()->str();
    if (const Value* text = s.find("text"); text && text->as_string()) seg.text = text->as_string()->str();
    if (const Value* start = s.find("start_ms"); start && start->as_u64()) seg.start_ms = *start->as_u64();
    out.push_back(std::move(seg));
  }
  return out;
}

// The transcript the recording view shows once it holds at least `at_least` segments: its first
// segment ("start in ms|text"), the number of segments, the number of different segment
// identifiers and the identifiers. The list draws only the rows in view, so the segments are read from what the page
// hands the list.
std::string shown_transcript(std::size_t at_least) {
  return "(() => { const list = document.querySelector('.minutes-recording .minutes-transcript');"
         " if (!list) return null;"
         " const key = Object.keys(list).find((k) => k.startsWith('__reactFiber$'));"
         " let fiber = key ? list[key] : null;"
         " while (fiber && !(fiber.memoizedProps && Array.isArray(fiber.memoizedProps.segments))) fiber = fiber.return;"
         " if (!fiber) return null;"
         " const segments = fiber.memoizedProps.segments;"
         " if (segments.length < " + std::to_string(at_least) + ") return null;"
         " const s = segments[0];"
         " return { first: String(s.startMs ?? s.timeMs ?? 0) + '|' + s.text, count: segments.length,"
         " unique: new Set(segments.map((x) => x.segmentId)).size, ids: segments.map((x) => String(x.segmentId)) }; })()";
}

struct Shown {
  std::string first;
  std::uint64_t count = 0, unique = 0;
  std::vector<std::string> ids;
};
Shown read_shown(const std::string& json) {
  Shown out;
  auto v = base::json::parse(json);
  if (!v) return out;
  if (const Value* f = v->find("first"); f && f->as_string()) out.first = f->as_string()->str();
  if (const Value* c = v->find("count"); c && c->as_u64()) out.count = *c->as_u64();
  if (const Value* u = v->find("unique"); u && u->as_u64()) out.unique = *u->as_u64();
  if (const Value* ids = v->find("ids"); ids && ids->as_array()) {
    for (const Value& id : *ids->as_array())
      if (id.as_string()) out.ids.push_back(id.as_string()->str());
  }
  return out;
}

TEST(MinutesTranscriptSittings, ANoteSpokenWithoutAPauseKilledAndTakenOverKeepsEverySegmentOnceFromTheStart) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-transcript");
  const fs::path& root = journey.root();
  ASSERT_NO_FATAL_FAILURE(journey.start_servers(Realtime::TimedHalfSecondSegments));
  testkit::MinutesService* minutes = journey.minutes;
  ASSERT_NO_FATAL_FAILURE(journey.start_sound());
  testkit::SoundServer& sound = *journey.sound;
  const auto sentence = testkit::SoundServer::speech(
      "We go through the plan for the next release, one point after the other, without a pause.",
      sound.folder());
  ASSERT_FALSE(sentence.empty()) << "espeak-ng or sox failed";
  // Speech for longer than the sitting: the sentence again and again.
  std::vector<std::int16_t> speech;
  while (speech.size() < static_cast<std::size_t>((kSpokenSeconds + 6.0) * 16000)) {
    speech.insert(speech.end(), sentence.begin(), sentence.end());
  }

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  std::string failure;

  // First sitting, in a child process: the note is started and spoken into for thirty seconds,
  // and the application is killed while the speech goes on.
  const fs::path spoken = root / "spoken";
  const pid_t child = ::fork();
  if (child == 0) {
    auto own_input = shell::testing::X11Input::open();
    if (!own_input) ::_exit(2);
    std::string own_failure;
    std::unique_ptr<Speaker> speaker;
    const int code = run_gui_entry(
        root,
        [&](shell::App& app) -> shell::Result<void> {
          Steps* steps = &Steps::kept_by(app, own_failure);
          (void)watch_run(app, own_failure, 3600);
          const WindowSteps w{&app, steps, own_input.get()};
          add_start_note(*steps, w);
          auto first_seen = std::make_shared<double>(0.0);
          steps->add("first state", recording_until(app, steps, [first_seen](const auto& state) {
            *first_seen = state.elapsed_seconds;
            return state.phase == Phase::Recording;
          }, "the note does not record"));
          steps->add("speak", [&](std::function<void()> next) {
            speaker = std::make_unique<Speaker>(sound, speech);
            next();
          });
          steps->add("spoken", recording_until(app, steps, [first_seen](const auto& state) {
            return state.phase == Phase::Recording && state.elapsed_seconds >= *first_seen + kSpokenSeconds;
          }, "the note did not record for thirty seconds"));
          steps->add("kill me", [spoken](std::function<void()>) {
            std::ofstream(spoken) << "spoken";  // and it records on, and is spoken to, until killed
          });
          steps->run();
          return {};
        },
        /*signed_in=*/true, std::chrono::seconds(150));
    ::_exit(code == 0 ? 3 : code);
  }
  ASSERT_TRUE(killed_once_marked(child, spoken, std::chrono::seconds(150)))
      << "the first sitting was not spoken into";

  // The note the first sitting recorded (a start that failed on the way ends its meeting at once).
  auto note_of = [minutes](const std::string& id) -> std::optional<testkit::MinutesService::MeetingView> {
    for (auto& m : minutes->meetings())
      if (m.meeting_id == id || (id.empty() && m.status == "recording")) return m;
    return std::nullopt;
  };
  auto first_note = note_of("");
  ASSERT_TRUE(first_note) << "no note records";
  const std::string meeting = first_note->meeting_id;
  // What the first sitting saved while the speech went on: most of its thirty seconds.
  ASSERT_FALSE(first_note->snapshots.empty());
  const std::size_t first_sitting_saves = first_note->snapshots.size();
  const auto first_sitting = saved_segments(first_note->snapshots.back());
  ASSERT_GE(first_sitting.size(), static_cast<std::size_t>((kSpokenSeconds - 8.0) * 2))
      << "the transcript spoken before the crash was not saved";
  ASSERT_EQ(first_sitting.front().start_ms, std::optional<std::uint64_t>(0));
  minutes->advance(testkit::MinutesService::kLeaseLifetime);

  // Second run: taken over, the window closed and opened again while it records, ended there.
  std::string taken_over, reopened;
  const std::size_t kept = first_sitting.size();
  std::unique_ptr<Speaker> speaker;
  std::shared_ptr<bool> watching;
  const std::string offered =
      "([...document.querySelectorAll('.minutes-list [data-meeting] button')]"
      ".some((b) => b.textContent.trim() === 'Take over' && !b.disabled) ? true : null)";
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        watching = watch_run(app, failure, 3600);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("open minutes",
                   w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
        steps->add("offered", w.wait_in("minutes", offered));
        steps->add("take over", click_until_shown(w, "minutes", centre_of_button(".minutes-list", "Take over"),
                                                  text_once(".minutes-recording", "Recording")));
        steps->add("records", recording_until(app, steps, [](const auto& state) {
          return state.phase == Phase::Recording;
        }, "the note does not record here"));
        steps->add("speak", [&](std::function<void()> next) {
          speaker = std::make_unique<Speaker>(sound, sentence);
          next();
        });
        steps->add("taken over", w.wait_in("minutes", shown_transcript(4), &taken_over));
        // The window goes while the note records on, and comes back.
        steps->add("close", w.close("minutes"));
        steps->add("in background",
                   w.click("minutes", "(() => { const d = document.querySelector('[role=\"dialog\"]');"
                                      " return d && d.getAnimations({ subtree: true }).length === 0 ? " +
                                          centre_of_button("[role=\"dialog\"]", "Continue in background") +
                                          " : null; })()"));
        steps->add("gone", w.until_gone("minutes"));
        steps->add("open again",
                   w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
        steps->add("to the note",
                   click_until_shown(w, "minutes", centre_of_button("", "Listening note in progress"),
                                     text_once(".minutes-recording", "Recording")));
        steps->add("reopened", w.wait_in("minutes", shown_transcript(10), &reopened));
        // A snapshot of the reopened window is saved before the note ends.
        steps->add("saved again", [&app, steps, &note_of, &meeting, &first_sitting_saves](std::function<void()> next) {
          poll_until(
              app, [&note_of, &meeting, &first_sitting_saves] {
                auto now = note_of(meeting);
                return now && now->snapshots.size() >= first_sitting_saves + 3;
              },
              [steps, next](bool saved) {
                if (!saved) return steps->fail("the window saved no snapshot");
                next();
              },
              1200);
        });
        steps->add("end", click_until_shown(w, "minutes",
                                            centre_of_button(".minutes-recording", "End listening note"),
                                            "(document.querySelector('[role=\"dialog\"]') ? true : null)"));
        steps->add("confirm end",
                   click_until_shown(w, "minutes",
                                     "(() => { const d = document.querySelector('[role=\"dialog\"]');"
                                     " return d && d.getAnimations({ subtree: true }).length === 0 ? " +
                                         centre_of_button("[role=\"dialog\"]", "End listening note") +
                                         " : null; })()",
                                     "(document.querySelector('[role=\"dialog\"]') ? null : true)"));
        steps->add("ended", [&app, steps, &note_of, &meeting](std::function<void()> next) {
          poll_until(
              app, [&note_of, &meeting] {
                auto now = note_of(meeting);
                return now && now->status != "recording";
              },
              [steps, next](bool done) {
                if (!done) return steps->fail("the note did not end");
                next();
              },
              1200);
        });
        steps->add("done", [&app](std::function<void()>) { quit_confirmed(app, 0); });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(180));
  if (watching) *watching = false;
  speaker.reset();
  ASSERT_EQ(code, 0) << failure;

  // Each window showed this sitting's segments from its first, every segment once, none of the
  // first sitting's; the window opened again shows what the first window showed and more.
  std::set<std::string> before_crash;
  for (const auto& s : first_sitting) before_crash.insert(s.id);
  const Shown first_window = read_shown(taken_over), second_window = read_shown(reopened);
  for (const auto& [name, shown, json] : {std::tuple{"taken over", first_window, taken_over},
                                          std::tuple{"reopened", second_window, reopened}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shown.first.substr(shown.first.find('|') + 1), "segment 1") << json;
    EXPECT_EQ(shown.count, shown.unique) << json;
    for (const auto& id : shown.ids) EXPECT_FALSE(before_crash.contains(id)) << id << " in " << json;
  }
  EXPECT_GT(second_window.count, first_window.count) << reopened;
  for (std::size_t i = 0; i < first_window.ids.size() && i < second_window.ids.size(); ++i)
    EXPECT_EQ(second_window.ids[i], first_window.ids[i]) << i;
  // Every snapshot after the crash holds the first sitting's segments in front, and the last
  // one, which the finished note is made of, holds every segment once from 00:00.
  auto note = note_of(meeting);
  ASSERT_TRUE(note);
  const auto& snapshots = note->snapshots;
  ASSERT_GT(snapshots.size(), first_sitting_saves);
  for (std::size_t i = first_sitting_saves; i < snapshots.size(); ++i) {
    SCOPED_TRACE("snapshot " + std::to_string(i));
    const auto saved = saved_segments(snapshots[i]);
    ASSERT_GE(saved.size(), kept);
    for (std::size_t k = 0; k < kept; ++k) EXPECT_EQ(saved[k].id, first_sitting[k].id) << k;
  }
  const auto final_transcript = saved_segments(snapshots.back());
  EXPECT_GE(final_transcript.size(), kept + 10);
  EXPECT_EQ(final_transcript.front().start_ms, std::optional<std::uint64_t>(0));
  std::set<std::string> ids;
  for (const auto& s : final_transcript) EXPECT_TRUE(ids.insert(s.id).second) << "twice: " << s.text;
  EXPECT_EQ(final_transcript.front().text, "segment 1");
  // The saved transcript holds, after the first sitting's, every segment the window showed.
  std::set<std::string> saved_after_crash;
  for (std::size_t k = std::min(kept, final_transcript.size()); k < final_transcript.size(); ++k)
    saved_after_crash.insert(final_transcript[k].id);
  for (const auto& id : second_window.ids) EXPECT_TRUE(saved_after_crash.contains(id)) << "not saved: " << id;
}

// The lease of a note this machine records lapses while its heartbeats fail (an outage of the
// service); the row offers "Resume recording" and Alice resumes it. The recording and its live
// transcription go on: the window shows every segment once and saves every segment once.
TEST(MinutesTranscriptSittings, ANoteResumedWhileThisMachineRecordsItKeepsEverySegmentOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-resume-here");
  const fs::path& root = journey.root();
  ASSERT_NO_FATAL_FAILURE(journey.start_servers(Realtime::TimedHalfSecondSegments));
  testkit::MinutesService* minutes = journey.minutes;
  ASSERT_NO_FATAL_FAILURE(journey.start_sound());
  testkit::SoundServer& sound = *journey.sound;
  const auto sentence = testkit::SoundServer::speech("The note records on while the service is away.", sound.folder());
  ASSERT_FALSE(sentence.empty()) << "espeak-ng or sox failed";

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  std::string failure, before, after;
  std::string meeting;
  std::shared_ptr<bool> watching;
  std::unique_ptr<Speaker> speaker;
  auto saved_note = [minutes, &meeting]() -> std::optional<testkit::MinutesService::MeetingView> {
    for (auto& m : minutes->meetings())
      if (m.meeting_id == meeting) return m;
    return std::nullopt;
  };
  std::size_t saves_before_resume = 0;
  const int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        watching = watch_run(app, failure, 3600);
        const WindowSteps w{&app, steps, input.get()};
        add_start_note(*steps, w);
        steps->add("records", recording_until(app, steps, [&meeting](const auto& state) {
          meeting = state.meeting_id.value_or("");
          return state.phase == Phase::Recording;
        }, "the note does not record"));
        steps->add("speak", [&](std::function<void()> next) {
          speaker = std::make_unique<Speaker>(sound, sentence);
          next();
        });
        steps->add("shown", w.wait_in("minutes", shown_transcript(16), &before));
        // What the window saved of this sitting so far.
        steps->add("saved", [&app, steps, &saved_note](std::function<void()> next) {
          poll_until(
              app, [&saved_note] {
                auto note = saved_note();
                return note && !note->snapshots.empty() && saved_segments(note->snapshots.back()).size() >= 10;
              },
              [steps, next](bool saved) {
                if (!saved) return steps->fail("the window saved no transcript");
                next();
              },
              1200);
        });
        // The service is away for the heartbeats: the lease lapses while the note records here.
        steps->add("outage", [minutes, &saved_note, &saves_before_resume](std::function<void()> next) {
          minutes->server().fail_route("POST", "/native/v1/meetings/[^/]+/heartbeat",
                                       testkit::Fault::respond(503, "{}"), SIZE_MAX);
          minutes->advance(testkit::MinutesService::kLeaseLifetime);
          saves_before_resume = saved_note()->snapshots.size();
          next();
        });
        steps->add("to the list", click_until_shown(w, "minutes",
                                                    centre_of_button(".minutes-recording", "Back to listening notes"),
                                                    "(document.querySelector('.minutes-list') ? true : null)"));
        steps->add("offered",
                   w.wait_in("minutes",
                             "(() => { const row = document.querySelector('.minutes-list [data-meeting]');"
                             " return row && [...row.querySelectorAll('button')].some((b) => b.textContent.trim() ==="
                             " 'Resume recording') ? true : null; })()"));
        steps->add("resume", click_until_shown(w, "minutes", centre_of_button(".minutes-list", "Resume recording"),
                                               text_once(".minutes-recording", "Recording")));
        steps->add("back", [minutes](std::function<void()> next) {
          minutes->server().clear_faults();
          next();
        });
        steps->add("goes on", [w, &before, &after](std::function<void()> next) {
          const std::size_t shown = read_shown(before).count;
          w.wait_in("minutes", shown_transcript(shown + 12), &after)(next);
        });
        steps->add("each once", [steps, &after](std::function<void()> next) {
          const Shown shown = read_shown(after);
          if (shown.count != shown.unique) return steps->fail("segments shown twice: " + after);
          next();
        });
        steps->add("saved after", [&app, steps, &saved_note, &saves_before_resume](std::function<void()> next) {
          poll_until(
              app, [&saved_note, &saves_before_resume] {
                auto note = saved_note();
                return note && note->snapshots.size() >= saves_before_resume + 3;
              },
              [steps, next](bool saved) {
                if (!saved) return steps->fail("the resumed note saved nothing");
                next();
              },
              1200);
        });
        steps->add("done", [&app](std::function<void()>) { quit_confirmed(app, 0); });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(180));
  if (watching) *watching = false;
  speaker.reset();
  ASSERT_EQ(code, 0) << failure;

  const Shown shown = read_shown(after);
  EXPECT_EQ(shown.first, "0|segment 1") << after;
  EXPECT_EQ(shown.count, shown.unique) << after;
  auto note = saved_note();
  ASSERT_TRUE(note);
  for (std::size_t i = 0; i < note->snapshots.size(); ++i) {
    SCOPED_TRACE("snapshot " + std::to_string(i));
    std::set<std::string> ids;
    for (const auto& s : saved_segments(note->snapshots[i])) {
      EXPECT_TRUE(ids.insert(s.id).second) << "twice: " << s.text;
    }
  }
  EXPECT_GE(saved_segments(note->snapshots.back()).size(), read_shown(before).count);
}

}  // namespace
}  // namespace app::testing
