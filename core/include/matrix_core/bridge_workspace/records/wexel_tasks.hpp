// The Wexel task platform's answers through the bridge workspace API: a page of task items, a page
// of one task's comments, and where conversations live in Matrix. Read from the answer bodies and
// written back to the front end with the same keys in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

// A person or bot acting on a task; an empty object is an actor with nothing known. Read from the
// bridge's answers (where a key may be null), or made from a task platform actor
// (client/tasks_direct's to_actor_dto); written with each absent key left out, as the task
// results carry it.
struct WexelTaskActorDto {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> avatar_url;
  std::optional<std::string> avatar_color;
};

// The same actor in the form the front end's task results carry: a key without a value is left
// out, so that an actor with nothing known is written {}. Only written.
struct FrontEndWexelTaskActor {
  // Wrapping the actor gives it a distinct C++ type, and Codec is chosen by type, so this is what
  // selects the hand-written output below instead of the actor's own codec.
  WexelTaskActorDto actor;
};

struct WexelTaskListItemDto {
  std::string id;
  std::string task_id;
  std::string type;
  std::string title;
  std::string status;
  std::string phase;
  std::string status_kind;
  // Stored next to status, phase and status_kind without being derived from them; nothing here
  // keeps the four consistent.
  bool is_completed = false;
  std::optional<std::string> priority;
  // An unset actor and an actor whose members are all unset are different values: the first means
  // no actor was given, the second an actor about whom nothing is known. The same holds for the
  // bot and the creator.
  std::optional<WexelTaskActorDto> assigned_user;
  std::optional<WexelTaskActorDto> assigned_bot;
  std::optional<WexelTaskActorDto> creator;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> due_date;
  std::optional<std::string> external_url;
};

struct WexelTaskListPageDto {
  std::vector<WexelTaskListItemDto> list;
  // A count given by the answer, not computed from list, so it need not equal list.size(). With 45
  // matching items and a page size of 20, for instance, the list holds at most 20 while total is
  // 45.
  std::uint64_t total = 0;
  // Unsigned, so subtracting 1 from a page of 0 wraps to a huge number. Whether the first page is
  // 0 or 1 is not fixed here.
  std::uint64_t page = 0;
  std::uint64_t page_size = 0;
};

struct WexelTaskCommentDto {
  std::string id;
  std::string content;
  std::string author_type;
  // Optional while author_type is not, so a comment can state the kind of its author without
  // saying who it is.
  std::optional<WexelTaskActorDto> author;
  std::string created_at;
};

struct WexelTaskCommentsPageDto {
  std::vector<WexelTaskCommentDto> list;
  std::uint64_t total = 0;
  std::uint64_t page = 0;
  std::uint64_t page_size = 0;
};

struct ConversationLocationDto {
  std::string conversation_id;
  std::string room_id;
  // Unset when the location has no thread root; event_id is a plain string and is held either way.
  std::optional<std::string> thread_root_event_id;
  std::string event_id;
  std::string last_active_at;
};

struct ConversationLocationsResponseDto {
  std::vector<ConversationLocationDto> links;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::WexelTaskActorDto>
    : base::json::Record<matrix_core::WexelTaskActorDto> {
  using R = matrix_core::WexelTaskActorDto;
  static constexpr std::string_view name = "WexelTaskActorDto";
  // Each key carries both flags: defaulted covers reading, where a key may be missing, and
  // omit_when_absent covers writing, where an unset member produces no key. Dropping the second
  // would change the output for unset members.
  static constexpr auto fields = Fields{
      field("id", &R::id, defaulted | omit_when_absent),
      field("name", &R::name, defaulted | omit_when_absent),
      field("avatarUrl", &R::avatar_url, defaulted | omit_when_absent),
      field("avatarColor", &R::avatar_color, defaulted | omit_when_absent),
  };
};
extern template struct base::json::Record<matrix_core::WexelTaskActorDto>;

// Written by hand without the Record base, and with no read function or field table, so this type
// can only be turned into JSON. Its keys repeat those in the actor's table above; a member added
// to the actor has to be added in both places or it is silently lost here.
template <>
struct base::json::Codec<matrix_core::FrontEndWexelTaskActor> {
  using T = matrix_core::FrontEndWexelTaskActor;
  // Appends to out and never clears it, so the actor can be written in the middle of a larger
  // document. With id "u1", avatarColor "red" and the rest unset, the result is
  // {"id":"u1","avatarColor":"red"}.
  static void write(std::string& out, const T& v) {
    out.push_back('{');
    // Tracks whether a member has been written yet. Position alone can't decide the comma, because
    // any of the leading members may be skipped, and out may already hold earlier text.
    bool first = true;
    auto put = [&](std::string_view key, const std::optional<std::string>& value) {
      // Tests for presence, not content: an optional holding an empty string is still written, as
      // "". Returning before the comma is added keeps a skipped member from leaving a stray one
      // behind.
      if (!value) return;
      if (!first) out.push_back(',');
      first = false;
      write_string(out, key);
      out.push_back(':');
      write_string(out, *value);
    };
    // The order of these calls is the order of the keys in the output, and it matches the actor's
    // field table.
    put("id", v.actor.id);
    put("name", v.actor.name);
    put("avatarUrl", v.actor.avatar_url);
    put("avatarColor", v.actor.avatar_color);
    out.push_back('}');
  }
};

template <>
struct base::json::Codec<matrix_core::WexelTaskListItemDto>
    : base::json::Record<matrix_core::WexelTaskListItemDto> {
  using R = matrix_core::WexelTaskListItemDto;
  static constexpr std::string_view name = "WexelTaskListItemDto";
  // Only three keys are marked defaulted. Of these isCompleted is the one that is not optional,
  // and its member starts as false, so a task is not taken as completed when the key is missing.
  // None of the keys has omit_when_absent, unlike the keys inside an actor.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("taskId", &R::task_id),
      field("type", &R::type),
      field("title", &R::title),
      field("status", &R::status),
      field("phase", &R::phase),
      field("statusKind", &R::status_kind),
      field("isCompleted", &R::is_completed, defaulted),
      field("priority", &R::priority),
      field("assignedUser", &R::assigned_user),
      field("assignedBot", &R::assigned_bot),
      field("creator", &R::creator),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("dueDate", &R::due_date, defaulted),
      field("externalUrl", &R::external_url, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::WexelTaskListItemDto>;

template <>
struct base::json::Codec<matrix_core::WexelTaskListPageDto>
    : base::json::Record<matrix_core::WexelTaskListPageDto> {
  using R = matrix_core::WexelTaskListPageDto;
  static constexpr std::string_view name = "WexelTaskListPageDto";
  static constexpr auto fields = Fields{
      field("list", &R::list),
      field("total", &R::total),
      field("page", &R::page),
      field("pageSize", &R::page_size),
  };
};
extern template struct base::json::Record<matrix_core::WexelTaskListPageDto>;

template <>
struct base::json::Codec<matrix_core::WexelTaskCommentDto>
    : base::json::Record<matrix_core::WexelTaskCommentDto> {
  using R = matrix_core::WexelTaskCommentDto;
  static constexpr std::string_view name = "WexelTaskCommentDto";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("content", &R::content),
      field("authorType", &R::author_type),
      field("author", &R::author),
      field("createdAt", &R::created_at),
  };
};
extern template struct base::json::Record<matrix_core::WexelTaskCommentDto>;

template <>
struct base::json::Codec<matrix_core::WexelTaskCommentsPageDto>
    : base::json::Record<matrix_core::WexelTaskCommentsPageDto> {
  using R = matrix_core::WexelTaskCommentsPageDto;
  static constexpr std::string_view name = "WexelTaskCommentsPageDto";
  // Same keys as the task page but a separate type, because the element type differs; a change to
  // the paging keys has to be made in both tables.
  static constexpr auto fields = Fields{
      field("list", &R::list),
      field("total", &R::total),
      field("page", &R::page),
      field("pageSize", &R::page_size),
  };
};
extern template struct base::json::Record<matrix_core::WexelTaskCommentsPageDto>;

template <>
struct base::json::Codec<matrix_core::ConversationLocationDto>
    : base::json::Record<matrix_core::ConversationLocationDto> {
  using R = matrix_core::ConversationLocationDto;
  static constexpr std::string_view name = "ConversationLocationDto";
  static constexpr auto fields = Fields{
      field("conversationId", &R::conversation_id),
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("eventId", &R::event_id),
      field("lastActiveAt", &R::last_active_at),
  };
};
extern template struct base::json::Record<matrix_core::ConversationLocationDto>;

template <>
struct base::json::Codec<matrix_core::ConversationLocationsResponseDto>
    : base::json::Record<matrix_core::ConversationLocationsResponseDto> {
  using R = matrix_core::ConversationLocationsResponseDto;
  static constexpr std::string_view name = "ConversationLocationsResponseDto";
  // The list is wrapped in an object under "links", so a bare array is not the form this record
  // describes.
  static constexpr auto fields = Fields{field("links", &R::links)};
};
extern template struct base::json::Record<matrix_core::ConversationLocationsResponseDto>;
