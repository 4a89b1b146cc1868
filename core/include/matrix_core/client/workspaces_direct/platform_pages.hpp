// The platform's bots and workspace listings, read in two stages: the answer is read into a page
// whose list elements stay parsed JSON values, and only then is each element read as an assistant
// or a workspace, so that one unreadable element is skipped while the rest of the listing stands.
// Unlike the task answers, both must carry the page under "data".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core::client::workspaces_direct {

struct BotsPagePayload {
  std::vector<base::json::Value> list;
};

struct WorkspacePagePayload {
  std::vector<base::json::Value> list;
  // Present only when the platform sent an integer from 0 to 2^64-1; any other well-formed value
  // is no total, not an error.
  std::optional<std::uint64_t> total;
};

struct BotsEnvelope {
  BotsPagePayload data;
};

struct WorkspacePageEnvelope {
  WorkspacePagePayload data;
};

// The count a listing's "total" gives: an integer from 0 to 2^64-1, otherwise none.
std::optional<std::uint64_t> json_value_list_field(const base::json::Value& value);

// The category of a platform bot: an object without "name" gives the empty name.
struct UpstreamBotCategory {
  std::string name;
};

// An assistant entry of the bots listing. Only "id" and "name" must read; an optional value of
// another type counts as absent.
struct UpstreamBot {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<bool> is_published;
  std::optional<UpstreamBotCategory> category;
  std::optional<std::vector<base::json::Value>> tags;
  std::optional<std::string> icon;
};

// A workspace entry of the workspace listing, read by the same rule.
struct UpstreamWorkspace {
  std::string id;
  std::string name;
  std::optional<std::string> visibility;
  std::optional<std::string> category;
  std::optional<std::string> updated_at;
  std::optional<std::string> last_visited_at;
  std::optional<std::uint64_t> member_count;
  std::optional<std::string> created_by;
};

struct WorkspacePage {
  std::optional<std::uint64_t> total;
  std::vector<UpstreamWorkspace> workspaces;
};

// Reads each element of the page's list as an assistant; an element that does not read is
// skipped with a warning. Kept entries stay in list order.
std::vector<UpstreamBot> into_bots(BotsPagePayload&& payload);
// The same for workspaces; the page's total is carried over unchanged.
WorkspacePage into_page(WorkspacePagePayload&& payload);

}  // namespace matrix_core::client::workspaces_direct

namespace base::json {

template <>
struct Codec<matrix_core::client::workspaces_direct::BotsPagePayload>
    : Record<matrix_core::client::workspaces_direct::BotsPagePayload> {
  using R = matrix_core::client::workspaces_direct::BotsPagePayload;
  static constexpr std::string_view name = "BotsPagePayload";
  static constexpr auto fields = Fields{field("list", &R::list, defaulted)};
};
extern template struct Record<matrix_core::client::workspaces_direct::BotsPagePayload>;

template <>
struct Codec<matrix_core::client::workspaces_direct::WorkspacePagePayload>
    : Record<matrix_core::client::workspaces_direct::WorkspacePagePayload> {
  using R = matrix_core::client::workspaces_direct::WorkspacePagePayload;
  static constexpr std::string_view name = "WorkspacePagePayload";
  static constexpr auto fields = Fields{
      field("list", &R::list, defaulted),
      // Taken in as a JSON value first: only malformed JSON fails the page.
      field("total", &R::total, lenient | defaulted),
  };
};
extern template struct Record<matrix_core::client::workspaces_direct::WorkspacePagePayload>;

template <>
struct Codec<matrix_core::client::workspaces_direct::BotsEnvelope>
    : Record<matrix_core::client::workspaces_direct::BotsEnvelope> {
  using R = matrix_core::client::workspaces_direct::BotsEnvelope;
  static constexpr std::string_view name = "BotsEnvelope";
  static constexpr auto fields = Fields{field("data", &R::data)};
};
extern template struct Record<matrix_core::client::workspaces_direct::BotsEnvelope>;

template <>
struct Codec<matrix_core::client::workspaces_direct::WorkspacePageEnvelope>
    : Record<matrix_core::client::workspaces_direct::WorkspacePageEnvelope> {
  using R = matrix_core::client::workspaces_direct::WorkspacePageEnvelope;
  static constexpr std::string_view name = "WorkspacePageEnvelope";
  static constexpr auto fields = Fields{field("data", &R::data)};
};
extern template struct Record<matrix_core::client::workspaces_direct::WorkspacePageEnvelope>;

template <>
struct Codec<matrix_core::client::workspaces_direct::UpstreamBotCategory>
    : Record<matrix_core::client::workspaces_direct::UpstreamBotCategory> {
  using R = matrix_core::client::workspaces_direct::UpstreamBotCategory;
  static constexpr std::string_view name = "UpstreamBotCategory";
  static constexpr auto fields = Fields{field("name", &R::name, defaulted)};
};
extern template struct Record<matrix_core::client::workspaces_direct::UpstreamBotCategory>;

template <>
struct Codec<matrix_core::client::workspaces_direct::UpstreamBot>
    : Record<matrix_core::client::workspaces_direct::UpstreamBot> {
  using R = matrix_core::client::workspaces_direct::UpstreamBot;
  static constexpr std::string_view name = "UpstreamBot";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("description", &R::description, lenient | defaulted),
      field("isPublished", &R::is_published, lenient | defaulted),
      field("category", &R::category, lenient | defaulted),
      field("tags", &R::tags, lenient | defaulted),
      field("icon", &R::icon, lenient | defaulted),
  };
};
extern template struct Record<matrix_core::client::workspaces_direct::UpstreamBot>;

template <>
struct Codec<matrix_core::client::workspaces_direct::UpstreamWorkspace>
    : Record<matrix_core::client::workspaces_direct::UpstreamWorkspace> {
  using R = matrix_core::client::workspaces_direct::UpstreamWorkspace;
  static constexpr std::string_view name = "UpstreamWorkspace";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("visibility", &R::visibility, lenient | defaulted),
      field("category", &R::category, lenient | defaulted),
      field("updatedAt", &R::updated_at, lenient | defaulted),
      field("lastVisitedAt", &R::last_visited_at, lenient | defaulted),
      field("memberCount", &R::member_count, lenient | defaulted),
      field("createdBy", &R::created_by, lenient | defaulted),
  };
};
extern template struct Record<matrix_core::client::workspaces_direct::UpstreamWorkspace>;

}  // namespace base::json
