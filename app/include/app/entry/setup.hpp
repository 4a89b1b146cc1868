#pragma once
// The setup step: what runs once the shell's loop is up and before any user input: file
// logging, the application data folder, the main window and the screenshot shortcut.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/html_preview/html_preview_store.hpp"
#include "shell/api/app.hpp"

namespace app {

// A reading of the monotonic clock (which does not advance while the machine sleeps).
struct StartInstant {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
};
StartInstant read_start_instant();
// Milliseconds from `start` to now on the same clock.
std::int64_t milliseconds_since(StartInstant start);

using Getenv = std::function<std::optional<std::string>(const char* name)>;
// std::getenv, with unset and empty both reading as nothing.
std::optional<std::string> process_getenv(const char* name);

// "$XDG_DATA_HOME/<identifier>", or "$HOME/.local/share/<identifier>" without it.
std::expected<std::filesystem::path, std::string> resolve_app_data_dir(std::string_view identifier,
                                                                       const Getenv& getenv);

inline constexpr std::string_view kMainWindowTitle = "Tovra";
inline constexpr std::string_view kScreenshotShortcut = "CmdOrCtrl+Shift+9";
inline constexpr std::string_view kScreenCaptureShortcutEvent = "app:screen-capture-shortcut";

struct SetupInputs {
  std::shared_ptr<HtmlPreviewStore> previews;
  StartInstant start;
  Getenv getenv = process_getenv;
};

// Needs the application context as managed state (`AppContext`). Fails with the step
// that must succeed: the data folder ("resolve app local data dir: {}", "create app local data
// dir: {}") or the main window.
shell::Result<void> run_setup(shell::App& app, const SetupInputs& inputs);

}  // namespace app
