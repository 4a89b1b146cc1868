#pragma once
// The application builder: what the process entry registers before the loop runs. The real
// shell runs it with `shell::gtk::run`, tests with `shell::FakeApp`.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/api/app.hpp"
#include "shell/api/ipc.hpp"
#include "shell/api/scheme.hpp"
#include "shell/api/window_state.hpp"

namespace shell {

struct SchemeRegistration {
  std::string name;
  SchemeHandler handler;
  SchemeOptions options;
};

// A page's request to show `path` in the file manager: the path to show, or the refusal whose
// message the page gets.
using RevealCheck = std::function<Result<std::string>(App&, std::string_view path)>;

struct AppConfig {
  AppInfo info;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  // The scheme that serves the application's own pages ("tovra" -> tovra://localhost/...).
  std::string app_scheme = "tovra";
  SchemeHandler app_scheme_handler;
  std::vector<SchemeRegistration> schemes;
  std::function<Result<void>(App&)> setup;
  std::vector<std::function<void(App&, const RunEvent&)>> run_listeners;
  std::vector<std::function<void(App&, const WindowEvent&)>> window_listeners;
  std::vector<std::function<void(App&, const std::string&)>> menu_listeners;
  InvokeHandler invoke_handler;
  InvokeGuard invoke_guard;
  CapabilityCheck capability_check;
  // Which paths the opener may show in the file manager: the path to show (resolved), or the
  // refusal. Without one, no path is shown.
  RevealCheck reveal_check;
  // Called in the running instance when the application is started again.
  std::function<void(App&, std::vector<std::string> args, std::string cwd)> on_second_instance;
  std::vector<std::string> deep_link_schemes;
  std::function<void(App&, std::vector<std::string> urls)> on_deep_link;
  WindowStateOptions window_state;
  // The application data folder: window-state file, webview data. Empty: XDG data home.
  std::filesystem::path data_directory;
  // Quit when the last window is gone and nobody holds the exit back.
  bool exit_on_last_window_closed = true;
  // Set by tests and by an explicitly configured developer set-up, never in a normal run: server
  // certificates (PEM files) that the webviews accept for a host although no authority of the
  // system signed them, so that a page can be served over HTTPS on loopback.
  std::vector<std::pair<std::string, std::filesystem::path>> test_trusted_certificates;
};

class AppBuilder {
 public:
  AppBuilder() = default;

  AppBuilder& info(AppInfo info);
  // One value per type; false when that type already has one.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return config_.states->manage<T>(std::move(value));
  }
  AppBuilder& app_scheme(std::string name, SchemeHandler handler);
  AppBuilder& register_scheme(std::string name, SchemeHandler handler, SchemeOptions options = {});
  AppBuilder& setup(std::function<Result<void>(App&)> hook);
  AppBuilder& on_run_event(std::function<void(App&, const RunEvent&)> listener);
  AppBuilder& on_window_event(std::function<void(App&, const WindowEvent&)> listener);
  AppBuilder& on_menu_event(std::function<void(App&, const std::string&)> listener);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& invoke_guard(InvokeGuard guard);
  AppBuilder& capability_check(CapabilityCheck check);
  AppBuilder& reveal_check(RevealCheck check);
  AppBuilder& single_instance(
      std::function<void(App&, std::vector<std::string>, std::string)> on_second_instance);
  AppBuilder& deep_links(std::vector<std::string> schemes,
                         std::function<void(App&, std::vector<std::string>)> handler = {});
  AppBuilder& window_state(WindowStateOptions options);
  AppBuilder& data_directory(std::filesystem::path folder);
  AppBuilder& exit_on_last_window_closed(bool on);

  AppConfig& config() { return config_; }
  AppConfig take() { return std::move(config_); }

 private:
  AppConfig config_;
};

// Routes one call from a page: the shell's own "plugin:" commands through the capability
// check, the application's commands through the app-page rule, the guard and the dispatcher.
// Shared by every implementation so that all of them refuse the same calls.
void dispatch_invoke(App& app, const AppConfig& config, Invoke&& invoke);

}  // namespace shell
