#pragma once
// What the application remembers of its pinnable auxiliary windows while they are open: the
// last geometry seen of each, and the monitor each was last placed on. Registered empty as
// managed state before anything else, so every window and command can reach it.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace app {

struct AuxiliaryWindowGeometry {
  double scale_factor = 1.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const AuxiliaryWindowGeometry&, const AuxiliaryWindowGeometry&) = default;
};

struct AuxiliaryWindowTracking {
  std::mutex geometry_mutex;
  std::map<std::string, AuxiliaryWindowGeometry, std::less<>> geometries;
  // Label -> name of the monitor the window was last on.
  std::mutex monitor_mutex;
  std::map<std::string, std::string, std::less<>> monitors;
  // Held for a whole read-modify-write of the saved contexts; the geometry lock is only ever
  // taken inside it, never the other way round.
  std::mutex persist_mutex;
  // The pinnable windows prepared in this run: a later opening of one counts as having a
  // remembered placement even before anything of it was saved.
  std::mutex prepared_mutex;
  std::set<std::string, std::less<>> prepared_labels;
};

}  // namespace app
