// A room member's display name and avatar, as the timeline and the thread list show them.
#pragma once

#include <optional>
#include <string>

namespace mxc::ui {

struct Profile {
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  // Another member shows the same display name.
  bool display_name_ambiguous = false;
  friend bool operator==(const Profile&, const Profile&) = default;
};

}  // namespace mxc::ui
