#include "app/html_preview/html_preview_store.hpp"

namespace app {

void HtmlPreviewStore::insert(std::string id, std::string html) {
  std::lock_guard lock(mutex_);
  documents_.insert_or_assign(std::move(id), std::move(html));
}

bool HtmlPreviewStore::remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = documents_.find(id);
  if (it == documents_.end()) return false;
  documents_.erase(it);
  return true;
}

shell::SchemeResponse HtmlPreviewStore::respond(const shell::SchemeRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    return shell::SchemeResponse::text(405, "method not allowed");
  }
  std::string_view id = request.path;
  if (id.starts_with('/')) id.remove_prefix(1);
  if (auto cut = id.find_first_of("?#"); cut != std::string_view::npos) id = id.substr(0, cut);
  std::lock_guard lock(mutex_);
  auto it = documents_.find(id);
  if (id.empty() || it == documents_.end()) {
    return shell::SchemeResponse::text(404, "preview not found");
  }
  shell::SchemeResponse response;
  response.status = 200;
  response.mime = "text/html; charset=utf-8";
  response.headers.emplace_back("Cache-Control", "no-store");
  if (request.method == "GET") response.body.assign(it->second.begin(), it->second.end());
  return response;
}

}  // namespace app
