// The window steps of the auxiliary windows' tests: the shared steps, and the commands these tests
// run from the main window's page.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/gui_steps.hpp"

namespace app::testing {

// Calls a command from the page of `window` as the front end does; the answer lands in
// `window.__probeAnswer` as "ok" or the error's text.
std::string invoke_script(std::string_view command, std::string_view args);

// A fresh application folder in the temporary directory, named after `name` and this process,
// with alice (password "pw-a") signed in at `homeserver_url`; the sign-in's error otherwise.
std::expected<std::filesystem::path, std::string> root_with_alice_signed_in(
    const std::string& name, const std::string& homeserver_url);

// The shared window steps, and the commands these tests run from the main window's page.
struct AppWindowSteps : WindowSteps {
  // Runs a command from the main window's page; it must answer without an error.
  Steps::Step call(std::string command, std::string args) const;
  // Waits until the account the start restores in the background is signed in.
  Steps::Step signed_in() const;
  // Puts `html` into the application's HTML preview store as document `id`.
  Steps::Step store_html_preview_document(std::uint64_t id, std::string html) const;
};

}  // namespace app::testing
