#pragma once
// The HTML documents shown by the preview window, served under the `html-preview` scheme
// ("html-preview://localhost/<id>"). Shared between the scheme handler and the commands that
// put documents in; safe from any thread.

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/api/scheme.hpp"

namespace app {

class HtmlPreviewStore {
 public:
  // Puts (or replaces) the document `id`.
  void insert(std::string id, std::string html);
  // Removes the document; false when there was none.
  bool remove(std::string_view id);

  // The response for a request of the scheme: 200 with the document named by the request's
  // path, 404 for any other path, 405 for a method other than GET or HEAD.
  shell::SchemeResponse respond(const shell::SchemeRequest& request) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> documents_;
};

}  // namespace app
