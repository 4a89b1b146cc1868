#pragma once
// Keys typed while a window opens. A quick typist clicks "Invite people" and types a name at
// once: the first keys reach the window that was clicked, the next ones the new window before
// its page can take them. From the moment the new window is asked for until its page has a text
// field focused, those keys are held, in the order typed, and then typed into that field.

#include <string>
#include <vector>

#include "shell/api/app.hpp"

namespace app::commands {

// Holds the keys typed into the windows `from` and `to` until the page of `to` has a text field
// focused, and types them there. A window that is not open is left out; a hand-over begun
// earlier ends first. Main thread.
void hand_typed_keys(shell::App& app, const std::vector<std::string>& from, std::string to);

// The script that tells whether a page can take typed text: true once a text field has the
// focus, else null.
extern const char* const kTypedAheadReadyProbe;

}  // namespace app::commands
