/*
 * Answers page requests for local files, limited to those under the data directory that match a
 * scope pattern. The handler posts the work to the runtime's blocking executor, where
 * asset_response checks the method, lets asset_scope_file turn the request path into a real file,
 * then sizes, reads and answers it. A file is served only if both its location and a pattern admit
 * it. A refused path and a missing file give the same 404.
 */
#include "app/entry/asset_scheme.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <utility>

#include <asio/post.hpp>

#include "base/url/percent_encoding.hpp"

namespace app {
namespace {

constexpr std::string_view kDataPrefix = "$APPLOCALDATA/";

std::vector<std::string> segments_of(std::string_view pattern) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= pattern.size()) {
    std::size_t slash = pattern.find('/', from);
    if (slash == std::string_view::npos) slash = pattern.size();
    // Empty segments are dropped, so "a//b/" gives "a" and "b".
    if (slash > from) out.emplace_back(pattern.substr(from, slash - from));
    from = slash + 1;
  }
  return out;
}

// Pattern segments against path segments; "**" takes any number of them (a last one at least one) (the table keeps each
// pair's answer, so the match stays quadratic at worst).
bool match(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
  const std::size_t n = pattern.size();
  const std::size_t m = path.size();
  // ok[i][j] tells whether the pattern from segment i on matches the path from segment j on. The
  // table is filled from the end because a row reads the one after it.
  std::vector<std::vector<char>> ok(n + 1, std::vector<char>(m + 1, 0));
  ok[n][m] = 1;
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      if (pattern[i] == "**" && i + 1 == n) {
        ok[i][j] = j < m;  // a last "**" takes what lies below, not the folder itself
      } else if (pattern[i] == "**") {
        ok[i][j] = ok[i + 1][j] || (j < m && ok[i][j + 1]);
      } else if (j < m && (pattern[i] == "*" || pattern[i] == path[j])) {
        // "*" stands for one whole segment. Inside a longer one it is an ordinary character, so
        // "*.png" matches only a file of that very name.
        ok[i][j] = ok[i + 1][j + 1];
      }
    }
  }
  return ok[0][0] != 0;
}

struct MimeEntry {
  std::string_view extension;
  std::string_view mime;
};

constexpr std::array kMimeTypes{
    MimeEntry{".png", "image/png"},        MimeEntry{".jpg", "image/jpeg"},
    MimeEntry{".jpeg", "image/jpeg"},      MimeEntry{".gif", "image/gif"},
    MimeEntry{".webp", "image/webp"},      MimeEntry{".svg", "image/svg+xml"},
    MimeEntry{".bmp", "image/bmp"},        MimeEntry{".avif", "image/avif"},
    MimeEntry{".mp3", "audio/mpeg"},       MimeEntry{".m4a", "audio/mp4"},
    MimeEntry{".aac", "audio/aac"},        MimeEntry{".wav", "audio/wav"},
    MimeEntry{".ogg", "audio/ogg"},        MimeEntry{".opus", "audio/ogg"},
    MimeEntry{".flac", "audio/flac"},      MimeEntry{".webm", "video/webm"},
    MimeEntry{".mp4", "video/mp4"},        MimeEntry{".mov", "video/quicktime"},
    MimeEntry{".pdf", "application/pdf"},  MimeEntry{".txt", "text/plain; charset=utf-8"},
};

std::string mime_of(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& entry : kMimeTypes) {
    if (entry.extension == extension) return std::string(entry.mime);
  }
  return "application/octet-stream";
}

}  // namespace

bool in_asset_scope(const std::filesystem::path& relative, const std::vector<std::string>& scope) {
  std::vector<std::string> path;
  for (const auto& part : relative) {
    std::string s = part.string();
    // Only plain names may reach the matcher: ".." could lead out of a folder that a pattern had
    // matched, and a trailing slash shows up as an empty part.
    if (s.empty() || s == "." || s == ".." || s == "/") return false;
    path.push_back(std::move(s));
  }
  if (path.empty()) return false;
  return std::ranges::any_of(scope, [&](const std::string& pattern) {
    std::string_view p = pattern;
    return p.starts_with(kDataPrefix) && match(segments_of(p.substr(kDataPrefix.size())), path);
  });
}

std::optional<std::filesystem::path> asset_scope_file(std::string_view request_path,
                                                      const std::filesystem::path& data_dir,
                                                      const std::vector<std::string>& scope) {
  // Only one slash goes: "/%2Fdata%2Fa.png" decodes to the absolute "/data/a.png", while
  // "/data/a.png" becomes relative and is refused below.
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  std::string decoded = base::url::percent_decode(request_path);
  // The system sees a path only up to its first NUL, so such a text would name another file.
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path asked(decoded);
  if (!asked.is_absolute()) return std::nullopt;
  std::error_code ec;
  // Symbolic links and ".." are resolved before the scope is checked, so the real location is what
  // counts. The call also fails for a missing file.
  std::filesystem::path file = std::filesystem::canonical(asked, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec) || ec) return std::nullopt;
  std::filesystem::path root = std::filesystem::canonical(data_dir, ec);
  if (ec) return std::nullopt;
  // Comparing whole components keeps "/d/app2/x" out of the root "/d/app". For
  // "/d/app/media/a.png", rest starts at "media".
  auto [stop, rest] = std::ranges::mismatch(root, file);
  if (stop != root.end() || rest == file.end()) return std::nullopt;
  std::filesystem::path relative;
  for (auto it = rest; it != file.end(); ++it) relative /= *it;
  if (!in_asset_scope(relative, scope)) return std::nullopt;
  return file;
}

shell::SchemeResponse asset_response(const shell::SchemeRequest& request,
                                     const std::filesystem::path& data_dir,
                                     const std::vector<std::string>& scope) {
  if (request.method != "GET" && request.method != "HEAD") {
    return shell::SchemeResponse::text(405, "method not allowed");
  }
  auto file = asset_scope_file(request.path, data_dir, scope);
  if (!file) return shell::SchemeResponse::text(404, "not found");
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(*file, ec);
  if (ec) return shell::SchemeResponse::text(404, "not found");
  // The limit is tested before the buffer takes the file's size.
  if (size > kMaxAssetBytes) return shell::SchemeResponse::text(413, "file too large");
  shell::Bytes body;
  if (request.method == "GET") {
    std::ifstream in(*file, std::ios::binary);
    body.resize(static_cast<std::size_t>(size));
    // A file that has shrunk since its size was taken ends as a 404 instead of a short body.
    if (!in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(size))) {
      return shell::SchemeResponse::text(404, "not found");
    }
  }
  shell::SchemeResponse response = shell::respond_with_range(request, mime_of(*file), std::move(body));
  // Keeps the page engine from guessing another type, which matters when an unknown extension gave
  // application/octet-stream.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

shell::SchemeHandler asset_scheme_handler(std::shared_ptr<base::Runtime> runtime,
                                          std::filesystem::path data_dir,
                                          std::vector<std::string> scope) {
  // The handler and its posted jobs share one constant copy of the folder and scope, so a job
  // still has them if the handler goes away first.
  auto shared = std::make_shared<const std::pair<std::filesystem::path, std::vector<std::string>>>(
      std::move(data_dir), std::move(scope));
  return [runtime = std::move(runtime), shared](shell::SchemeRequest request,
                                                shell::SchemeResponder responder) {
    asio::post(runtime->blocking_executor(),
               [shared, request = std::move(request), responder = std::move(responder)]() mutable {
                 responder.respond(asset_response(request, shared->first, shared->second));
               });
  };
}

}  // namespace app
