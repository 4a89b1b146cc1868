// What the killed child of SendQueueKill (kill_child_test.cpp) and the test that kills it
// (kill_test.cpp) agree on.
#pragma once

#include <string>

namespace mxc::send_queue_test {

// The body of message `n` of round `round`.
inline std::string body_of(int round, int n) {
  return "r" + std::to_string(round) + "-m" + std::to_string(n);
}

}  // namespace mxc::send_queue_test
