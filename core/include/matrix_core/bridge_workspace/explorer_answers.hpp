#pragma once
// The bridge service's answers to the file explorer's requests, read into the explorer's records.
// Entries are repaired where the service leaves fields out (a path joined from the listed
// directory and the name, a name taken from the path, fallback keys for the media type and the
// times), and an entry whose path could leave the workspace root is dropped: one hostile entry
// costs that entry, not the listing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix_core/bridge_workspace/records/explorer.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::bridge_workspace {

// Answer size limits: the sender stops reading past them.
inline constexpr std::uint64_t kListingAnswerLimit = 32ull << 20;
inline constexpr std::uint64_t kMetadataAnswerLimit = 1ull << 20;
inline constexpr std::uint64_t kContentAnswerLimit = 32ull << 20;
// More entries than this in one answer fail the listing.
inline constexpr std::size_t kMaxListingEntries = 100'000;

struct BridgeExplorerEntry {
  std::string name;
  std::string path;
  bool is_directory = false;
  std::optional<std::uint64_t> size;
  std::optional<std::string> mimetype;
  std::optional<std::string> created_at;
  std::optional<std::string> modified_at;
};

struct BridgeExplorerListing {
  std::optional<std::string> workspace_path;
  std::vector<BridgeExplorerEntry> entries;
};

struct BridgeExplorerMetadata {
  std::optional<std::string> name;
  std::string path;
  bool is_directory = false;
  std::optional<std::uint64_t> size;
  std::optional<std::string> mimetype;
  std::optional<std::string> created_at;
  std::optional<std::string> modified_at;
  std::optional<BridgeExplorerClassification> classification;
  std::optional<bool> can_read_content;
  std::optional<std::string> content_read_error;
  std::optional<std::string> revision;
  std::optional<bool> can_write_content;
  std::optional<std::string> symlink_target;
  std::optional<std::string> symlink_target_type;
  std::optional<std::string> symlink_target_path;
  std::optional<bool> is_broken_symlink;
};

enum class GitFileStatus { Added, Modified, Deleted };

struct BridgeExplorerGitStatusEntry {
  std::string name;
  bool is_directory = false;
  GitFileStatus status = GitFileStatus::Modified;
};

// The file as it stands after a write.
struct BridgeExplorerWriteContent {
  std::string revision;
  std::uint64_t size = 0;
  std::string modified_at;
};

// A listing or a search result; `directory` is the listed directory (empty for a search).
// Faults: Matrix "bridge workspace list: {}".
CoreResult<BridgeExplorerListing> parse_bridge_workspace_entries(std::string_view body,
                                                                 std::string_view directory);
// One entry's metadata; `requested_path` stands in when the answer names no path. Inside the
// workspace (`external` false) a path or a symbolic link target that leaves its root fails the
// answer; a file outside the tree that the bridge serves has no such root.
// Faults: Matrix "bridge workspace metadata: {}".
CoreResult<BridgeExplorerMetadata> parse_bridge_workspace_metadata(std::string_view body,
                                                                   std::string_view requested_path,
                                                                   bool external = false);
// Entries without a usable name, with an unknown status or with a name that leaves the root are
// left out. Faults: Matrix "bridge workspace git status: {}".
CoreResult<std::vector<BridgeExplorerGitStatusEntry>> parse_bridge_workspace_git_status(
    std::string_view body);
// All three members are required. Faults: Matrix "bridge workspace write content: {}".
CoreResult<BridgeExplorerWriteContent> parse_bridge_workspace_write_content(std::string_view body);
// The body, which must be UTF-8. Faults: Matrix "bridge workspace content is not utf-8: {}".
CoreResult<std::string> parse_bridge_workspace_text(std::string_view body);

}  // namespace matrix_core::bridge_workspace

template <>
struct base::json::Codec<matrix_core::bridge_workspace::BridgeExplorerWriteContent>
    : base::json::Record<matrix_core::bridge_workspace::BridgeExplorerWriteContent> {
  using R = matrix_core::bridge_workspace::BridgeExplorerWriteContent;
  static constexpr std::string_view name = "BridgeExplorerWriteContentDto";
  static constexpr auto fields = Fields{
      field("revision", &R::revision),
      field("size", &R::size),
      field("modifiedAt", &R::modified_at),
  };
};
extern template struct base::json::Record<
    matrix_core::bridge_workspace::BridgeExplorerWriteContent>;
