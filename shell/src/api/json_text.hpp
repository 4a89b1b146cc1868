#pragma once
// JSON texts of the shell's geometry answers, shared by the window commands and the page
// commands. Private to shell_api.

#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "shell/api/geometry.hpp"

namespace shell::json_text {

inline std::string quote(std::string_view text) {
  return base::json::Value(text).to_string();
}
inline std::string size_json(Size s) {
  return "{\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) + "}";
}
inline std::string position_json(Position p) {
  return "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + "}";
}
inline std::string monitor_json(const Monitor& m) {
  return "{\"name\":" + quote(m.name) + ",\"position\":" + position_json(m.geometry.position) +
         ",\"size\":" + size_json(m.geometry.size) +
         ",\"workArea\":{\"position\":" + position_json(m.work_area.position) +
         ",\"size\":" + size_json(m.work_area.size) +
         "},\"scaleFactor\":" + std::to_string(m.scale_factor) + "}";
}

}  // namespace shell::json_text
