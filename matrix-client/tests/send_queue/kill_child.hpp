// What the killed child of SendQueueKill (kill_child_test.cpp) and the test that kills it
// (kill_test.cpp) agree on.
#pragma once

#include <cstdint>
#include <string>

#include "mxc/store/store_secret.hpp"

namespace mxc::send_queue_test {

// The body of message `n` of round `round`.
inline std::string body_of(int round, int n) {
  return "r" + std::to_string(round) + "-m" + std::to_string(n);
}

// The key of the child's stores.
inline store::RawKey child_key() {
  store::RawKey k;
  for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = static_cast<std::uint8_t>(3 * i);
  return k;
}

}  // namespace mxc::send_queue_test
