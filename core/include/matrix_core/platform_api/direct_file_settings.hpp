// The bridge explorer's settings of a workspace read from its platform ("wexel" or "tovra"):
// the execution environments it can run in, whether its files may be downloaded, and the
// environment a conversation of it runs in. The readers of the platform's answers never fail:
// odd answers give downloads allowed, no candidates or no environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core::client::workspace_files_direct {

// `downloadEnabled` of the record, of its `data`, or of `data.workspace` (the first present); a
// boolean gives its value, anything else true.
bool workspace_download_allowed(const base::json::Value& record);
// The objects of `data.list` (else `list`) with a text `id`, each as {id, name, online} plus
// `hostName` and `localPathSummary` when known.
std::vector<base::json::Value> normalize_environment_candidates(const base::json::Value& answer);
// The environment of the conversation whose status this is (its `data` when that is an object):
// `executionEnvironment.executionEnvironmentId`, only when the status names a root folder.
std::optional<std::string> conversation_environment_id(const base::json::Value& status);

}  // namespace matrix_core::client::workspace_files_direct

namespace matrix_core::platform_api {

// The explorer's settings of a platform workspace. The explorer on the platform's own route is
// read-only, and the settings say so.
struct DirectFileSettings {
  // The signed-in account the settings were read for.
  std::string account_id;
  // normalize_environment_candidates of the platform's first page of candidates.
  std::vector<base::json::Value> candidates;
  // Only for a conversation's explorer: its environment, or null when its status names none.
  std::optional<std::optional<std::string>> conversation_environment_id;
  bool download_allowed = true;
  bool read_only = true;
  std::optional<std::string> selected_environment_id;
};

// The settings of `workspace_id` for `account_id`, read with `access`; the ids already trimmed
// (none when blank). The platform reads run side by side; the first failure, in the order
// candidates, workspace, conversation status, is the answer. Run inside with_platform_access.
base::Task<PlatformResult<DirectFileSettings>> direct_workspace_file_settings(
    const PlatformClient& api, PlatformAccess access, std::string workspace_id,
    std::string account_id, std::optional<std::string> conversation_id,
    std::optional<std::string> environment_id);

}  // namespace matrix_core::platform_api

template <>
struct base::json::Codec<matrix_core::platform_api::DirectFileSettings>
    : base::json::Record<matrix_core::platform_api::DirectFileSettings> {
  using R = matrix_core::platform_api::DirectFileSettings;
  static constexpr std::string_view name = "DirectFileSettings";
  static constexpr auto fields = Fields{
      field("accountId", &R::account_id),
      field("candidates", &R::candidates),
      field("conversationEnvironmentId", &R::conversation_environment_id, omit_when_absent),
      field("downloadAllowed", &R::download_allowed),
      field("readOnly", &R::read_only),
      field("selectedEnvironmentId", &R::selected_environment_id),
  };
};
extern template struct base::json::Record<matrix_core::platform_api::DirectFileSettings>;
