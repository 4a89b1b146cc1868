#pragma once
// Steps of the Minutes window test: buttons found under a scope, a text once shown, clicks
// repeated until what they open is shown, and speech into the test's virtual microphone.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "minutes/records/minutes_reports.hpp"
#include "support/gui_steps.hpp"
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

// Waits until the recording state of the application's coordinator `holds` (up to 60 s); fails
// with `failure` otherwise.
Steps::Step recording_until(shell::App& app, Steps* steps,
                            std::function<bool(const minutes::records::MinutesRecordingStatus&)> holds,
                            std::string failure);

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

}  // namespace app::testing
