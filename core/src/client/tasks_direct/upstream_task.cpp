#include "matrix_core/client/tasks_direct/upstream_task.hpp"

#include "matrix_core/dto/json_fields.hpp"

namespace matrix_core::client::tasks_direct {

WexelTaskActorDto to_actor_dto(const UpstreamActor& actor) {
  return WexelTaskActorDto{
      .id = actor.id,
      .name = actor.name,
      .avatar_url = actor.avatar_url ? actor.avatar_url : actor.icon,
      .avatar_color = actor.avatar_color,
  };
}

WexelTaskWorkspaceDto to_workspace_dto(const UpstreamWorkspace& workspace) {
  return WexelTaskWorkspaceDto{.id = workspace.id, .name = workspace.name, .slug = workspace.slug};
}

void write_actor_field(std::string& out, bool& first, std::string_view key,
                       const std::optional<WexelTaskActorDto>& actor) {
  std::optional<FrontEndWexelTaskActor> form;
  if (actor) form = FrontEndWexelTaskActor{*actor};
  write_field(out, first, key, form);
}

void write_workspace_field(std::string& out, bool& first,
                           const std::optional<WexelTaskWorkspaceDto>& workspace) {
  write_field(out, first, "workspace", workspace);
}

bool is_task_item_uuid(std::string_view reference) {
  if (reference.size() != 36) return false;
  for (std::size_t k = 0; k < reference.size(); ++k) {
    char c = reference[k];
    if (k == 8 || k == 13 || k == 18 || k == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace matrix_core::client::tasks_direct

// The codecs declared in upstream_task.hpp, generated once, here.
template struct base::json::Record<matrix_core::client::tasks_direct::UpstreamActor>;
template struct base::json::Record<matrix_core::client::tasks_direct::UpstreamWorkspace>;
template struct base::json::Record<matrix_core::client::tasks_direct::UpstreamTaskDetail>;
template struct base::json::Record<matrix_core::client::tasks_direct::UpstreamTaskListItem>;
template struct base::json::Record<matrix_core::client::tasks_direct::UpstreamTaskSummary>;
template struct base::json::Record<matrix_core::client::tasks_direct::UpstreamTaskComment>;
template struct base::json::Record<matrix_core::client::tasks_direct::WexelTaskWorkspaceDto>;
