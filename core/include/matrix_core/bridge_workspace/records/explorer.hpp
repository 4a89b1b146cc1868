// The bridge workspace file endpoints' answers as the remote file explorer reads them: one entry
// (file or directory) with its metadata, a directory listing in either of its two shapes, and the
// workspace's git status. Every field is optional and strictly typed; the API client turns them
// into explorer entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

// Holds file listings and git status as loosely filled records, with codecs that tie each member
// to its JSON key. A listing is a variant: either a vector of entries or an object that can carry
// entries under several keys, so a consumer first asks which alternative is held and then which
// list is set. Entries are the shared piece, since both listing shapes contain the same entry
// type, whose classification goes through a codec of its own. Git status has a separate entry type
// and is not merged with the listing here.
enum class BridgeExplorerClassification { Text, Media, Binary };

// Several fields have a second key (`type`, `contentType`, `ctime`, `mtime`) that the API client
// consults only when the first is unset; both are kept.
struct RawBridgeExplorerEntry {
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::optional<std::string> kind;
  std::optional<std::string> type;
  // An unset size is different from a size of 0, which is a valid length for an empty file, so
  // don't collapse the two with value_or(0) where that matters.
  std::optional<std::uint64_t> size;
  std::optional<std::string> mimetype;
  std::optional<std::string> content_type;
  // Both time pairs are kept as text exactly as received; nothing here parses them or checks their
  // form.
  std::optional<std::string> created_at;
  std::optional<std::string> ctime;
  std::optional<std::string> modified_at;
  std::optional<std::string> mtime;
  std::optional<BridgeExplorerClassification> classification;
  // This flag has three states: true, false and not stated. Testing the optional itself asks only
  // whether the answer said anything, so an optional that holds false still tests true; read the
  // value inside it.
  std::optional<bool> can_read_content;
  std::optional<std::string> content_read_error;
  std::optional<std::string> revision;
  // Held separately from can_read_content, and nothing here makes one imply the other.
  std::optional<bool> can_write_content;
  std::optional<std::string> symlink_target;
  std::optional<std::string> symlink_target_type;
  std::optional<std::string> symlink_target_path;
  // Independent of the symlink members above: the type does not force a target to be present when
  // this is true, nor absent when it is unset.
  std::optional<bool> is_broken_symlink;
};

// The object shape of a listing; the list sits under one of three keys.
struct BridgeExplorerListObject {
  std::optional<std::string> path;
  std::optional<std::string> workspace_path;
  // The three lists are separate members, so more than one can be set at once and the type does
  // not choose between them. A list that is set but empty also differs from one that is unset:
  // with entries set to [] and files unset, entries still has a value.
  std::optional<std::vector<RawBridgeExplorerEntry>> entries;
  std::optional<std::vector<RawBridgeExplorerEntry>> files;
  std::optional<std::vector<RawBridgeExplorerEntry>> items;
};

// A listing: a bare array of entries, or the object shape.
using BridgeExplorerListResponse =
    std::variant<std::vector<RawBridgeExplorerEntry>, BridgeExplorerListObject>;

// Unlike a listing entry, this carries no path, only a name, so the directory it belongs to has to
// be known from the request.
struct RawBridgeExplorerGitStatusEntry {
  std::optional<std::string> name;
  std::optional<std::string> type;
  std::optional<std::string> status;
};

struct RawBridgeExplorerGitStatusResponse {
  std::optional<std::vector<RawBridgeExplorerGitStatusEntry>> entries;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::BridgeExplorerClassification>
    : base::json::UnitEnum<matrix_core::BridgeExplorerClassification> {
  using E = matrix_core::BridgeExplorerClassification;
  static constexpr std::string_view name = "BridgeExplorerClassification";
  // Pairs each enumerator with its JSON text. A new enumerator needs a pair here too, or it has no
  // text to be read from or written as.
  static constexpr std::array texts = {text(E::Text, "text"), text(E::Media, "media"),
                                       text(E::Binary, "binary")};
};
extern template struct base::json::UnitEnum<matrix_core::BridgeExplorerClassification>;

template <>
struct base::json::Codec<matrix_core::RawBridgeExplorerEntry>
    : base::json::Record<matrix_core::RawBridgeExplorerEntry> {
  using R = matrix_core::RawBridgeExplorerEntry;
  static constexpr std::string_view name = "RawBridgeExplorerEntry";
  // Keys are matched to members by this table, not by spelling: content_type sits under
  // "contentType", while mimetype keeps its all-lowercase key. The members that act as second
  // choices have their own rows rather than aliases, which is what lets a consumer see which of
  // the two keys was sent.
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("path", &R::path),
      field("kind", &R::kind),
      field("type", &R::type),
      field("size", &R::size),
      field("mimetype", &R::mimetype),
      field("contentType", &R::content_type),
      field("createdAt", &R::created_at),
      field("ctime", &R::ctime),
      field("modifiedAt", &R::modified_at),
      field("mtime", &R::mtime),
      field("classification", &R::classification),
      field("canReadContent", &R::can_read_content),
      field("contentReadError", &R::content_read_error),
      field("revision", &R::revision),
      field("canWriteContent", &R::can_write_content),
      field("symlinkTarget", &R::symlink_target),
      field("symlinkTargetType", &R::symlink_target_type),
      field("symlinkTargetPath", &R::symlink_target_path),
      field("isBrokenSymlink", &R::is_broken_symlink),
  };
};
extern template struct base::json::Record<matrix_core::RawBridgeExplorerEntry>;

template <>
struct base::json::Codec<matrix_core::BridgeExplorerListObject>
    : base::json::Record<matrix_core::BridgeExplorerListObject> {
  using R = matrix_core::BridgeExplorerListObject;
  // Differs from the C++ type name, unlike the name strings of the other codecs in this file, so
  // it should not be "corrected" to match as a tidy-up.
  static constexpr std::string_view name = "Object";
  static constexpr auto fields = Fields{
      field("path", &R::path),
      field("workspace_path", &R::workspace_path, alias("workspacePath")),
      field("entries", &R::entries),
      field("files", &R::files),
      field("items", &R::items),
  };
};
extern template struct base::json::Record<matrix_core::BridgeExplorerListObject>;

// BridgeExplorerListResponse is only an alias, so this specializes Codec for the std::variant type
// itself; a second alias for the same variant would share this codec and could not have its own.
// The flags in objects_only follow the order of the alternatives: index 0 is the bare array, index
// 1 the object. Reordering or adding alternatives means changing that array with them.
template <>
struct base::json::Codec<matrix_core::BridgeExplorerListResponse>
    : base::json::UntaggedEnum<matrix_core::BridgeExplorerListResponse> {
  static constexpr std::string_view name = "BridgeExplorerListResponse";
  // The object shape has no positional form.
  static constexpr std::array<bool, 2> objects_only = {false, true};
};
extern template struct base::json::UntaggedEnum<matrix_core::BridgeExplorerListResponse>;

template <>
struct base::json::Codec<matrix_core::RawBridgeExplorerGitStatusEntry>
    : base::json::Record<matrix_core::RawBridgeExplorerGitStatusEntry> {
  using R = matrix_core::RawBridgeExplorerGitStatusEntry;
  static constexpr std::string_view name = "RawBridgeExplorerGitStatusEntry";
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("type", &R::type),
      field("status", &R::status),
  };
};
extern template struct base::json::Record<matrix_core::RawBridgeExplorerGitStatusEntry>;

template <>
struct base::json::Codec<matrix_core::RawBridgeExplorerGitStatusResponse>
    : base::json::Record<matrix_core::RawBridgeExplorerGitStatusResponse> {
  using R = matrix_core::RawBridgeExplorerGitStatusResponse;
  static constexpr std::string_view name = "RawBridgeExplorerGitStatusResponse";
  static constexpr auto fields = Fields{field("entries", &R::entries)};
};
extern template struct base::json::Record<matrix_core::RawBridgeExplorerGitStatusResponse>;
