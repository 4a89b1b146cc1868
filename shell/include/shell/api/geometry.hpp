#pragma once
// Positions, sizes and monitors as the shell reports them. Sizes and positions are in logical
// pixels (GTK's units); multiply by the scale factor for device pixels.

#include <cstdint>
#include <optional>
#include <string>

namespace shell {

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Position position;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Monitor {
  std::string name;  // the monitor's model or connector name; may be empty
  Rect geometry;
  Rect work_area;  // the geometry minus panels and docks
  double scale_factor = 1.0;
  bool primary = false;
};

}  // namespace shell
