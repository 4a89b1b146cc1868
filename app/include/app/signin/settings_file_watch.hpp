#pragma once
// The settings file written by something else than the app (a script that points the app at a
// local homeserver, an editor): its changes are taken into the running app's settings store, so
// that the sign-in page's next Continue goes where the file now says, and the page hears of a
// changed homeserver through "settings:custom-homeserver-changed".

#include <chrono>
#include <string>
#include <vector>

#include "shell/api/app.hpp"

namespace app::signin {

inline constexpr auto kSettingsFilePoll = std::chrono::seconds(2);
// A settings file is a few kilobytes; a larger one is not taken up.
inline constexpr std::uintmax_t kMaxSettingsFile = 1u << 20;

// Brings the store's values to what the file holds now (a file that cannot be read or is not a
// JSON object changes nothing, nor does a store with changes of its own not saved yet); the
// keys that changed. A changed homeserver setting is announced to the pages.
std::vector<std::string> take_up_settings_file(shell::App& app);

// Looks at the file every `kSettingsFilePoll` for the life of the runtime.
void watch_settings_file(shell::App& app);

}  // namespace app::signin
