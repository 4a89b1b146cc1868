#pragma once
// Signs a user of the test homeserver in into an application data folder the way the app's
// sign-in does it (single sign-on through the homeserver's login form, driven with plain HTTP
// as the browser would), so that the next start of the app restores that account.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace matrix_core {
class EventSink;
}

namespace app::testing {

// The user's id, or what went wrong. The store passphrase stays in the private session files.
std::expected<std::string, std::string> sign_in_account(
    const std::filesystem::path& app_data_dir, const std::string& homeserver,
    const std::string& user, const std::string& password,
    std::shared_ptr<matrix_core::EventSink> sink, bool new_account = false,
    const std::optional<std::filesystem::path>& ca_file = std::nullopt);

// A new folder for the application's folders, "tovra-<name>-gui-<pid>" in the temporary folder,
// with `user` signed in into its data folder as above: where a journey of a signed-in user starts
// the app (run_gui_entry with `signed_in`). The folder, or what went wrong.
std::expected<std::filesystem::path, std::string> signed_in_app_root(
    std::string_view name, const std::string& homeserver, const std::string& user,
    const std::string& password, const std::optional<std::filesystem::path>& ca_file = std::nullopt);

}  // namespace app::testing
