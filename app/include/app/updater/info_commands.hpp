#pragma once
// The about section's commands beside the updater's own: `update_set_auto_check` (switches the
// automatic check and answers the state), `update_list_test_versions` (the releases published on
// the test channel, when this build's feed is one), `app_get_info` (name, version and whether
// the feed is a test channel) and `clipboard_has_content`.

#include <optional>
#include <string>
#include <vector>

#include "app/context/config.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc_codecs/app_shell_results.hpp"
#include "app/ipc_codecs/shell_payloads.hpp"
#include "base/http/client.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::updater {

using AppInfoDto = ipc::AppInfo;

// The product name (the package name when there is none), the version and the test channel.
AppInfoDto app_info(const AppConfig& config);
// {"name", "version", "testChannel"}.
std::string app_info_json(const AppInfoDto& info);

inline constexpr std::chrono::seconds kTestVersionsTimeout{10};

// The releases of the test channel below `endpoints`, in the feed's order. Every failure is
// `Other`: "The test update channel is not configured." (no request is made then), "fetch test
// versions: {}", "fetch test versions failed with {status} {reason}", "parse test versions: {}".
base::Task<matrix_core::CoreResult<std::vector<ipc::TestVersionInfo>>> list_test_versions(
    base::http::Client& client, const std::vector<std::string>& endpoints);

// The feed's answer: an array of releases, or an object holding it under "versions".
matrix_core::CoreResult<std::vector<ipc::TestVersionInfo>> parse_test_versions(
    std::string_view body);

void register_update_info_commands(ipc::CommandTable& table);

}  // namespace app::updater
