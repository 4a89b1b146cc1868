// Small pieces of command arguments: the workspace permission filter, the expected membership of
// a member to remove, the media viewer type, and the key matcher of the meeting window's create
// request. The effort level argument is `AgentEffortLevel` (agent_settings_fields.hpp).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "base/json/codec.hpp"
#include "matrix_core/dto/agent_settings_fields.hpp"

namespace matrix_core {

enum class WorkspacePermissionFilter { CanEdit, CreatedByMe, Admin, Editor, Viewer, All };

// The query pair the workspace list request sends for a filter.
std::pair<std::string_view, std::string_view> permission_filter_query_pair(
    WorkspacePermissionFilter filter);

enum class ExpectedMembership { Join, Invite };

enum class MediaViewerType { Image, Video, Text, Docx, Xlsx, Pdf };

// The fields of the create form of the meeting window request; any other key is skipped.
enum class OpenMeetingCreateField { Source, RoomId, InviteeUserIds, Invitees, WorkspaceId, Ignore };

OpenMeetingCreateField open_meeting_create_field_from_key(std::string_view key);
OpenMeetingCreateField open_meeting_create_field_from_key(std::span<const std::byte> key);

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::WorkspacePermissionFilter>
    : UnitEnum<matrix_core::WorkspacePermissionFilter> {
  using E = matrix_core::WorkspacePermissionFilter;
  static constexpr std::string_view name = "WorkspacePermissionFilter";
  static constexpr std::array texts = {
      text(E::CanEdit, "can_edit"), text(E::CreatedByMe, "created_by_me"),
      text(E::Admin, "admin"),      text(E::Editor, "editor"),
      text(E::Viewer, "viewer"),    text(E::All, "all")};
};
extern template struct UnitEnum<matrix_core::WorkspacePermissionFilter>;

template <>
struct Codec<matrix_core::ExpectedMembership> : UnitEnum<matrix_core::ExpectedMembership> {
  using E = matrix_core::ExpectedMembership;
  static constexpr std::string_view name = "ExpectedMembership";
  static constexpr std::array texts = {text(E::Join, "join"), text(E::Invite, "invite")};
};
extern template struct UnitEnum<matrix_core::ExpectedMembership>;

template <>
struct Codec<matrix_core::MediaViewerType> : UnitEnum<matrix_core::MediaViewerType> {
  using E = matrix_core::MediaViewerType;
  static constexpr std::string_view name = "MediaViewerType";
  static constexpr std::array texts = {text(E::Image, "image"), text(E::Video, "video"),
                                       text(E::Text, "text"),   text(E::Docx, "docx"),
                                       text(E::Xlsx, "xlsx"),   text(E::Pdf, "pdf")};
};
extern template struct UnitEnum<matrix_core::MediaViewerType>;

}  // namespace base::json
