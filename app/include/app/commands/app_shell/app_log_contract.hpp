#pragma once
// The typed contract of the front end's reach into the application log and a few
// application-wide operations: log lines and crash reports, the log folder (answered with its
// path once shown), restart, and the edit actions of the focused window (false when the page
// must run the action itself), and the emptying of the pages' local storage on disk.

#include <string>

#include "app/commands/app_shell/app_log.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"

namespace app::commands::app_log_contract {

struct FrontendLogRequest {
  std::string level;
  std::string message;
};
struct CrashReportRequest {
  FrontendCrashReport report;
};
// "cut", "copy" or "paste"; any other text does nothing.
struct EditClipboardRequest {
  std::string action;
};

inline constexpr ipc::TypedCommand<CrashReportRequest, void> kLogCrash{"app_log_crash"};
inline constexpr ipc::TypedCommand<FrontendLogRequest, void> kLogFrontend{"app_log_frontend"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, std::string> kOpenLogDirectory{
    "app_open_log_directory"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, void> kRestart{"app_restart"};
inline constexpr ipc::TypedCommand<EditClipboardRequest, bool> kEditClipboard{"edit_clipboard"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kLogCrash);
  visit(kLogFrontend);
  visit(kOpenLogDirectory);
  visit(kRestart);
  visit(kEditClipboard);
}

}  // namespace app::commands::app_log_contract

namespace base::json {

template <>
struct Codec<app::commands::app_log_contract::FrontendLogRequest>
    : Record<app::commands::app_log_contract::FrontendLogRequest> {
  using R = app::commands::app_log_contract::FrontendLogRequest;
  static constexpr std::string_view name = "FrontendLogRequest";
  static constexpr auto fields = Fields{field("level", &R::level), field("message", &R::message)};
};
extern template struct Record<app::commands::app_log_contract::FrontendLogRequest>;

template <>
struct Codec<app::commands::app_log_contract::CrashReportRequest>
    : Record<app::commands::app_log_contract::CrashReportRequest> {
  using R = app::commands::app_log_contract::CrashReportRequest;
  static constexpr std::string_view name = "CrashReportRequest";
  static constexpr auto fields = Fields{field("report", &R::report)};
};
extern template struct Record<app::commands::app_log_contract::CrashReportRequest>;

template <>
struct Codec<app::commands::app_log_contract::EditClipboardRequest>
    : Record<app::commands::app_log_contract::EditClipboardRequest> {
  using R = app::commands::app_log_contract::EditClipboardRequest;
  static constexpr std::string_view name = "EditClipboardRequest";
  static constexpr auto fields = Fields{field("action", &R::action)};
};
extern template struct Record<app::commands::app_log_contract::EditClipboardRequest>;

}  // namespace base::json
