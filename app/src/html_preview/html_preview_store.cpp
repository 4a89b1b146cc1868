/*
 * Keeps HTML documents in a map under numeric ids and answers scheme requests for them. One insert
 * draws a random nonzero id, the other takes the caller's. A request path under /document/ is
 * parsed back to an id, looked up, and answered with the text plus headers that restrict the page.
 * The map is shared between callers, so insert, remove and respond hold the mutex while they touch
 * it.
 */
#include "app/html_preview/html_preview_store.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "base/crypto/random.hpp"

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

// The query and fragment are cut first, so /document/42?x=1 gives 42, as does /document/+42. An
// empty id, /document/4a and /document/42/ give nothing.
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
  // Digits alone can still be too large: 18446744073709551616 is one past the 64-bit range, and
  // from_chars reports that as an error instead of wrapping.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

matrix_core::CoreResult<std::uint64_t> HtmlPreviewStore::insert(std::string html) {
  std::lock_guard lock(mutex_);
  // A collision with a live document (or 0) is drawn again; with 64 random bits that is as good
  // as never, so a few tries are plenty.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
    if (!base::crypto::fill_random(bytes)) break;
    std::uint64_t id = 0;
    std::memcpy(&id, bytes.data(), sizeof id);
    if (id == 0 || documents_.contains(id)) continue;
    // The text is moved only once the id is settled, so a redrawn id still has it to store.
    documents_.emplace(id, std::move(html));
    return id;
  }
  return std::unexpected(matrix_core::CoreError::other("HTML preview state is unavailable"));
}

// Replaces the document already held under this id, where the other insert never overwrites one.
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
    // The lock spans both the lookup and the copy of the body, because a remove on another thread
    // would free the string the iterator points at.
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
