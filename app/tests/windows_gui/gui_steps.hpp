#pragma once
// What the window tests of the running application share: steps run one after the other on the
// main loop, and polling the loop until a condition holds.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/api/app.hpp"

namespace app::testing {

// Runs steps one after the other on the main loop; a step calls `next` when it is done, or
// `fail` with what went wrong. After the last step the application exits with 0.
class Steps {
 public:
  using Step = std::function<void(std::function<void()> next)>;
  Steps(shell::App& app, std::string& failure) : app_(app), failure_(failure) {}
  void add(std::string name, Step step) { steps_.push_back({std::move(name), std::move(step)}); }
  void run(std::size_t i = 0) {
    if (i == steps_.size()) return app_.exit(0);
    current_ = steps_[i].first;
    steps_[i].second([this, i] { run(i + 1); });
  }
  void fail(const std::string& why) {
    failure_ = current_ + ": " + why;
    app_.exit(1);
  }

 private:
  shell::App& app_;
  std::string& failure_;
  std::string current_;
  std::vector<std::pair<std::string, Step>> steps_;
};

// Asks `ready` every 50 ms until it answers true or `tries` run out, then tells `done` which.
inline void poll_until(shell::App& app, std::function<bool()> ready,
                       std::function<void(bool)> done, int tries) {
  if (ready()) return done(true);
  if (tries == 0) return done(false);
  app.scheduler().schedule(std::chrono::milliseconds(50), [&app, ready, done, tries] {
    poll_until(app, ready, done, tries - 1);
  });
}

}  // namespace app::testing
