#include "app/html_preview/html_preview_store.hpp"

#include <charconv>

namespace app {
namespace {

constexpr std::string_view kDocumentPrefix = "/document/";

shell::SchemeResponse empty_answer(int status) {
  shell::SchemeResponse response;
  response.status = status;
  response.mime.clear();
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

}  // namespace

std::optional<std::uint64_t> html_preview_document_id(std::string_view path) {
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) {
    path = path.substr(0, cut);
  }
  if (path.empty()) path = "/";
  if (!path.starts_with(kDocumentPrefix)) return std::nullopt;
  std::string_view digits = path.substr(kDocumentPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

void HtmlPreviewStore::insert(std::uint64_t id, std::string html) {
  std::lock_guard lock(mutex_);
  documents_.insert_or_assign(id, std::move(html));
}

bool HtmlPreviewStore::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return documents_.erase(id) > 0;
}

shell::SchemeResponse HtmlPreviewStore::respond(const shell::SchemeRequest& request) const {
  if (request.method != "GET") return empty_answer(405);
  const auto id = html_preview_document_id(request.path);
  if (!id) return empty_answer(404);
  shell::SchemeResponse response;
  {
    std::lock_guard lock(mutex_);
    auto it = documents_.find(*id);
    if (it == documents_.end()) return empty_answer(404);
    response.body.assign(it->second.begin(), it->second.end());
  }
  response.status = 200;
  response.mime = "text/html; charset=utf-8";
  response.headers.emplace_back("Content-Security-Policy",
                                std::string(kHtmlPreviewContentSecurityPolicy));
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace app
