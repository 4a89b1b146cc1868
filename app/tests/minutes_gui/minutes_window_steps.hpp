#pragma once
// Steps of the Minutes window test: buttons found under a scope, a text once shown, clicks
// repeated until what they open is shown, and speech into the test's virtual microphone; and the
// set-up the Minutes window's journeys share.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "minutes/records/minutes_reports.hpp"
#include "support/gui_steps.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/sound_server.hpp"

namespace app::testing {

// The centre of the enabled button under `scope` named `label` (its accessible label or its text).
std::string centre_of_button(std::string_view scope, std::string_view label);

// The text of the first element matching `selector` once it holds `text`.
std::string text_once(std::string_view selector, std::string_view text);

// Clicks `point` in the window `label` until `shown` gives a value other than null: a click while
// the window is still being placed or redrawn can go astray, and a person who sees nothing happen
// clicks again. Each click is given 5 s to show; up to `attempts` clicks. Once the button is gone
// (the click took, and the window is busy with it) the step waits for `shown` alone.
Steps::Step click_until_shown(const WindowSteps& w, std::string label, std::string point,
                              std::string shown, int attempts = 6);

// The steps that open the Minutes window from the main window's navigation and start a listening
// note, until its recording view shows.
void add_start_note(Steps& steps, const WindowSteps& w);

// The steps that end the note on the recording view: "End listening note", then the same in the
// dialog that asks, once the dialog has come to rest.
void add_end_note(Steps& steps, const WindowSteps& w);

// Waits until the service settled the recording of `meeting` whole (up to 60 s).
Steps::Step settled_on_service(shell::App& app, Steps* steps, testkit::MinutesService* minutes,
                               std::function<std::string()> meeting);

// Waits until the recording state of the application's coordinator `holds` (up to 60 s); fails
// with `failure` otherwise.
Steps::Step recording_until(shell::App& app, Steps* steps,
                            std::function<bool(const minutes::records::MinutesRecordingStatus&)> holds,
                            std::string failure);

// Waits up to `limit` for the child process `child` to write the file `marker`, then kills it with
// SIGKILL. True when the marker came and the child was still running until it was killed: the
// sitting it ran was cut off as by a crash, with nothing of its stop run.
bool killed_once_marked(pid_t child, const std::filesystem::path& marker, std::chrono::seconds limit);

// Quits the application at once with `code`, its exit confirmed beforehand: a quit while a note
// records would wait for the user's answer, so the application goes as if killed, the note never
// ended.
void quit_confirmed(shell::App& app, int code);

// Ends the run of `app` once `failure` is set (code 1) or after `polls` polls (code 99, a run that
// hangs). A watch outlives its run on the main loop: set what it returns to false once the run
// ended, and it does nothing.
std::shared_ptr<bool> watch_run(shell::App& app, const std::string& failure, int polls);

// Says `speech` once into the virtual microphone, off the main loop (feeding blocks until the
// source took the samples).
class Speaker {
 public:
  Speaker(testkit::SoundServer& sound, const std::vector<std::int16_t>& speech)
      : thread_([&sound, &speech] { (void)sound.feed_microphone(speech); }) {}
  ~Speaker() { thread_.join(); }

 private:
  std::thread thread_;
};

// The realtime sessions the minutes service stand-in gives a journey.
enum class Realtime {
  None,                    // none granted
  Granted,                 // granted, answering by the service's own default plan
  HalfSecondSegments,      // granted, a final segment for every half second of audio
  TimedHalfSecondSegments  // as above, each segment with the times it answers
};

// What a journey of the Minutes window stands on: a folder of its own, the minutes service
// stand-in, the test homeserver of start_wexel_minutes_homeserver and, for a journey that records,
// a sound server of its own that the application reaches through PULSE_SERVER. Each start step
// fails the test on a fault: call it inside ASSERT_NO_FATAL_FAILURE.
class MinutesJourney {
 public:
  // The folder "tovra-<name>-gui-<pid>" in the temporary folder, emptied now; removed (and
  // PULSE_SERVER unset, if start_sound set it) when the journey goes, after its servers stopped.
  explicit MinutesJourney(std::string_view name);

  const std::filesystem::path& root() const { return folder_.path; }

  // Starts the minutes service with `realtime` sessions (and `options`: its feature flags, say)
  // and the homeserver, with the space "Design reviews" ("ws-1") listed unless
  // `list_design_reviews` is false.
  void start_servers(Realtime realtime = Realtime::None, bool list_design_reviews = true,
                     const testkit::MinutesService::Options& options = {});
  // Starts the sound server under "<root>/sound" and points PULSE_SERVER at it.
  void start_sound();
  // Signs Alice in into the application's data folder under the root.
  void sign_in() const;

 private:
  struct Folder {
    std::filesystem::path path;
    bool pulse_set = false;
    ~Folder();
  } folder_;  // first, so that it goes last

 public:
  std::unique_ptr<testkit::MinutesService> service;
  testkit::MinutesService* minutes = nullptr;
  std::unique_ptr<testkit::Homeserver> hs;
  std::unique_ptr<testkit::SoundServer> sound;
};

}  // namespace app::testing
