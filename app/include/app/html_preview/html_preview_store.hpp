#pragma once
// The HTML documents shown by the preview window, served under the `html-preview` scheme
// ("html-preview://localhost/document/<id>"). Shared between the scheme handler and the commands
// that put documents in; safe from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/error/core_error.hpp"
#include "shell/api/scheme.hpp"

namespace app {

// The policy every served document runs under: inline and remote scripts and styles as a page
// of its own would have them, but no frames, workers, plugins or form posts.
inline constexpr std::string_view kHtmlPreviewContentSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval' http: https: data: blob:; "
    "style-src 'unsafe-inline' http: https: data: blob:; img-src http: https: data: blob:; "
    "font-src http: https: data:; media-src http: https: data: blob:; "
    "connect-src http: https: ws: wss:; base-uri http: https:; form-action 'none'; "
    "frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'";

// The document number in a scheme path "/document/<id>": decimal digits after one optional
// "+", leading zeros allowed, within 64 bits; anything else is none.
std::optional<std::uint64_t> html_preview_document_id(std::string_view path);

class HtmlPreviewStore {
 public:
  // Stores the document under a fresh identifier drawn at random (never 0, never one in use), so
  // that the address of a document cannot be guessed from another one; Other "HTML preview state
  // is unavailable" when no identifier could be drawn.
  matrix_core::CoreResult<std::uint64_t> insert(std::string html);
  // Puts (or replaces) the document `id` (a document address a caller already made).
  void insert(std::uint64_t id, std::string html);
  // Removes the document; false when there was none.
  bool remove(std::uint64_t id);

  // The response for a request of the scheme: 200 with the document named by the request's
  // path (with its content policy), 404 for any other path, 405 for a method other than GET.
  // Every answer forbids caching.
  shell::SchemeResponse respond(const shell::SchemeRequest& request) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::string> documents_;
};

}  // namespace app
