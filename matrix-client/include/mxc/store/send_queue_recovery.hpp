// What became of a damaged send queue file when it was opened (SendQueueStore::open_recovering).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace mxc::store {

// The damaged file was set aside, kept as `kept_as` for inspection, and a new file took the
// `recovered` requests that could still be read.
struct SendQueueRecovery {
  std::filesystem::path kept_as;
  std::size_t recovered = 0;
  // The requests that were there but could not be read; none when the file was too damaged to
  // tell how many it held.
  std::optional<std::size_t> lost;
};

}  // namespace mxc::store
