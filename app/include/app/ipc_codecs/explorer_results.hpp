#pragma once
// Results of the workspace explorer commands: a folder listing and one file's metadata.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/bridge_workspace/records/explorer.hpp"

namespace app::ipc {

enum class BridgeExplorerEntryKind { File, Directory };

struct BridgeExplorerEntryDto {
  std::string name;
  std::string path;
  BridgeExplorerEntryKind kind = BridgeExplorerEntryKind::File;
  std::optional<std::uint64_t> size;
  std::optional<std::string> mimetype;
  std::optional<std::string> created_at;
  std::optional<std::string> modified_at;
};

struct BridgeExplorerListingDto {
  std::optional<std::string> workspace_path;
  std::vector<BridgeExplorerEntryDto> entries;
};

// The four symbolic-link keys are written only for a link, each only when known.
struct BridgeExplorerMetadataDto {
  std::optional<std::string> name;
  std::string path;
  BridgeExplorerEntryKind kind = BridgeExplorerEntryKind::File;
  std::optional<std::uint64_t> size;
  std::optional<std::string> mimetype;
  std::optional<std::string> created_at;
  std::optional<std::string> modified_at;
  std::optional<matrix_core::BridgeExplorerClassification> classification;
  std::optional<bool> can_read_content;
  std::optional<std::string> content_read_error;
  std::optional<std::string> revision;
  std::optional<bool> can_write_content;
  std::optional<std::string> symlink_target;
  std::optional<std::string> symlink_target_type;
  std::optional<std::string> symlink_target_path;
  std::optional<bool> is_broken_symlink;
};

enum class BridgeExplorerGitStatus { Added, Modified, Deleted };

struct BridgeExplorerGitStatusEntryDto {
  std::string name;
  BridgeExplorerEntryKind kind = BridgeExplorerEntryKind::File;
  BridgeExplorerGitStatus status = BridgeExplorerGitStatus::Modified;
};

struct BridgeExplorerGitStatusDto {
  std::vector<BridgeExplorerGitStatusEntryDto> entries;
};

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::BridgeExplorerEntryKind> : UnitEnum<app::ipc::BridgeExplorerEntryKind> {
  using E = app::ipc::BridgeExplorerEntryKind;
  static constexpr std::string_view name = "BridgeExplorerEntryKind";
  static constexpr std::array texts = {text(E::File, "file"), text(E::Directory, "directory")};
};
extern template struct UnitEnum<app::ipc::BridgeExplorerEntryKind>;

template <>
struct Codec<app::ipc::BridgeExplorerEntryDto> : Record<app::ipc::BridgeExplorerEntryDto> {
  using R = app::ipc::BridgeExplorerEntryDto;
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
extern template struct Record<app::ipc::BridgeExplorerEntryDto>;

template <>
struct Codec<app::ipc::BridgeExplorerListingDto> : Record<app::ipc::BridgeExplorerListingDto> {
  using R = app::ipc::BridgeExplorerListingDto;
  static constexpr std::string_view name = "BridgeExplorerListingDto";
  static constexpr auto fields = Fields{
      field("workspacePath", &R::workspace_path),
      field("entries", &R::entries),
  };
};
extern template struct Record<app::ipc::BridgeExplorerListingDto>;

template <>
struct Codec<app::ipc::BridgeExplorerMetadataDto> : Record<app::ipc::BridgeExplorerMetadataDto> {
  using R = app::ipc::BridgeExplorerMetadataDto;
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
extern template struct Record<app::ipc::BridgeExplorerMetadataDto>;

template <>
struct Codec<app::ipc::BridgeExplorerGitStatus> : UnitEnum<app::ipc::BridgeExplorerGitStatus> {
  using E = app::ipc::BridgeExplorerGitStatus;
  static constexpr std::string_view name = "BridgeExplorerGitStatus";
  static constexpr std::array texts = {text(E::Added, "added"), text(E::Modified, "modified"),
                                       text(E::Deleted, "deleted")};
};
extern template struct UnitEnum<app::ipc::BridgeExplorerGitStatus>;

template <>
struct Codec<app::ipc::BridgeExplorerGitStatusEntryDto>
    : Record<app::ipc::BridgeExplorerGitStatusEntryDto> {
  using R = app::ipc::BridgeExplorerGitStatusEntryDto;
  static constexpr std::string_view name = "BridgeExplorerGitStatusEntryDto";
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("kind", &R::kind),
      field("status", &R::status),
  };
};
extern template struct Record<app::ipc::BridgeExplorerGitStatusEntryDto>;

template <>
struct Codec<app::ipc::BridgeExplorerGitStatusDto> : Record<app::ipc::BridgeExplorerGitStatusDto> {
  using R = app::ipc::BridgeExplorerGitStatusDto;
  static constexpr std::string_view name = "BridgeExplorerGitStatusDto";
  static constexpr auto fields = Fields{field("entries", &R::entries)};
};
extern template struct Record<app::ipc::BridgeExplorerGitStatusDto>;

}  // namespace base::json
