/*
 * Turns decoded response pages into lists of bots and workspaces. A payload arrives with its
 * entries still as raw JSON values, and into_bots and into_page pass them to one shared reader.
 * That reader decodes entry by entry, so a malformed one is lost alone and not with its page.
 */
#include "matrix_core/client/workspaces_direct/platform_pages.hpp"

#include "base/log/log.hpp"

namespace matrix_core::client::workspaces_direct {
namespace {

constexpr std::string_view kTarget = "matrix_core::client::workspaces_direct";

// Keeps the received order. The result may be shorter than the input, even empty, and the caller
// gets no error for it.
template <class Entry>
std::vector<Entry> read_entries(std::vector<base::json::Value>&& list, std::string_view warning) {
  std::vector<Entry> kept;
  kept.reserve(list.size());
  for (std::size_t index = 0; index < list.size(); ++index) {
    auto entry = base::json::from_value<Entry>(list[index]);
    if (!entry) {
      // The index is the position in the received list, skipped entries included.
      base::log::warn(kTarget, warning, {{"index", index}, {"message", entry.error().message}});
      continue;
    }
    kept.push_back(std::move(*entry));
  }
  return kept;
}

}  // namespace

// Anything that is not an unsigned integer gives nullopt, not an error.
std::optional<std::uint64_t> json_value_list_field(const base::json::Value& value) {
  if (const std::uint64_t* count = value.as_u64()) return *count;
  return std::nullopt;
}

std::vector<UpstreamBot> into_bots(BotsPagePayload&& payload) {
  return read_entries<UpstreamBot>(std::move(payload.list),
                                   "skipping invalid assistant entry in direct response");
}

// The total is passed on as received: a total of 5 with one unreadable entry comes with 4
// workspaces.
WorkspacePage into_page(WorkspacePagePayload&& payload) {
  return WorkspacePage{
      .total = payload.total,
      .workspaces = read_entries<UpstreamWorkspace>(
          std::move(payload.list), "skipping invalid workspace entry in direct response"),
  };
}

}  // namespace matrix_core::client::workspaces_direct

// The codecs declared in platform_pages.hpp, generated once, here.
template struct base::json::Record<matrix_core::client::workspaces_direct::BotsPagePayload>;
template struct base::json::Record<matrix_core::client::workspaces_direct::WorkspacePagePayload>;
template struct base::json::Record<matrix_core::client::workspaces_direct::BotsEnvelope>;
template struct base::json::Record<matrix_core::client::workspaces_direct::WorkspacePageEnvelope>;
template struct base::json::Record<matrix_core::client::workspaces_direct::UpstreamBotCategory>;
template struct base::json::Record<matrix_core::client::workspaces_direct::UpstreamBot>;
template struct base::json::Record<matrix_core::client::workspaces_direct::UpstreamWorkspace>;
