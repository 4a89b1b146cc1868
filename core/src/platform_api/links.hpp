// Links and status kinds shared by the task mappers of the platform client.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/bridge_workspace/records/wexel_tasks.hpp"
#include "matrix_core/client/platform_facade/platform_envelope.hpp"
#include "matrix_core/client/tasks_direct/upstream_task.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core::platform_api {

// "review", "completed", "in_progress", else "backlog".
std::string status_kind(std::string_view phase);
// The base with its path replaced by `path` (segments already encoded), its query by the pairs
// (none: no query) and no fragment.
std::string with_path(const base::url::Url& base, const std::string& path, const QueryPairs& query);
// The path of a page of the platform's web site: each segment escaped as a URL path segment is
// (so "/" or a space inside an id stays inside its segment). "." and "..", which no such escaping
// keeps from being a step, are escaped as an API path's segments are.
std::string page_path(const base::url::Url& base, std::initializer_list<std::string_view> segments);
// The actor with its picture ("avatarUrl", else "icon") trimmed and resolved against the root of
// the base, kept only as an http or https URL.
WexelTaskActorDto actor_with_avatar(const client::tasks_direct::UpstreamActor& actor,
                                    const base::url::Url& api_base);
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

inline std::string workspace_path(std::string_view workspace_id) {
  return "api/v1/workspaces/" + path_segment(workspace_id);
}

// The payload of an enveloped answer.
template <class T>
base::Task<PlatformResult<T>> unwrap(
    base::Task<PlatformResult<client::platform_facade::PlatformEnvelope<T>>> getting) {
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  co_return client::platform_facade::into_inner(std::move(*got));
}

}  // namespace matrix_core::platform_api
