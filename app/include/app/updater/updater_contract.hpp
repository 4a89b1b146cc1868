#pragma once
// The typed contract of the updater and the about section: the check, the apply and the state
// (every failure of a check is reported inside the state), the automatic check's switch, the
// test channel's releases, the application's name and version, whether the clipboard holds
// text, and which font families the system has.

#include <optional>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/app_shell_results.hpp"
#include "app/ipc_codecs/shell_payloads.hpp"
#include "base/json/codec.hpp"

namespace app::updater::updater_contract {

// A manual check runs the same way as an automatic one.
struct CheckRequest {
  std::optional<bool> manual;
};
// A release of the test channel, or the downloaded update when none is named.
struct ApplyRequest {
  std::optional<std::string> version;
};
struct AutoCheckRequest {
  bool enabled = false;
};
// The named families of a page's font stacks.
struct FontFamiliesRequest {
  std::vector<std::string> families;
};

inline constexpr ipc::TypedCommand<CheckRequest, ipc::UpdateState> kUpdateCheck{"update_check"};
inline constexpr ipc::TypedCommand<ApplyRequest, void> kUpdateApply{"update_apply"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, ipc::UpdateState> kUpdateGetState{
    "update_get_state"};
inline constexpr ipc::TypedCommand<AutoCheckRequest, ipc::UpdateState> kUpdateSetAutoCheck{
    "update_set_auto_check"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, std::vector<ipc::TestVersionInfo>>
    kUpdateListTestVersions{"update_list_test_versions"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, ipc::AppInfo> kAppGetInfo{"app_get_info"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, bool> kClipboardHasContent{
    "clipboard_has_content"};
// Those of the families asked that the system's fonts have, in the order asked.
inline constexpr ipc::TypedCommand<FontFamiliesRequest, std::vector<std::string>>
    kAppInstalledFontFamilies{"app_installed_font_families"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kUpdateCheck);
  visit(kUpdateApply);
  visit(kUpdateGetState);
  visit(kUpdateSetAutoCheck);
  visit(kUpdateListTestVersions);
  visit(kAppGetInfo);
  visit(kClipboardHasContent);
  visit(kAppInstalledFontFamilies);
}

}  // namespace app::updater::updater_contract

namespace base::json {

template <>
struct Codec<app::updater::updater_contract::CheckRequest>
    : Record<app::updater::updater_contract::CheckRequest> {
  using R = app::updater::updater_contract::CheckRequest;
  static constexpr std::string_view name = "UpdateCheckRequest";
  static constexpr auto fields = Fields{field("manual", &R::manual)};
};
extern template struct Record<app::updater::updater_contract::CheckRequest>;

template <>
struct Codec<app::updater::updater_contract::ApplyRequest>
    : Record<app::updater::updater_contract::ApplyRequest> {
  using R = app::updater::updater_contract::ApplyRequest;
  static constexpr std::string_view name = "UpdateApplyRequest";
  static constexpr auto fields = Fields{field("version", &R::version)};
};
extern template struct Record<app::updater::updater_contract::ApplyRequest>;

template <>
struct Codec<app::updater::updater_contract::AutoCheckRequest>
    : Record<app::updater::updater_contract::AutoCheckRequest> {
  using R = app::updater::updater_contract::AutoCheckRequest;
  static constexpr std::string_view name = "UpdateAutoCheckRequest";
  static constexpr auto fields = Fields{field("enabled", &R::enabled)};
};
extern template struct Record<app::updater::updater_contract::AutoCheckRequest>;

template <>
struct Codec<app::updater::updater_contract::FontFamiliesRequest>
    : Record<app::updater::updater_contract::FontFamiliesRequest> {
  using R = app::updater::updater_contract::FontFamiliesRequest;
  static constexpr std::string_view name = "FontFamiliesRequest";
  static constexpr auto fields = Fields{field("families", &R::families)};
};
extern template struct Record<app::updater::updater_contract::FontFamiliesRequest>;

}  // namespace base::json
