/*
 * Checks paths and contexts of workspace file requests, builds their query, and turns the
 * platform's answers and failures into explorer records. A request first passes one of the two
 * readonly request functions, for a relative or an absolute path, and the accepted request then
 * feeds workspace_file_query. On the way back the parse functions read listings and metadata, and
 * map_file_failure rewrites failed answers. The JSON readers are lenient: a member of the wrong
 * type counts as missing. There is no mutable shared state, so the calls depend on each other only
 * through their values.
 */
#include "matrix_core/platform_api/workspace_files.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json/codec.hpp"
#include "base/text/text.hpp"

namespace matrix_core::client::workspace_files_direct {
namespace {

using base::json::Value;
namespace bw = bridge_workspace;

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Changes A to Z only and ignores the locale, so bytes of UTF-8 characters stay as they are.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
// Empty text is not a number, so a path that ends in a bare ":" keeps it when a location is
// stripped.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// Drive path or double backslash, on a trimmed text.
bool windows_form(std::string_view t) {
  if (t.size() >= 2 && t[0] == '\\' && t[1] == '\\') return true;
  // A drive needs a separator after the colon: "C:/a" counts, while "C:" and "C:a" do not, as they
  // name no absolute place.
  return t.size() >= 3 && is_ascii_letter(t[0]) && t[1] == ':' && (t[2] == '/' || t[2] == '\\');
}

// Returns views, so the text must outlive the result. Empty parts are kept: "a//b" gives "a", ""
// and "b", and empty text gives one empty part. Callers that accept doubled slashes have to skip
// the empty parts.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                   : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// A ".." component (backslashes separate components as well) or a NUL byte.
bool climbs_out(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return true;
  for (auto part : split(path, '/')) {
    for (auto piece : split(part, '\\')) {
      // Compares a whole component, so names such as "a..b" or "..." pass. It does not resolve the
      // path, so "a/../b" is refused even though it would stay inside.
      if (piece == "..") return true;
    }
  }
  return false;
}

// Joins the parts from index `from` on with "/". When `from` equals the number of parts, the
// result is empty text.
std::string join(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i != from) out += '/';
    out += parts[i];
  }
  return out;
}

// A member that is a string with something besides white space, trimmed.
std::optional<std::string> text_member(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  // A number or null under the key counts as missing and is not converted to text.
  if (!v || !v->as_string()) return std::nullopt;
  std::string_view trimmed = base::text::trim(v->as_string()->view());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A size that cannot be read as an unsigned 64-bit number is treated as unknown and does not
// reject the entry.
std::optional<std::uint64_t> size_member(const Value& object) {
  const Value* v = object.find("size");
  if (!v || !v->as_u64()) return std::nullopt;
  return *v->as_u64();
}

// The order of the keys is their priority. A blank value does not end the search: with a blank
// "updatedAt", a usable "mtime" is still found.
std::optional<std::string> first_text(const Value& object,
                                      std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    if (auto v = text_member(object, key)) return v;
  }
  return std::nullopt;
}

// Empty parts are skipped, so "a/b/" gives "b" and "/" gives nothing. Unlike path_file_name, it
// accepts "." and ".." as names.
std::optional<std::string> last_segment(std::string_view path) {
  std::optional<std::string> last;
  for (auto part : split(path, '/')) {
    if (!part.empty()) last = std::string(part);
  }
  return last;
}

// The `data` object of an answer when it has one, else the answer.
const Value& container_of(const Value& root) {
  // Returns a reference to the root or to a member of it, so the root must outlive its use. A
  // "data" member that is an array or null leaves the root as the container.
  if (root.is_object()) {
    const Value* data = root.find("data");
    if (data && data->is_object()) return *data;
  }
  return root;
}

// One row of the table below. The rows must stay sorted and in lower case, because
// mime_of_extension searches them by halving; a row out of order may not be found.
struct MimeEntry {
  std::string_view extension;
  std::string_view type;
};
// Common extensions and their types, sorted by extension.
constexpr MimeEntry kMimeTable[] = {
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"avi", "video/x-msvideo"},
    {"bmp", "image/bmp"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/x-c"},
    {"cc", "text/x-c"},
    {"conf", "text/plain"},
    {"cpp", "text/x-c"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"go", "text/x-go"},
    {"gz", "application/gzip"},
    {"h", "text/x-c"},
    {"heic", "image/heic"},
    {"hpp", "text/x-c"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"ini", "text/plain"},
    {"java", "text/x-java-source"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsx", "text/javascript"},
    {"log", "text/plain"},
    {"m4a", "audio/mp4"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"py", "text/x-python"},
    {"rar", "application/vnd.rar"},
    {"rs", "text/x-rust"},
    {"rtf", "application/rtf"},
    {"sh", "application/x-sh"},
    {"sql", "application/sql"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"toml", "application/toml"},
    {"ts", "video/mp2t"},
    {"tsx", "text/tsx"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml"},
    {"yaml", "application/yaml"},
    {"zip", "application/zip"},
};

std::string_view mime_of_extension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) c = ascii_lower(c);
  // "yml" has no row of its own, so "YML" is lowered and then looked up as "yaml".
  if (lower == "yml") lower = "yaml";
  auto it = std::lower_bound(std::begin(kMimeTable), std::end(kMimeTable), lower,
                             [](const MimeEntry& e, const std::string& key) { return e.extension < key; });
  // The search returns the first row that is not smaller, which need not be a match: "mp5" lands
  // on "mpeg". The comparison turns such a near hit into the general binary type.
  if (it != std::end(kMimeTable) && it->extension == lower) return it->type;
  return "application/octet-stream";
}

// The path's last component by path syntax ("." and a trailing "/" skipped; none for ".." or the
// root).
std::optional<std::string_view> path_file_name(std::string_view path) {
  std::optional<std::string_view> name;
  for (auto part : split(path, '/')) {
    if (part.empty() || part == ".") continue;
    name = part;
  }
  // Only the final component matters here: "a/b/." gives "b", "a/../b" gives "b", and "a/.." gives
  // nothing.
  if (!name || *name == "..") return std::nullopt;
  return name;
}

// Extensions that parse_file_metadata treats as text when the type does not begin with "text/".
// "json", "sh" and "toml" need this, and so does "ts", whose type in the table is a video type.
// They are compared in lower case.
constexpr std::array<std::string_view, 15> kTextExtensions = {
    "md", "ts", "js", "rs", "py", "sh", "tsx", "jsx", "yml", "css", "xml", "json", "yaml", "toml", "html"};

}  // namespace

// The switch has no default, so a compiler can warn when a new kind is added without a code. The
// empty text after it is for a value outside the listed kinds.
std::string_view failure_code(WorkspaceFileFailureKind kind) {
  switch (kind) {
    case WorkspaceFileFailureKind::OutsideWorkspace:
      return "outside_workspace";
    case WorkspaceFileFailureKind::InvalidWorkspaceContext:
      return "invalid_workspace_context";
    case WorkspaceFileFailureKind::ConversationEnvironmentUnavailable:
      return "conversation_environment_unavailable";
    case WorkspaceFileFailureKind::SymlinkBroken:
      return "symlink_broken";
    case WorkspaceFileFailureKind::SymlinkDirectory:
      return "symlink_directory";
  }
  return "";
}

std::string_view failure_message(WorkspaceFileFailureKind kind) {
  switch (kind) {
    case WorkspaceFileFailureKind::OutsideWorkspace:
      return "Path is outside the workspace";
    case WorkspaceFileFailureKind::InvalidWorkspaceContext:
      return "Invalid workspace file context";
    case WorkspaceFileFailureKind::ConversationEnvironmentUnavailable:
      return "Conversation execution environment is unavailable";
    case WorkspaceFileFailureKind::SymlinkBroken:
      return "Symlink target does not exist";
    case WorkspaceFileFailureKind::SymlinkDirectory:
      return "Symlink target is a directory";
  }
  return "";
}

// The message is itself a JSON body. For OutsideWorkspace it is
// {"code":"outside_workspace","error":"Path is outside the workspace"}, sent with status 400.
PlatformApiFailure failure_of(WorkspaceFileFailureKind kind) {
  return PlatformApiFailure{.message = file_failure_body(failure_message(kind), failure_code(kind)),
                            .status = 400};
}

// Looks only at how the trimmed text begins; it does not check for ".." or NUL. "C:" has two
// characters and is not absolute, while "C:/" is.
bool is_absolute_workspace_path(std::string_view path) {
  std::string_view t = base::text::trim(path);
  if (t.starts_with('/')) return true;
  if (t.size() < 2) return false;
  if (t[0] == '\\' && t[1] == '\\') return true;
  if (t.size() == 2) return false;
  return is_ascii_letter(t[0]) && t[1] == ':' && (t[2] == '/' || t[2] == '\\');
}

// Splits an absolute path into plain components with "." and ".." resolved, so that two paths can
// be compared part by part. A drive becomes the first component. Relative paths, NUL bytes and
// paths that climb above their root give nothing.
std::optional<NormalizedAbsolutePath> normalize_absolute_workspace_path(std::string_view path,
                                                                        bool strip_location) {
  std::string_view t = base::text::trim(path);
  if (t.empty()) return std::nullopt;
  // Removes a line and column behind a path: "/w/a.cpp:12:5" first loses ":5", then ":12", and
  // leaves "/w/a.cpp". At most two numbers go, so a file whose real name ends in ":12" loses that
  // part as well.
  if (strip_location) {
    auto last = t.rfind(':');
    if (last != std::string_view::npos && all_digits(t.substr(last + 1))) {
      std::string_view kept = t.substr(0, last);
      auto second = kept.rfind(':');
      if (second != std::string_view::npos && all_digits(kept.substr(second + 1))) {
        kept = kept.substr(0, second);
      }
      t = kept;
      // Text that was nothing but a location, such as ":12", leaves no path.
      if (t.empty()) return std::nullopt;
    }
  }
  if (t.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text(base::text::trim(t));
  NormalizedAbsolutePath out;
  // The form has to be read before the backslashes are replaced. Afterwards a path that began with
  // two backslashes would begin with "//" and pass for a Unix path.
  out.windows = windows_form(text);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (!text.starts_with('/') && !out.windows) return std::nullopt;
  std::optional<std::string> prefix;
  std::string_view rest = text;
  // Only a drive path has a prefix to set aside. For a path that begins with a double backslash,
  // the server and share names become the first components.
  if (out.windows && text.size() > 1 && text[1] == ':') {
    prefix = text.substr(0, 2);
    rest = rest.substr(2);
  }
  for (auto part : split(rest, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // There is nothing left to step out of, so the path is refused and not held at the root.
      if (out.components.empty()) return std::nullopt;
      out.components.pop_back();
      continue;
    }
    out.components.emplace_back(part);
  }
  // The drive is added last so that ".." cannot remove it: "C:/a/../.." is refused and does not
  // end up without a drive.
  if (prefix) out.components.insert(out.components.begin(), *prefix);
  return out;
}

// Gives the part of the path below the root: "/work/app/src/a.cpp:10" under "/work/app" gives
// "src/a.cpp". A location is stripped from the path alone, since a root is a folder. A path equal
// to the root gives empty text, which is different from no result.
std::optional<std::string> resolve_workspace_relative_path(std::string_view path,
                                                           std::string_view root) {
  auto p = normalize_absolute_workspace_path(path, true);
  auto r = normalize_absolute_workspace_path(root, false);
  if (!p || !r) return std::nullopt;
  // A Windows path cannot lie under a Unix root or the reverse. The length test also keeps the
  // loop below from reading past the path's components.
  if (p->windows != r->windows || p->components.size() < r->components.size()) return std::nullopt;
  // Whole components are compared, so "/workspace/a" is not taken to lie under "/work". For
  // Windows paths, ASCII case is ignored.
  for (std::size_t i = 0; i < r->components.size(); ++i) {
    bool same = p->windows ? ascii_equal_ignoring_case(p->components[i], r->components[i])
                           : p->components[i] == r->components[i];
    if (!same) return std::nullopt;
  }
  return join(p->components, r->components.size());
}

// Resolves a relative target from the folder that holds the link: "../lib/a.h" for the link
// "src/link" gives "lib/a.h". Absolute targets and targets that leave the workspace give nothing.
std::optional<std::string> resolve_workspace_symlink_target_path(std::string_view entry_path,
                                                                 std::string_view target) {
  std::string t(base::text::trim(target));
  if (t.empty()) return std::nullopt;
  std::replace(t.begin(), t.end(), '\\', '/');
  // Tested after the replacement above, so a target that begins with a backslash is refused as
  // absolute too.
  if (t.starts_with('/') || t.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> base;
  for (auto part : split(entry_path, '/')) {
    if (!part.empty()) base.emplace_back(part);
  }
  // Removes the link's own name, leaving its folder as the starting point.
  if (!base.empty()) base.pop_back();
  for (auto part : split(t, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (base.empty()) return std::nullopt;
      base.pop_back();
      continue;
    }
    base.emplace_back(part);
  }
  // A target that resolves to the workspace's root names no entry, as with "." for a link at the
  // top level.
  if (base.empty()) return std::nullopt;
  return join(base, 0);
}

// Accepts a relative path together with a context that agrees with itself: the execution root
// needs an environment id, and the primary root must come without one. Without a root the source
// is primary, and workspace_file_query then leaves the environment id out of the query.
std::optional<ReadonlyWorkspaceFileRequest> readonly_workspace_file_request(
    std::string_view operation, std::string_view path, const std::optional<std::string>& root,
    const std::optional<std::string>& execution_environment_id) {
  // The length is counted in characters and not in bytes, so a path in a non-Latin script is not
  // cut short by its encoding.
  if (!path.empty() &&
      (base::text::scalar_count(path) > kMaxPathCharacters || path.starts_with('/'))) {
    return std::nullopt;
  }
  // An empty path stands for the whole workspace, which makes sense for these three operations but
  // not for one that needs a file.
  if (path.empty() && operation != "list" && operation != "search" && operation != "git-status") {
    return std::nullopt;
  }
  if (climbs_out(path)) return std::nullopt;
  std::string_view source = kPrimaryRoot;
  if (root) {
    if (*root == kExecutionRoot) {
      if (!execution_environment_id) return std::nullopt;
      source = kExecutionRoot;
    } else if (*root == kPrimaryRoot) {
      if (execution_environment_id) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return ReadonlyWorkspaceFileRequest{.path = std::string(path),
                                      .execution_environment_id = execution_environment_id,
                                      .source = source,
                                      .absolute = false};
}

// Has three results: a request, a failure kind to report, or an empty optional when the operation
// or the root's name is not one handled here. Callers must tell the empty optional from a failure
// kind.
AbsoluteRequestResult readonly_absolute_workspace_file_request(
    std::string_view operation, std::string_view path, const std::optional<std::string>& root,
    const std::optional<std::string>& execution_environment_id) {
  using Kind = WorkspaceFileFailureKind;
  if (operation != "content" && operation != "preview" && operation != "metadata" &&
      operation != "download") {
    return std::optional<ReadonlyWorkspaceFileRequest>{};
  }
  if (root) {
    if (*root == kExecutionRoot) {
      if (!execution_environment_id) return Kind::InvalidWorkspaceContext;
    } else if (*root == kPrimaryRoot) {
      if (execution_environment_id) return Kind::InvalidWorkspaceContext;
    } else {
      return std::optional<ReadonlyWorkspaceFileRequest>{};
    }
  }
  // The path is passed on exactly as given, so anything that would need normalizing is refused
  // here and not repaired. A second leading slash is refused too.
  if (base::text::scalar_count(path) > kMaxPathCharacters ||
      path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos ||
      !path.starts_with('/') || path.starts_with("//")) {
    return Kind::OutsideWorkspace;
  }
  // The leading slash is dropped first, as it would otherwise yield an empty first segment. "/"
  // alone, "/a/" and "/a//b" still contain an empty segment and are refused.
  auto segments = split(path.substr(1), '/');
  if (segments.size() > kMaxAbsoluteComponents) return Kind::OutsideWorkspace;
  for (auto segment : segments) {
    if (segment.empty() || segment == "." || segment == "..") return Kind::OutsideWorkspace;
  }
  return std::optional<ReadonlyWorkspaceFileRequest>{ReadonlyWorkspaceFileRequest{
      .path = std::string(path),
      .execution_environment_id = execution_environment_id,
      .source = execution_environment_id ? kExecutionRoot : kPrimaryRoot,
      .absolute = true}};
}

// The platform's parameter name depends on the operation: a tree takes "path", a search takes no
// path but a keyword, and the others take "filePath". The pairs stay unescaped here; escaping
// happens when the address is built.
QueryPairs workspace_file_query(std::string_view endpoint_operation,
                                const ReadonlyWorkspaceFileRequest& request,
                                const std::optional<std::string>& keyword) {
  QueryPairs out;
  if (endpoint_operation == "search") {
    if (keyword) out.emplace_back("keyword", *keyword);
  } else if (endpoint_operation == "tree") {
    out.emplace_back("path", request.path);
  } else {
    out.emplace_back("filePath", request.path);
  }
  out.emplace_back("source", std::string(request.source));
  // The id is sent only with the execution root, even if the request holds one for another source.
  if (request.source == kExecutionRoot && request.execution_environment_id) {
    out.emplace_back("executionEnvironmentId", *request.execution_environment_id);
  }
  if (endpoint_operation == "content") out.emplace_back("purpose", "preview");
  return out;
}

// write_string quotes and escapes the values, so a quotation mark in a message does not break the
// JSON. Without a code the body holds just the "error" member.
std::string file_failure_body(std::string_view message, std::optional<std::string_view> code) {
  std::string out = "{";
  if (code) {
    out += "\"code\":";
    base::json::write_string(out, std::string(*code));
    out += ',';
  }
  out += "\"error\":";
  base::json::write_string(out, std::string(message));
  out += '}';
  return out;
}

// Replaces the platform's own error text with a fixed body and a suitable status. A failure
// without a status never got a usable answer and is returned unchanged.
PlatformApiFailure map_file_failure(const PlatformApiFailure& failure, bool absolute,
                                    std::string_view path) {
  if (!failure.status) return failure;
  const std::uint16_t status = *failure.status;
  // For an absolute path a 400 is reported as lying outside the workspace. Paths below the two
  // temporary folders get a plain upstream error.
  if (absolute && status == 400) {
    if (path.starts_with("/tmp/") || path.starts_with("/private/tmp/")) {
      return {.message = file_failure_body("upstream_error", std::nullopt), .status = 400};
    }
    return failure_of(WorkspaceFileFailureKind::OutsideWorkspace);
  }
  auto body = [](std::string_view error, std::uint16_t reported) {
    return PlatformApiFailure{.message = file_failure_body(error, std::nullopt), .status = reported};
  };
  if (status == 413) return body("file_too_large", 413);
  if (status == 404) return body("not_found", 404);
  if (status == 403) return body("forbidden", 403);
  // Other client errors keep their number, so 409 stays 409. What remains, such as 500 or 302,
  // becomes 502.
  if (status >= 400 && status <= 499) return body("upstream_error", status);
  return body("upstream_error", 502);
}

// Reads "kind" only when "type" is missing altogether, not when it holds an unknown value. A link
// whose target is a directory counts as a directory, so an entry of type "symlink" can still be
// one.
bool entry_is_directory(const Value& entry) {
  if (!entry.is_object()) return false;
  const Value* type = entry.find("type");
  if (!type) type = entry.find("kind");
  if (type && type->as_string()) {
    std::string_view t = type->as_string()->view();
    if (t == "dir" || t == "directory") return true;
  }
  const Value* target_type = entry.find("symlinkTargetType");
  return target_type && target_type->as_string() && target_type->as_string()->view() == "directory";
}

std::string file_mimetype(const Value& entry, std::string_view path) {
  if (entry.is_object()) {
    // A type given by the platform wins over the guess from the name.
    if (auto m = first_text(entry, {"mimetype", "contentType"})) return *m;
  }
  auto name = path_file_name(path);
  if (!name) return "application/octet-stream";
  auto dot = name->rfind('.');
  // A leading dot marks a hidden name and not an extension, so ".gitignore" gets the general
  // binary type. Only the last dot counts: "a.tar.gz" is looked up as "gz".
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  return std::string(mime_of_extension(name->substr(dot + 1)));
}

// Builds one entry, or nothing when the element names no usable path. The platform's path is
// preferred; otherwise the parent and the name are joined, so parent "/src/" and name "a.cpp" give
// "src/a.cpp".
std::optional<bw::BridgeExplorerEntry> parse_file_entry(const Value& element,
                                                        std::string_view parent_path) {
  if (!element.is_object()) return std::nullopt;
  auto name = text_member(element, "name");
  auto path = text_member(element, "path");
  if (!path) {
    if (!name) return std::nullopt;
    std::string_view parent = parent_path;
    while (parent.starts_with('/')) parent.remove_prefix(1);
    while (parent.ends_with('/')) parent.remove_suffix(1);
    std::string_view own = *name;
    while (own.starts_with('/')) own.remove_prefix(1);
    // A name made only of slashes at the top level leaves nothing to form a path from.
    if (parent.empty() && own.empty()) return std::nullopt;
    if (parent.empty()) {
      path = std::string(own);
    } else if (own.empty()) {
      path = std::string(parent);
    } else {
      path = std::string(parent) + "/" + std::string(own);
    }
  }
  // A path the platform names that climbs out of its folder never reaches the explorer.
  if (climbs_out(*path)) return std::nullopt;
  bw::BridgeExplorerEntry out;
  // Without a name, the last part of the path serves; a path without such a part is used whole.
  out.name = name ? *name : last_segment(*path).value_or(*path);
  out.kind = entry_is_directory(element) ? BridgeExplorerEntryKind::Directory
                                         : BridgeExplorerEntryKind::File;
  out.size = size_member(element);
  out.mimetype = file_mimetype(element, *path);
  out.created_at = first_text(element, {"createdAt", "ctime"});
  out.modified_at = first_text(element, {"updatedAt", "modifiedAt", "mtime"});
  // Moved last, because the name and the type above are read from it.
  out.path = std::move(*path);
  return out;
}

// Reads a folder listing or, with `search`, a result list. Elements that cannot be used are
// skipped one by one, while broken JSON or too long a list fails the whole call.
CoreResult<bw::BridgeExplorerListing> parse_file_entries(std::string_view body,
                                                         std::string_view parent_path,
                                                         bool search) {
  auto root = base::json::parse(body);
  if (!root) return std::unexpected(CoreError::matrix("workspace file list: " + root.error().message));
  const Value& container = container_of(*root);
  const Value* list = nullptr;
  // A folder listing is taken from "children" before "entries". A search accepts an array under
  // "data", an array as the whole answer, or "entries", in that order.
  if (!search) {
    if (container.is_object()) {
      const Value* children = container.find("children");
      if (children && children->is_array()) {
        list = children;
      } else if (const Value* entries = container.find("entries"); entries && entries->is_array()) {
        list = entries;
      }
    }
  } else {
    const Value* data = root->is_object() ? root->find("data") : nullptr;
    if (data && data->is_array()) {
      list = data;
    } else if (root->is_array()) {
      list = &*root;
    } else if (container.is_object()) {
      const Value* entries = container.find("entries");
      if (entries && entries->is_array()) list = entries;
    }
  }
  bw::BridgeExplorerListing out;
  // An answer without a known list gives an empty listing and not an error.
  if (!list) return out;
  // Counts the raw elements, before unusable ones are skipped. A list above the limit is refused
  // and not shortened, so nobody takes a part for the whole.
  if (list->as_array()->size() > bw::kMaxListingEntries) {
    return std::unexpected(CoreError::matrix("workspace file list: too many entries"));
  }
  for (const auto& element : *list->as_array()) {
    // The folder is not applied to search results, so a result without a path of its own is placed
    // by its name alone.
    if (auto entry = parse_file_entry(element, search ? std::string_view() : parent_path)) {
      out.entries.push_back(std::move(*entry));
    }
  }
  return out;
}

// Only broken JSON is an error. An answer that is not an object still gives a record, built from
// the requested path and defaults.
CoreResult<bw::BridgeExplorerMetadata> parse_file_metadata(
    std::string_view body, std::string_view requested_path,
    const std::optional<std::string>& fallback_revision) {
  auto root = base::json::parse(body);
  if (!root) {
    return std::unexpected(CoreError::matrix("workspace file metadata: " + root.error().message));
  }
  static const Value kEmpty = Value::empty_object();
  const Value& record = root->is_object() ? container_of(*root) : kEmpty;
  bw::BridgeExplorerMetadata out;
  out.path = text_member(record, "path").value_or(std::string(requested_path));
  const bool directory = entry_is_directory(record);
  out.kind = directory ? BridgeExplorerEntryKind::Directory : BridgeExplorerEntryKind::File;
  out.symlink_target = text_member(record, "symlinkTarget");
  // A target type other than these three is dropped, so later tests need to know only these.
  if (auto type = text_member(record, "symlinkTargetType");
      type && (*type == "directory" || *type == "broken" || *type == "file")) {
    out.symlink_target_type = type;
  }
  const Value* broken = record.find("isBrokenSymlink");
  // Either sign is enough: the explicit flag or the target type "broken".
  const bool is_broken = (broken && broken->as_bool() && *broken->as_bool()) ||
                         out.symlink_target_type == std::optional<std::string>("broken");
  out.is_broken_symlink = is_broken;
  // The target's path is worked out only for a link to an existing file, since only there is
  // something to open.
  if (out.symlink_target && out.symlink_target_type == std::optional<std::string>("file") &&
      !is_broken) {
    out.symlink_target_path = resolve_workspace_symlink_target_path(out.path, *out.symlink_target);
  }
  out.mimetype = file_mimetype(record, out.path);
  BridgeExplorerClassification classification = BridgeExplorerClassification::Binary;
  const Value* given = record.find("classification");
  std::string_view given_text = given && given->as_string() ? given->as_string()->view() : "";
  // The platform's own classification decides if it is one of the three known words. Otherwise a
  // "text/" type means text, then the list of extensions is tried, and what is left counts as
  // binary.
  if (given_text == "text") {
    classification = BridgeExplorerClassification::Text;
  } else if (given_text == "media") {
    classification = BridgeExplorerClassification::Media;
  } else if (given_text == "binary") {
    classification = BridgeExplorerClassification::Binary;
  } else if (out.mimetype->starts_with("text/")) {
    classification = BridgeExplorerClassification::Text;
  } else {
    auto dot = out.path.rfind('.');
    // Without a dot the whole path is compared, so a file named just "json" counts as text. For
    // "src/a.TS" the extension becomes "ts", which is in the list although its type is not
    // "text/".
    std::string extension = dot == std::string::npos ? out.path : out.path.substr(dot + 1);
    for (char& c : extension) c = ascii_lower(c);
    if (std::find(kTextExtensions.begin(), kTextExtensions.end(), extension) !=
        kTextExtensions.end()) {
      classification = BridgeExplorerClassification::Text;
    }
  }
  out.classification = classification;
  // Text alone is not enough: a directory, a broken link and a link to a directory have no content
  // to read, whatever their extension suggests.
  out.can_read_content = classification == BridgeExplorerClassification::Text && !directory &&
                         !is_broken &&
                         out.symlink_target_type != std::optional<std::string>("directory");
  out.name = text_member(record, "name");
  if (!out.name) out.name = last_segment(out.path);
  out.size = size_member(record);
  out.created_at = first_text(record, {"createdAt", "ctime"});
  out.modified_at = first_text(record, {"updatedAt", "modifiedAt", "mtime"});
  out.revision = first_text(record, {"revision", "version"});
  // The caller's revision is used only when the record has neither "revision" nor "version".
  if (!out.revision) out.revision = fallback_revision;
  out.can_write_content = false;
  out.content_read_error = std::nullopt;
  return out;
}

// Steps into "data" and then "workspace" where they exist, so wrapped and bare records both work.
// The local path is used only for the exact mode "LOCAL" and only when it is not blank; every
// other case gives "/workspace".
std::string workspace_primary_root(const Value& record) {
  const Value* value = &record;
  if (value->is_object()) {
    if (const Value* data = value->find("data")) value = data;
  }
  if (value->is_object()) {
    if (const Value* workspace = value->find("workspace")) value = workspace;
  }
  if (value->is_object()) {
    const Value* mode = value->find("executionMode");
    if (mode && mode->as_string() && mode->as_string()->view() == "LOCAL") {
      if (auto local = text_member(*value, "localPath")) return *local;
    }
  }
  return "/workspace";
}

}  // namespace matrix_core::client::workspace_files_direct
