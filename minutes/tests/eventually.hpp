// Waiting in the minutes tests for what other threads do: `done` polled every millisecond, up to
// a bound generous enough for a loaded machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace minutes::testing {

inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace minutes::testing
