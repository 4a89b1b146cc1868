#pragma once
// The fixture of the minutes meeting command tests: the service stand-in's requests and a
// meeting answer's texts.

#include <string>
#include <string_view>
#include <vector>

#include "minutes_commands_fixture.hpp"

namespace app::testing {

class MinutesMeetingCommandsTest : public MinutesCommandsTest {
 protected:
  static std::string text(const base::json::Value& v, std::string_view key) {
    const base::json::Value* f = v.find(key);
    return f && f->as_string() ? std::string(*f->as_string()) : "";
  }
  std::vector<testkit::RecordedRequest> requests(std::string_view method, std::string_view path_end) {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : service_->server().requests()) {
      if (r.method == method && r.path.ends_with(path_end)) out.push_back(r);
    }
    return out;
  }
  std::string alice() { return service_->exchanges().at(0).user_id; }
};

}  // namespace app::testing
