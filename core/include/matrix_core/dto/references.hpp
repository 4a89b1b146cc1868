// What a message points at outside the chat: workspace files, tasks, meetings and the message it
// replies to or forks from (also read from composed messages), the task changes an agent reports,
// and the prompts to bind a workspace or invite its assistant.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

// The JSON form comes from the text paired with each enumerator in the codec below, so Completed
// is written as "completed" and reordering the enumerators here leaves the format alone.
enum class TimelineTaskAction { Create, Update, Completed };

// Only the action is a closed set. The status is a free string, so one that this code has no name
// for can still be carried.
struct TimelineTaskChange {
  TimelineTaskAction action = TimelineTaskAction::Create;
  std::string slug;
  std::string title;
  std::string status;
};

// The list is wrapped in an object under "tasks". Its field has no omit mark, so an empty list is
// still written, as {"tasks":[]}.
struct TimelineTasks {
  std::vector<TimelineTaskChange> tasks;
};

// Unlike in TimelineTaskChange, the status may be absent here, and so may the source type. Neither
// field is marked omit_when_absent, so an absent one is written as null.
struct TaskReferenceDto {
  std::string slug;
  std::string title;
  std::optional<std::string> status;
  std::optional<std::string> source_type;
};

enum class FileReferenceKind { File, Directory };

struct FileReferenceDto {
  std::string path;
  std::optional<std::string> workspace_id;
  std::optional<std::string> workspace_name;
  std::optional<std::string> execution_environment_id;
  std::optional<std::string> conversation_id;
  // The initialiser serves code that builds the struct. It does not make the "kind" key optional
  // in JSON; that takes the defaulted mark, which the codec does not give this field.
  FileReferenceKind kind = FileReferenceKind::File;
};

// The event a new message replies to ("replyTo") or forks from ("forkFrom").
struct MessageReplyToDto {
  // The struct does not say which relation is meant; that comes from the key that holds it, so the
  // two uses must be kept apart by the caller.
  std::string event_id;
};

// Closed set for the two prompts below. TaskReferenceDto holds its source type as a free string
// instead, so it can carry a source outside this set.
enum class WorkspaceSourceType { Wexel, Tovra, Tamsi, Coding };

struct TimelineWorkspaceBindingPrompt {
  WorkspaceSourceType source_type = WorkspaceSourceType::Wexel;
};

// The workspace id has no absent state and starts as an empty string, so whoever builds the prompt
// must fill it in. An absent requester is written as null.
struct TimelineWorkspaceAssistantInvitePrompt {
  WorkspaceSourceType source_type = WorkspaceSourceType::Wexel;
  std::string workspace_id;
  std::optional<std::string> requester_user_id;
};

}  // namespace matrix_core

namespace base::json {

// The specialisation has to be visible before any code that would instantiate the codec for this
// type, so it belongs in the same header as the type.
template <>
struct Codec<matrix_core::TimelineTaskAction> : UnitEnum<matrix_core::TimelineTaskAction> {
  using E = matrix_core::TimelineTaskAction;
  static constexpr std::string_view name = "TimelineTaskAction";
  // Each entry names its enumerator, so the order here is free. The array takes its length from
  // the list, so a new enumerator needs its own entry added by hand.
  static constexpr std::array texts = {text(E::Create, "create"), text(E::Update, "update"),
                                       text(E::Completed, "completed")};
};
// The instantiation is made elsewhere: one source file must hold the matching explicit
// instantiation definition, or uses of its members can fail to link. The same goes for the other
// extern template lines.
extern template struct UnitEnum<matrix_core::TimelineTaskAction>;

template <>
struct Codec<matrix_core::TimelineTaskChange> : Record<matrix_core::TimelineTaskChange> {
  using R = matrix_core::TimelineTaskChange;
  static constexpr std::string_view name = "TimelineTaskChange";
  // Ties each JSON key to a member pointer. The compiler catches a renamed member, but a changed
  // key compiles and silently alters the format.
  static constexpr auto fields = Fields{
      field("action", &R::action),
      field("slug", &R::slug),
      field("title", &R::title),
      field("status", &R::status),
  };
};
extern template struct Record<matrix_core::TimelineTaskChange>;

template <>
struct Codec<matrix_core::TimelineTasks> : Record<matrix_core::TimelineTasks> {
  static constexpr std::string_view name = "TimelineTasks";
  static constexpr auto fields = Fields{field("tasks", &matrix_core::TimelineTasks::tasks)};
};
extern template struct Record<matrix_core::TimelineTasks>;

template <>
struct Codec<matrix_core::TaskReferenceDto> : Record<matrix_core::TaskReferenceDto> {
  using R = matrix_core::TaskReferenceDto;
  static constexpr std::string_view name = "TaskReferenceDto";
  static constexpr auto fields = Fields{
      field("slug", &R::slug),
      field("title", &R::title),
      field("status", &R::status),
      field("sourceType", &R::source_type),
  };
};
extern template struct Record<matrix_core::TaskReferenceDto>;

template <>
struct Codec<matrix_core::FileReferenceKind> : UnitEnum<matrix_core::FileReferenceKind> {
  using E = matrix_core::FileReferenceKind;
  static constexpr std::string_view name = "FileReferenceKind";
  static constexpr std::array texts = {text(E::File, "file"), text(E::Directory, "directory")};
};
extern template struct UnitEnum<matrix_core::FileReferenceKind>;

template <>
struct Codec<matrix_core::FileReferenceDto> : Record<matrix_core::FileReferenceDto> {
  using R = matrix_core::FileReferenceDto;
  static constexpr std::string_view name = "FileReferenceDto";
  // Only "conversationId" is marked defaulted, so an object without that key still reads and
  // leaves the optional empty. It has no omit mark, so on writing an empty one appears as null.
  static constexpr auto fields = Fields{
      field("path", &R::path),
      field("workspaceId", &R::workspace_id),
      field("workspaceName", &R::workspace_name),
      field("executionEnvironmentId", &R::execution_environment_id),
      field("conversationId", &R::conversation_id, defaulted),
      field("kind", &R::kind),
  };
};
extern template struct Record<matrix_core::FileReferenceDto>;

template <>
struct Codec<matrix_core::MessageReplyToDto> : Record<matrix_core::MessageReplyToDto> {
  static constexpr std::string_view name = "MessageReplyToDto";
  static constexpr auto fields =
      Fields{field("eventId", &matrix_core::MessageReplyToDto::event_id)};
};
extern template struct Record<matrix_core::MessageReplyToDto>;

template <>
struct Codec<matrix_core::WorkspaceSourceType> : UnitEnum<matrix_core::WorkspaceSourceType> {
  using E = matrix_core::WorkspaceSourceType;
  static constexpr std::string_view name = "WorkspaceSourceType";
  static constexpr std::array texts = {text(E::Wexel, "wexel"), text(E::Tovra, "tovra"),
                                       text(E::Tamsi, "tamsi"), text(E::Coding, "coding")};
};
extern template struct UnitEnum<matrix_core::WorkspaceSourceType>;

template <>
struct Codec<matrix_core::TimelineWorkspaceBindingPrompt>
    : Record<matrix_core::TimelineWorkspaceBindingPrompt> {
  static constexpr std::string_view name = "TimelineWorkspaceBindingPrompt";
  static constexpr auto fields =
      Fields{field("sourceType", &matrix_core::TimelineWorkspaceBindingPrompt::source_type)};
};
extern template struct Record<matrix_core::TimelineWorkspaceBindingPrompt>;

template <>
struct Codec<matrix_core::TimelineWorkspaceAssistantInvitePrompt>
    : Record<matrix_core::TimelineWorkspaceAssistantInvitePrompt> {
  using R = matrix_core::TimelineWorkspaceAssistantInvitePrompt;
  static constexpr std::string_view name = "TimelineWorkspaceAssistantInvitePrompt";
  static constexpr auto fields = Fields{
      field("sourceType", &R::source_type),
      field("workspaceId", &R::workspace_id),
      field("requesterUserId", &R::requester_user_id),
  };
};
extern template struct Record<matrix_core::TimelineWorkspaceAssistantInvitePrompt>;

}  // namespace base::json
