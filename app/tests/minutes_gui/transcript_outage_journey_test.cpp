// The built application on a real display, with the minutes service stand-in and a sound server of
// the test's own: Alice records a listening note and speaks. The service's recogniser stalls: no
// transcript comes for what she says, the note asks the service to recover, and the window tells
// her that the live transcription is reconnecting. Once the service's recogniser is back, the
// window streams again and the transcript fills in with everything said meanwhile, nothing lost.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "base/json/value.hpp"
#include "minutes/realtime/controller.hpp"
#include "minutes_window_steps.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/sound_server.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using minutes::records::RealtimeAsrPhase;
using minutes::records::RealtimeAsrState;

constexpr std::uint64_t kSegmentBytes = 16000;  // the stand-in's half second of audio

// The live transcript's texts, in order.
std::vector<std::string> transcript_of(const RealtimeAsrState& state) {
  std::vector<std::string> out;
  for (const auto& s : state.transcript) out.push_back(s.text);
  return out;
}

// "segment 1" to "segment n".
std::vector<std::string> segments_to(std::uint64_t n) {
  std::vector<std::string> out;
  for (std::uint64_t i = 1; i <= n; ++i) out.push_back("segment " + std::to_string(i));
  return out;
}

// Says `speech` over and over into the virtual microphone until it goes, at the pace a microphone
// gives its samples: the sound server's pipe source takes at once whatever is written to it, and a
// note that got all of it at once would hear a burst, then silence.
class Talker {
 public:
  Talker(testkit::SoundServer& sound, std::vector<std::int16_t> speech)
      : thread_([this, &sound, speech = std::move(speech)] {
          constexpr std::size_t kPiece = 1600;  // 100 ms at 16 kHz
          auto due = std::chrono::steady_clock::now();
          for (std::size_t at = 0; !done_;) {
            const std::size_t n = std::min(kPiece, speech.size() - at);
            if (!sound.feed_microphone(std::span(speech).subspan(at, n))) return;
            at = (at + n) % speech.size();
            due += std::chrono::microseconds(n * 1'000'000 / 16'000);
            std::this_thread::sleep_until(due);
          }
        }) {}
  ~Talker() {
    done_ = true;
    thread_.join();
  }
  Talker(const Talker&) = delete;
  Talker& operator=(const Talker&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Waits until the application's live transcription state `holds` (up to 60 s).
Steps::Step realtime_until(shell::App& app, Steps* steps, std::function<bool(const RealtimeAsrState&)> holds,
                           std::string failure) {
  return [&app, steps, holds = std::move(holds), failure = std::move(failure)](std::function<void()> next) {
    auto controller = commands::realtime_controller(app);
    poll_until(
        app,
        [controller, holds] {
          auto state = controller->state();
          return state && holds(*state);
        },
        [steps, next, failure](bool held) {
          if (!held) return steps->fail(failure);
          next();
        },
        1200);
  };
}

TEST(MinutesWindow, ALiveTranscriptThatStallsReconnectsAndStreamsAgainWithNothingLost) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("transcript-outage");
  const fs::path& root = journey.root();
  ASSERT_NO_FATAL_FAILURE(journey.start_servers(Realtime::TimedHalfSecondSegments));
  testkit::MinutesService* minutes = journey.minutes;
  ASSERT_NO_FATAL_FAILURE(journey.start_sound());
  testkit::SoundServer& sound = *journey.sound;
  // The note asks for recovery after 8 s of speech left unanswered: she speaks on until the
  // outage is over.
  auto speech = testkit::SoundServer::speech(
      "Good morning. We go through the plan for the quarter, one item after the other, and note who "
      "takes each of them.",
      sound.folder());
  ASSERT_FALSE(speech.empty()) << "espeak-ng or sox failed";

  ASSERT_EQ(sound.pactl({"set-default-source", testkit::SoundServer::kMicrophone}).status, 0);
  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  std::string failure;
  std::map<std::string, std::string> seen;
  std::unique_ptr<Talker> speaker;
  std::string page;
  // The segments the service owed once its recogniser was back: those of all audio it had taken.
  std::uint64_t owed = 0;
  RealtimeAsrState streaming_again;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        poll_until(
            app, [&failure] { return !failure.empty(); },
            [&app, &page](bool failed) {
              if (!failed) return quit_confirmed(app, 99);
              auto window = app.window("minutes");
              if (!window) return quit_confirmed(app, 1);
              window->evaluate_script_with_result("document.body.innerText", [&app, &page](auto text) {
                if (text) page = *text;
                quit_confirmed(app, 1);
              });
            },
            3600);
        const WindowSteps w{&app, steps, input.get()};
        add_start_note(*steps, w);
        steps->add("speak", [&](std::function<void()> next) {
          speaker = std::make_unique<Talker>(sound, speech);
          next();
        });
        steps->add("heard", realtime_until(app, steps, [](const RealtimeAsrState& s) {
          return s.phase == RealtimeAsrPhase::Streaming && !s.transcript.empty();
        }, "no live transcript came"));

        // The service's recogniser stalls: her speech goes on without transcripts.
        steps->add("outage", [minutes](std::function<void()> next) {
          minutes->stall_realtime_upstream(true);
          next();
        });
        steps->add("recovery asked", [&app, steps, minutes](std::function<void()> next) {
          poll_until(
              app,
              [minutes] {
                for (const auto& c : minutes->realtime_connections()) {
                  for (const auto& t : c.texts) {
                    if (t == R"({"reason":"downstream_silent","type":"recover_upstream"})") return true;
                  }
                }
                return false;
              },
              [steps, next](bool asked) {
                if (!asked) return steps->fail("the note never asked the service to recover");
                next();
              },
              1200);
        });
        steps->add("reconnecting shown",
                   w.wait_in("minutes", text_once(".minutes-strip", "Reconnecting live transcription"),
                             &seen["reconnecting"]));
        steps->add("reconnecting picture", w.picture("minutes", "minutes-transcript-reconnecting.png"));

        // The recogniser is back.
        steps->add("service back", [&owed, minutes](std::function<void()> next) {
          minutes->stall_realtime_upstream(false);
          for (const auto& c : minutes->realtime_connections()) owed = std::max(owed, c.audio_bytes / kSegmentBytes);
          next();
        });
        steps->add("streaming again", realtime_until(app, steps, [&owed, &streaming_again](const RealtimeAsrState& s) {
          if (s.phase != RealtimeAsrPhase::Streaming || s.transcript.size() <= owed) return false;
          streaming_again = s;
          return true;
        }, "the live transcription did not stream again"));
        steps->add("strip gone", w.wait_in("minutes",
                                           "(document.querySelector('.minutes-recording') &&"
                                           " !document.querySelector('.minutes-strip') ? true : null)"));
        steps->add("spoken", [&](std::function<void()> next) {
          speaker.reset();
          next();
        });
        add_end_note(*steps, w);
        steps->add("listed", w.wait_in("minutes",
                                       "(() => { const row = document.querySelector('.minutes-list [data-meeting]');"
                                       " return row ? row.dataset.meeting : null; })()"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(180));
  speaker.reset();

  std::string realtime;
  for (const auto& c : minutes->realtime_connections()) {
    realtime += " " + c.target + ": " + std::to_string(c.audio_bytes) + " bytes, " +
                std::to_string(c.texts.size()) + " texts;";
  }
  ASSERT_EQ(code, 0) << failure << "\nthe minutes window showed: " << page
                     << "\nthe service's live transcripts:" << realtime;
  EXPECT_EQ(seen["reconnecting"], "\"Reconnecting live transcription…\"");
  // Recovered on the connection it had: the segments of the outage came on it, each once, in order.
  const auto connections = minutes->realtime_connections();
  ASSERT_EQ(connections.size(), 1u) << realtime;
  const std::vector<std::string> texts = transcript_of(streaming_again);
  EXPECT_EQ(texts, segments_to(texts.size()));
}

}  // namespace
}  // namespace app::testing
