// The bridge explorer's settings of a workspace read from its platform ("wexel" or "tovra"):
// the execution environments it can run in, whether its files may be downloaded, and the
// environment a conversation of it runs in. The readers of the platform's answers never fail:
// odd answers give downloads allowed, no candidates or no environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
// `executionEnvironment.executionEnvironmentId` of the status (its `data` when that is an object).
std::optional<std::string> conversation_environment_id(const base::json::Value& status);

}  // namespace matrix_core::client::workspace_files_direct

namespace matrix_core::platform_api {

// {"accountId", "selectedEnvironmentId", "candidates", "downloadEnabled", "readOnly": true} and,
// with a conversation id, "conversationEnvironmentId"; the ids already trimmed (none when blank).
base::Task<CoreResult<std::string>> direct_file_settings(const PlatformClient& api,
                                                          std::string platform,
                                                          std::string workspace_id,
                                                          std::optional<std::string> conversation_id,
                                                          std::optional<std::string> environment_id);

}  // namespace matrix_core::platform_api
