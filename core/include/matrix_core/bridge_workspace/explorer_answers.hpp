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
#include "matrix_core/bridge_workspace/summaries.hpp"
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
  BridgeExplorerEntryKind kind = BridgeExplorerEntryKind::File;
  std::optional<std::uint64_t> size;
  std::optional<std::string> mimetype;
  std::optional<std::string> created_at;
  std::optional<std::string> modified_at;
};

struct BridgeExplorerListing {
  std::optional<std::string> workspace_path;
  std::vector<BridgeExplorerEntry> entries;
};

// The four symbolic-link keys are written only for a link, each only when known.
struct BridgeExplorerMetadata {
  std::optional<std::string> name;
  std::string path;
  BridgeExplorerEntryKind kind = BridgeExplorerEntryKind::File;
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
  BridgeExplorerEntryKind kind = BridgeExplorerEntryKind::File;
  GitFileStatus status = GitFileStatus::Modified;
};

struct BridgeExplorerGitStatus {
  std::vector<BridgeExplorerGitStatusEntry> entries;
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
CoreResult<BridgeExplorerGitStatus> parse_bridge_workspace_git_status(std::string_view body);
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
extern template struct base::json::Record<matrix_core::bridge_workspace::BridgeExplorerWriteContent>;

namespace base::json {

template <>
struct Codec<matrix_core::bridge_workspace::BridgeExplorerEntry>
    : Record<matrix_core::bridge_workspace::BridgeExplorerEntry> {
  using R = matrix_core::bridge_workspace::BridgeExplorerEntry;
  static constexpr std::string_view name = "BridgeExplorerEntryDto";
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("path", &R::path),
      field("kind", &R::kind),
      field("size", &R::size),
      field("mimetype", &R::mimetype),
      field("createdAt", &R::created_at),
      field("modifiedAt", &R::modified_at),
  };
};
extern template struct Record<matrix_core::bridge_workspace::BridgeExplorerEntry>;

template <>
struct Codec<matrix_core::bridge_workspace::BridgeExplorerListing>
    : Record<matrix_core::bridge_workspace::BridgeExplorerListing> {
  using R = matrix_core::bridge_workspace::BridgeExplorerListing;
  static constexpr std::string_view name = "BridgeExplorerListingDto";
  static constexpr auto fields = Fields{
      field("workspacePath", &R::workspace_path),
      field("entries", &R::entries),
  };
};
extern template struct Record<matrix_core::bridge_workspace::BridgeExplorerListing>;

template <>
struct Codec<matrix_core::bridge_workspace::BridgeExplorerMetadata>
    : Record<matrix_core::bridge_workspace::BridgeExplorerMetadata> {
  using R = matrix_core::bridge_workspace::BridgeExplorerMetadata;
  static constexpr std::string_view name = "BridgeExplorerMetadataDto";
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("path", &R::path),
      field("kind", &R::kind),
      field("size", &R::size),
      field("mimetype", &R::mimetype),
      field("createdAt", &R::created_at),
      field("modifiedAt", &R::modified_at),
      field("classification", &R::classification),
      field("canReadContent", &R::can_read_content),
      field("contentReadError", &R::content_read_error),
      field("revision", &R::revision),
      field("canWriteContent", &R::can_write_content),
      field("symlinkTarget", &R::symlink_target, omit_when_absent),
      field("symlinkTargetType", &R::symlink_target_type, omit_when_absent),
      field("symlinkTargetPath", &R::symlink_target_path, omit_when_absent),
      field("isBrokenSymlink", &R::is_broken_symlink, omit_when_absent),
  };
};
extern template struct Record<matrix_core::bridge_workspace::BridgeExplorerMetadata>;

template <>
struct Codec<matrix_core::bridge_workspace::GitFileStatus>
    : UnitEnum<matrix_core::bridge_workspace::GitFileStatus> {
  using E = matrix_core::bridge_workspace::GitFileStatus;
  static constexpr std::string_view name = "BridgeExplorerGitStatus";
  static constexpr std::array texts = {text(E::Added, "added"), text(E::Modified, "modified"),
                                       text(E::Deleted, "deleted")};
};
extern template struct UnitEnum<matrix_core::bridge_workspace::GitFileStatus>;

template <>
struct Codec<matrix_core::bridge_workspace::BridgeExplorerGitStatusEntry>
    : Record<matrix_core::bridge_workspace::BridgeExplorerGitStatusEntry> {
  using R = matrix_core::bridge_workspace::BridgeExplorerGitStatusEntry;
  static constexpr std::string_view name = "BridgeExplorerGitStatusEntryDto";
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("kind", &R::kind),
      field("status", &R::status),
  };
};
extern template struct Record<matrix_core::bridge_workspace::BridgeExplorerGitStatusEntry>;

template <>
struct Codec<matrix_core::bridge_workspace::BridgeExplorerGitStatus>
    : Record<matrix_core::bridge_workspace::BridgeExplorerGitStatus> {
  using R = matrix_core::bridge_workspace::BridgeExplorerGitStatus;
  static constexpr std::string_view name = "BridgeExplorerGitStatusDto";
  static constexpr auto fields = Fields{field("entries", &R::entries)};
};
extern template struct Record<matrix_core::bridge_workspace::BridgeExplorerGitStatus>;

}  // namespace base::json
