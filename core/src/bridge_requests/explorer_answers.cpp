/*
 * Turns the bridge's JSON answers about workspace files into checked listings, metadata, git
 * status and text. Each parser reads the body into a raw form first, then picks between
 * alternative field names and tests paths before filling the result. An unreadable body is an
 * error in each of the JSON parsers. A bad entry inside a list is merely left out, whereas a bad
 * path in a metadata answer fails the whole answer.
 */
#include "matrix_core/bridge_workspace/explorer_answers.hpp"

#include <fmt/format.h>

#include "base/json/codec.hpp"
#include "base/text/text.hpp"
#include "matrix_core/bridge_workspace/workspace_requests.hpp"

namespace matrix_core::bridge_workspace {
namespace {

// The match is case-sensitive. A missing or unfamiliar word counts as a file, so "Directory" gives
// File.
BridgeExplorerEntryKind kind_from(const std::optional<std::string>& word) {
  return word && (*word == "directory" || *word == "dir") ? BridgeExplorerEntryKind::Directory
                                                          : BridgeExplorerEntryKind::File;
}

// A present kind wins even when its word is unfamiliar; type is looked at only when kind is
// absent.
BridgeExplorerEntryKind kind_of(const RawBridgeExplorerEntry& raw) {
  return kind_from(raw.kind ? raw.kind : raw.type);
}

// The last non-empty name of the path, if any.
std::optional<std::string> last_name(std::string_view path) {
  // Trailing slashes are peeled off one per round: "a/b//" becomes "a/b/", then "a/b", which
  // yields "b". A path made only of slashes shrinks to empty and gives nullopt.
  while (!path.empty()) {
    std::size_t slash = path.rfind('/');
    std::string_view piece = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!piece.empty()) return std::string(piece);
    path = path.substr(0, slash == std::string_view::npos ? 0 : slash);
  }
  return std::nullopt;
}

// Slashes at the seam are trimmed so that exactly one remains: "docs/" and "/a.txt" give
// "docs/a.txt". With an empty directory the name stands alone, without a leading slash.
std::string joined(std::string_view directory, std::string_view name) {
  while (!directory.empty() && directory.front() == '/') directory.remove_prefix(1);
  while (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (directory.empty()) return std::string(name);
  return fmt::format("{}/{}", directory, name);
}

template <class T>
std::optional<T> first_of(const std::optional<T>& a, const std::optional<T>& b) {
  return a ? a : b;
}

// An absolute directory lists entries with absolute paths; a relative one only relative entries.
std::optional<BridgeExplorerEntry> convert(RawBridgeExplorerEntry& raw, std::string_view directory,
                                           bool absolute_view) {
  // Takes strings out of raw by move, so raw must not be read again for its path or name
  // afterwards. A path given by the bridge is used as it is; only a bare name is joined to the
  // directory.
  BridgeExplorerEntry entry;
  if (raw.path) {
    entry.path = std::move(*raw.path);
  } else if (raw.name) {
    entry.path = joined(directory, *raw.name);
  } else {
    return std::nullopt;
  }
  if (!(absolute_view ? check_requested_workspace_path(entry.path)
                      : check_workspace_path(entry.path))) {
    return std::nullopt;
  }
  // Falls back on entry.path because raw.path has been moved from by now. When the path holds no
  // name either, the whole path serves as the name.
  entry.name = raw.name ? std::move(*raw.name) : last_name(entry.path).value_or(entry.path);
  entry.kind = kind_of(raw);
  entry.size = raw.size;
  entry.mimetype = first_of(raw.mimetype, raw.content_type);
  entry.created_at = first_of(raw.created_at, raw.ctime);
  entry.modified_at = first_of(raw.modified_at, raw.mtime);
  return entry;
}

CoreError fault(std::string_view label, std::string_view cause) {
  return CoreError::matrix(fmt::format("{}: {}", label, cause));
}

}  // namespace

CoreResult<BridgeExplorerListing> parse_bridge_workspace_entries(std::string_view body,
                                                                 std::string_view directory) {
  constexpr std::string_view kLabel = "bridge workspace list";
  auto read = base::json::read<BridgeExplorerListResponse>(body);
  if (!read) return std::unexpected(fault(kLabel, read.error().message));
  BridgeExplorerListing listing;
  // Points into the value held by read, so read has to outlive the loop below.
  std::vector<RawBridgeExplorerEntry>* raw = nullptr;
  std::string base = std::string(directory);
  // The answer is either a bare array of entries or an object wrapping one. Only the object form
  // can change the base directory or name the workspace path.
  if (auto* array = std::get_if<0>(&*read)) {
    raw = array;
  } else {
    auto& object = std::get<1>(*read);
    // Used only to complete entries that carry a bare name.
    if (object.path) base = *object.path;
    // The first list present wins, even an empty one: "entries": [] beside a filled "files" gives
    // an empty listing.
    for (auto* list : {&object.entries, &object.files, &object.items}) {
      if (*list) {
        raw = &**list;
        break;
      }
    }
    if (object.workspace_path && !base::text::is_blank(*object.workspace_path)) {
      listing.workspace_path = std::string(base::text::trim(*object.workspace_path));
    }
  }
  // An object without any of the three lists is an empty listing, not an error, and keeps its
  // workspace path if it had one.
  if (raw == nullptr) return listing;
  // Judged by the directory asked for, never by what the answer says it listed.
  const bool absolute_view = is_absolute_bridge_path(directory);
  // Counts the raw entries before conversion, so those that convert would drop count towards the
  // limit too.
  if (raw->size() > kMaxListingEntries) {
    return std::unexpected(fault(kLabel, fmt::format("the answer lists {} entries, more than {}",
                                                     raw->size(), kMaxListingEntries)));
  }
  listing.entries.reserve(raw->size());
  for (auto& entry : *raw) {
    if (auto converted = convert(entry, base, absolute_view)) {
      listing.entries.push_back(std::move(*converted));
    }
  }
  return listing;
}

CoreResult<BridgeExplorerMetadata> parse_bridge_workspace_metadata(std::string_view body,
                                                                   std::string_view requested_path,
                                                                   bool external) {
  constexpr std::string_view kLabel = "bridge workspace metadata";
  auto read = base::json::read<RawBridgeExplorerEntry>(body);
  if (!read) return std::unexpected(fault(kLabel, read.error().message));
  RawBridgeExplorerEntry& raw = *read;
  BridgeExplorerMetadata meta;
  // An answer without a path is taken to describe the path asked for.
  meta.path = raw.path ? std::move(*raw.path) : std::string(requested_path);
  // A file asked for by its absolute path may be answered with absolute paths.
  auto check = is_absolute_bridge_path(requested_path) ? check_requested_workspace_path
                                                       : check_workspace_path;
  // With external set, neither this test nor the link target test below applies.
  if (!external && !check(meta.path)) {
    return std::unexpected(fault(kLabel, "the path leaves the workspace"));
  }
  if (!external && raw.symlink_target_path && !check(*raw.symlink_target_path)) {
    return std::unexpected(fault(kLabel, "the link target leaves the workspace"));
  }
  // Unlike in a listing, the name stays unset when neither the answer nor the path supplies one.
  meta.name = raw.name ? std::move(raw.name) : last_name(meta.path);
  meta.kind = kind_of(raw);
  meta.size = raw.size;
  meta.mimetype = first_of(raw.mimetype, raw.content_type);
  meta.created_at = first_of(raw.created_at, raw.ctime);
  meta.modified_at = first_of(raw.modified_at, raw.mtime);
  meta.classification = raw.classification;
  meta.can_read_content = raw.can_read_content;
  meta.content_read_error = std::move(raw.content_read_error);
  meta.revision = std::move(raw.revision);
  meta.can_write_content = raw.can_write_content;
  meta.symlink_target = std::move(raw.symlink_target);
  meta.symlink_target_type = std::move(raw.symlink_target_type);
  meta.symlink_target_path = std::move(raw.symlink_target_path);
  meta.is_broken_symlink = raw.is_broken_symlink;
  return meta;
}

CoreResult<BridgeExplorerGitStatus> parse_bridge_workspace_git_status(std::string_view body) {
  auto read = base::json::read<RawBridgeExplorerGitStatusResponse>(body);
  if (!read) return std::unexpected(fault("bridge workspace git status", read.error().message));
  BridgeExplorerGitStatus out;
  // No list reads as no changes.
  if (!read->entries) return out;
  if (read->entries->size() > kMaxListingEntries) {
    return std::unexpected(fault("bridge workspace git status", "too many entries"));
  }
  for (auto& raw : *read->entries) {
    // Entries lacking a name or status, failing the path check or carrying a status word other
    // than the three below are skipped, and the rest still count.
    if (!raw.name || !raw.status) continue;
    std::string_view name = base::text::trim(*raw.name);
    if (name.empty() || !check_workspace_path(name)) continue;
    GitFileStatus status;
    if (*raw.status == "added") {
      status = GitFileStatus::Added;
    } else if (*raw.status == "modified") {
      status = GitFileStatus::Modified;
    } else if (*raw.status == "deleted") {
      status = GitFileStatus::Deleted;
    } else {
      continue;
    }
    // The name is copied here because the view points into raw.
    out.entries.push_back({std::string(name), kind_from(raw.type), status});
  }
  return out;
}

CoreResult<BridgeExplorerWriteContent> parse_bridge_workspace_write_content(std::string_view body) {
  auto read = base::json::read<BridgeExplorerWriteContent>(body);
  if (!read) return std::unexpected(fault("bridge workspace write content", read.error().message));
  return std::move(*read);
}

// The body is returned byte for byte once it proves to be UTF-8; otherwise the error gives the
// offset of the offending byte.
CoreResult<std::string> parse_bridge_workspace_text(std::string_view body) {
  if (auto valid = base::text::validate_utf8(body); !valid) {
    return std::unexpected(
        fault("bridge workspace content is not utf-8",
              fmt::format("{} at byte {}", valid.error().message, valid.error().offset)));
  }
  return std::string(body);
}

}  // namespace matrix_core::bridge_workspace

// Placed after the namespace closes, since an explicit instantiation must stand in a namespace
// that encloses its template.
template struct base::json::Record<matrix_core::bridge_workspace::BridgeExplorerWriteContent>;
template struct base::json::Record<matrix_core::bridge_workspace::BridgeExplorerEntry>;
template struct base::json::Record<matrix_core::bridge_workspace::BridgeExplorerListing>;
template struct base::json::Record<matrix_core::bridge_workspace::BridgeExplorerMetadata>;
template struct base::json::UnitEnum<matrix_core::bridge_workspace::GitFileStatus>;
template struct base::json::Record<matrix_core::bridge_workspace::BridgeExplorerGitStatusEntry>;
template struct base::json::Record<matrix_core::bridge_workspace::BridgeExplorerGitStatus>;
