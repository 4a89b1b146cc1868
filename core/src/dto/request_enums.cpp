/*
 * Maps a workspace filter to a single query parameter, and a key to the meeting creation field it
 * selects.
 */
#include "matrix_core/dto/request_enums.hpp"

namespace matrix_core {

std::pair<std::string_view, std::string_view> permission_filter_query_pair(
    WorkspacePermissionFilter filter) {
  switch (filter) {
    // CanEdit and Editor share the value editor but differ in the key: minRole=editor here against
    // role=editor below.
    case WorkspacePermissionFilter::CanEdit:
      return {"minRole", "editor"};
    case WorkspacePermissionFilter::CreatedByMe:
      return {"createdByMe", "true"};
    case WorkspacePermissionFilter::Admin:
      return {"role", "admin"};
    case WorkspacePermissionFilter::Editor:
      return {"role", "editor"};
    case WorkspacePermissionFilter::Viewer:
      return {"role", "viewer"};
    case WorkspacePermissionFilter::All:
      return {"membershipType", "all"};
  }
  // Reached when filter holds a number that is no enumerator, which C++ permits; it is treated
  // like All. With no default label, compilers can warn of an unhandled enumerator.
  return {"membershipType", "all"};
}

OpenMeetingCreateField open_meeting_create_field_from_key(std::string_view key) {
  // The match is exact and case-sensitive: roomId gives RoomId, while roomid, an empty key and
  // unlisted keys give Ignore, not an error.
  if (key == "source") return OpenMeetingCreateField::Source;
  if (key == "roomId") return OpenMeetingCreateField::RoomId;
  if (key == "inviteeUserIds") return OpenMeetingCreateField::InviteeUserIds;
  if (key == "invitees") return OpenMeetingCreateField::Invitees;
  if (key == "workspaceId") return OpenMeetingCreateField::WorkspaceId;
  return OpenMeetingCreateField::Ignore;
}

OpenMeetingCreateField open_meeting_create_field_from_key(std::span<const std::byte> key) {
  // The language lets char pointers read byte storage, so the cast is valid; the size is passed
  // along because the span need not end in a zero byte.
  return open_meeting_create_field_from_key(
      std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

}  // namespace matrix_core

// The codecs declared in request_enums.hpp, generated once, here.
template struct base::json::UnitEnum<matrix_core::WorkspacePermissionFilter>;
template struct base::json::UnitEnum<matrix_core::ExpectedMembership>;
template struct base::json::UnitEnum<matrix_core::MediaViewerType>;
