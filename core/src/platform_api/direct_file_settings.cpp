#include "matrix_core/platform_api/direct_file_settings.hpp"

#include "matrix_core/platform_api/direct_file_request.hpp"

#include "base/runtime/spawn.hpp"
#include "platform_api/concurrent_reads.hpp"
#include "base/text/text.hpp"
#include "matrix_core/platform_api/platform_urls.hpp"

namespace matrix_core::client::workspace_files_direct {
namespace {

using base::json::Value;

std::optional<std::string> text_member(const Value& object, std::string_view key) {
  const Value* v = object.is_object() ? object.find(key) : nullptr;
  if (!v || !v->as_string()) return std::nullopt;
  std::string_view trimmed = base::text::trim(*v->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool is_bool(const Value* value, bool expected) {
  return value && value->as_bool() && *value->as_bool() == expected;
}

std::optional<Value> normalize_environment_candidate(const Value& element) {
  auto id = text_member(element, "id");
  if (!element.is_object() || !id) return std::nullopt;
  auto host = text_member(element, "hostName");
  std::string name = text_member(element, "name").value_or(host.value_or("Execution environment"));
  const Value* online = element.find("online");
  const Value* enabled = element.find("enabled");
  const Value* validation = element.find("validationStatus");
  bool is_online = is_bool(online, true) && !is_bool(enabled, false) &&
                   !(validation && validation->as_string() &&
                     *validation->as_string() == "INVALID");
  Value out = Value::object({{"id", *id}, {"name", name}, {"online", is_online}});
  if (host) out.set("hostName", *host);
  if (auto summary = text_member(element, "localPathSummary")) out.set("localPathSummary", *summary);
  return out;
}

}  // namespace

bool workspace_download_allowed(const Value& record) {
  if (!record.is_object()) return true;
  const Value* deciding = record.find("downloadEnabled");
  if (!deciding) {
    const Value* data = record.find("data");
    if (!data || !data->is_object()) return true;
    deciding = data->find("downloadEnabled");
    if (!deciding) {
      const Value* workspace = data->find("workspace");
      if (!workspace || !workspace->is_object()) return true;
      deciding = workspace->find("downloadEnabled");
    }
  }
  if (!deciding) return true;
  return deciding->as_bool() ? *deciding->as_bool() : true;
}

std::vector<Value> normalize_environment_candidates(const Value& answer) {
  const Value* list = nullptr;
  if (answer.is_object()) {
    const Value* data = answer.find("data");
    if (data && data->is_object()) list = data->find("list");
    if (!list) list = answer.find("list");
  }
  std::vector<Value> out;
  if (!list || !list->as_array()) return out;
  for (const auto& element : *list->as_array()) {
    if (auto candidate = normalize_environment_candidate(element)) out.push_back(std::move(*candidate));
  }
  return out;
}

std::optional<std::string> conversation_environment_id(const Value& status) {
  auto root = conversation_execution_root(status);
  if (!root) return std::nullopt;
  return std::move(root->execution_environment_id);
}

}  // namespace matrix_core::client::workspace_files_direct

namespace matrix_core::platform_api {

namespace wfd = client::workspace_files_direct;

base::Task<PlatformResult<DirectFileSettings>> direct_workspace_file_settings(
    const PlatformClient& api, PlatformAccess access, std::string workspace_id,
    std::string account_id, std::optional<std::string> conversation_id,
    std::optional<std::string> environment_id) {
  using base::json::Value;
  const std::string base = "api/v1/workspaces/" + path_segment(workspace_id);
  // The three reads run side by side; each is awaited, none cancelled by another's failure.
  auto executor = co_await asio::this_coro::executor;
  auto listing = base::spawn(
      executor, api.platform_get_json<Value>(access, base + "/execution-bindings/candidates",
                                             {{"page", "1"}, {"pageSize", "100"}}));
  auto reading = base::spawn(executor, api.platform_get_json<Value>(access, base, {}));
  std::vector<base::AbortHandle> handles{listing.abort_handle(), reading.abort_handle()};
  std::optional<base::JoinHandle<PlatformResult<Value>>> asking;
  if (conversation_id) {
    asking = base::spawn(
        executor, api.platform_get_json<Value>(
                      access,
                      base + "/chat/conversations/" + path_segment(*conversation_id) + "/status",
                      {}));
    handles.push_back(asking->abort_handle());
  }
  AbortOnExit guard(std::move(handles));
  auto candidates = joined(co_await listing.join());
  auto record = joined(co_await reading.join());
  std::optional<PlatformResult<Value>> status;
  if (asking) status = joined(co_await asking->join());
  if (!candidates) co_return std::unexpected(std::move(candidates.error()));
  if (!record) co_return std::unexpected(std::move(record.error()));
  if (status && !*status) co_return std::unexpected(std::move(status->error()));
  DirectFileSettings settings;
  settings.account_id = std::move(account_id);
  settings.candidates = wfd::normalize_environment_candidates(*candidates);
  settings.download_allowed = wfd::workspace_download_allowed(*record);
  settings.selected_environment_id = std::move(environment_id);
  if (status) settings.conversation_environment_id = wfd::conversation_environment_id(**status);
  co_return settings;
}

}  // namespace matrix_core::platform_api

template struct base::json::Record<matrix_core::platform_api::DirectFileSettings>;
