/*
 * Checks requests to preview HTML files and keeps the list of open preview tabs. A request goes
 * through validate_html_preview_request, which returns a cleaned copy; upsert then reuses the tab
 * with the same provider, workspace and path or adds one. Methods that swap or remove a document
 * hand back its old id, so the caller learns which document is no longer shown. One mutex guards
 * the tabs, the active tab, the token and the id counter, and snapshot builds the page's data
 * under it.
 */
#include "app/commands/core/html_preview_tabs.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/crypto/uuid.hpp"
#include "base/text/text.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"

namespace app::commands {
namespace {

using matrix_core::CoreError;

std::optional<std::string> trimmed_optional(const std::optional<std::string>& text) {
  if (!text || base::text::is_blank(*text)) return std::nullopt;
  return std::string(base::text::trim(*text));
}

// The last component of the path, as path rules read it (none for "", "." or "..").
std::optional<std::string_view> file_name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

// Compares the extension without regard to ASCII case: "Report.HTML" passes, "page.html.txt" does
// not, and ".html" is refused because its only dot comes first and leaves no name.
bool is_html_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "html" || ext == "htm";
}

// Does not hand out 0: a counter standing at 0 gives 1, then 2, and the same step covers a counter
// that has wrapped round.
std::uint64_t take_id(std::uint64_t& counter) {
  if (counter == 0) counter = 1;
  return counter++;
}

// A token the page must show with its actions; without a random source there is no token that
// could not be guessed, and the process does not go on without one.
std::string new_token() {
  auto id = base::crypto::Uuid::generate();
  if (!id) std::abort();
  std::string text = id->to_string();
  std::erase(text, '-');
  return text;
}

// A tab's caption: the path's last component when it is a plain file name, else the whole path.
// Empty components (repeated or trailing separators) and "." components after the first are
// passed over, so "reports/index.html/" is still "index.html".
std::string tab_label(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  bool leading = true;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty() && !(part == "." && !leading)) parts.push_back(part);
    // A leading slash also ends the leading state, as it gives an empty part with slash at 0. So
    // "./a" keeps its "." as a part, while "/." is left with no parts and the caption is the whole
    // path.
    if (!part.empty() || slash == 0) leading = false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (parts.empty()) return path;
  std::string_view last = parts.back();
  const bool normal = last != "." && last != ".." && !last.empty();
  if (!normal || !base::text::is_valid_utf8(last)) return path;
  return std::string(last);
}

}  // namespace

// Accepts a relative path of one or more plain parts. "a/b" passes; "a//b" and "a/" fail on an
// empty part, "a/../b" fails on "..", and a leading slash, a backslash or "://" fails before the
// split. Outer blanks are ignored for the check, but the caller's text is not changed.
matrix_core::CoreResult<void> check_bridge_provider_path(std::string_view provider) {
  std::string_view trimmed = base::text::trim(provider);
  auto invalid = std::unexpected(CoreError::invalid_argument("invalid bridge provider"));
  if (trimmed.empty() || trimmed.find('\\') != std::string_view::npos ||
      trimmed.find("://") != std::string_view::npos || trimmed.front() == '/') {
    return invalid;
  }
  for (std::size_t start = 0;;) {
    std::size_t end = trimmed.find('/', start);
    std::string_view part =
        trimmed.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return invalid;
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

matrix_core::CoreResult<OpenHtmlPreviewRequest> validate_html_preview_request(
    OpenHtmlPreviewRequest request) {
  std::string workspace(base::text::trim(request.workspace_id));
  if (workspace.empty()) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  if (auto ok = check_bridge_provider_path(request.bridge_provider); !ok) {
    return std::unexpected(ok.error());
  }
  // The name is a view into request.path, so the path may be moved out only after this check.
  auto name = file_name_of(request.path);
  if (!name || !is_html_name(*name)) {
    return std::unexpected(CoreError::invalid_argument("only HTML files can be previewed"));
  }
  std::string title(base::text::trim(request.title));
  std::string notice(base::text::trim(request.notice));
  // size() counts bytes, not characters: 86 Chinese characters of three UTF-8 bytes each make 258
  // and are refused as a title.
  if (title.empty() || title.size() > 256 || notice.empty() || notice.size() > 512) {
    return std::unexpected(CoreError::invalid_argument("invalid HTML preview labels"));
  }
  OpenHtmlPreviewRequest out;
  out.workspace_id = std::move(workspace);
  out.bridge_provider = matrix_core::bridge_provider_segment(request.bridge_provider);
  out.room_id = trimmed_optional(request.room_id);
  out.conversation_id = trimmed_optional(request.conversation_id);
  out.source_type = trimmed_optional(request.source_type);
  out.source_id = trimmed_optional(request.source_id);
  out.tunnel_id = trimmed_optional(request.tunnel_id);
  out.source = trimmed_optional(request.source);
  out.execution_environment_id = trimmed_optional(request.execution_environment_id);
  // The path is kept exactly as sent, blanks included, and upsert compares it whole.
  out.path = std::move(request.path);
  out.title = std::move(title);
  out.notice = std::move(notice);
  return out;
}

// The document ids are collected before the list is emptied. The tab id counter is left running,
// so a late message about an old tab does not match one opened afterwards.
std::vector<std::uint64_t> HtmlPreviewTabs::clear() {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> documents;
  for (const auto& tab : tabs_) documents.push_back(tab.document_id);
  tabs_.clear();
  active_.reset();
  token_.reset();
  return documents;
}

void HtmlPreviewTabs::rotate_action_token() {
  std::lock_guard lock(mutex_);
  token_ = new_token();
}

// The result has three forms: an id means an existing tab got a new document and this was its old
// one, an empty optional means a tab was added, and an error means the list is full. Either
// success makes the tab active.
matrix_core::CoreResult<std::optional<std::uint64_t>> HtmlPreviewTabs::upsert(
    const OpenHtmlPreviewRequest& request, std::string document_url, std::uint64_t document_id) {
  std::lock_guard lock(mutex_);
  std::string label = tab_label(request.path);
  for (auto& tab : tabs_) {
    if (tab.request.bridge_provider == request.bridge_provider &&
        tab.request.workspace_id == request.workspace_id && tab.request.path == request.path) {
      std::uint64_t previous = tab.document_id;
      tab.request = request;
      tab.label = std::move(label);
      tab.document_url = std::move(document_url);
      tab.document_id = document_id;
      active_ = tab.tab_id;
      return previous;
    }
  }
  // Checked only after the search, so a file that is already open can still be refreshed when the
  // list is full.
  if (tabs_.size() >= kMaxHtmlPreviewTabs) {
    return std::unexpected(CoreError::invalid_argument(
        fmt::format("HTML preview supports at most {} tabs", kMaxHtmlPreviewTabs)));
  }
  Tab tab{request, std::move(label), std::move(document_url), take_id(next_tab_id_), document_id};
  active_ = tab.tab_id;
  tabs_.push_back(std::move(tab));
  return std::optional<std::uint64_t>();
}

// Swaps the document of one tab without changing which tab is active; an unknown tab id changes
// nothing and gives an empty result.
std::optional<std::uint64_t> HtmlPreviewTabs::replace_document(std::uint64_t tab_id,
                                                               std::string document_url,
                                                               std::uint64_t document_id) {
  std::lock_guard lock(mutex_);
  for (auto& tab : tabs_) {
    if (tab.tab_id != tab_id) continue;
    std::uint64_t previous = tab.document_id;
    tab.document_url = std::move(document_url);
    tab.document_id = document_id;
    return previous;
  }
  return std::nullopt;
}

bool HtmlPreviewTabs::activate(std::uint64_t tab_id) {
  std::lock_guard lock(mutex_);
  for (const auto& tab : tabs_) {
    if (tab.tab_id == tab_id) {
      active_ = tab_id;
      return true;
    }
  }
  return false;
}

std::optional<std::uint64_t> HtmlPreviewTabs::close(std::uint64_t tab_id) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].tab_id != tab_id) continue;
    std::uint64_t document = tabs_[i].document_id;
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(i));
    // After the erase, index i is the tab that stood to the right. With tabs 1, 2, 3 and 2 active,
    // closing 2 activates 3; closing 3 next finds nothing at index 1 and activates 1; closing 1
    // leaves none active. Closing a tab that is not active leaves the choice alone.
    if (active_ == tab_id) {
      if (i < tabs_.size()) {
        active_ = tabs_[i].tab_id;
      } else if (i > 0) {
        active_ = tabs_[i - 1].tab_id;
      } else {
        active_.reset();
      }
    }
    return document;
  }
  return std::nullopt;
}

// Returns a copy, so the caller can go on using it after the tab is closed.
std::optional<OpenHtmlPreviewRequest> HtmlPreviewTabs::request_of(std::uint64_t tab_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& tab : tabs_) {
    if (tab.tab_id == tab_id) return tab.request;
  }
  return std::nullopt;
}

std::optional<std::string> HtmlPreviewTabs::token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

std::size_t HtmlPreviewTabs::size() const {
  std::lock_guard lock(mutex_);
  return tabs_.size();
}

HtmlPreviewTabs::Snapshot HtmlPreviewTabs::snapshot(bool chinese, bool pinned) const {
  std::lock_guard lock(mutex_);
  Snapshot out;
  for (const auto& tab : tabs_) {
    out.payload.tabs.push_back({.tab_id = tab.tab_id,
                                .label = tab.label,
                                .title = tab.request.title,
                                .path = tab.request.path,
                                .notice = tab.request.notice,
                                .src = tab.document_url});
    // The active title is filled only when active_ names a listed tab; with no tabs it keeps its
    // default.
    if (active_ == tab.tab_id) out.active_title = tab.request.title;
  }
  out.payload.active_tab_id = active_;
  // The preview is never kept above other windows; the labels stay for the page's contract.
  out.payload.pinnable = false;
  out.payload.pinned = pinned;
  out.payload.pin_label = chinese ? "置顶窗口" : "Keep on Top";
  out.payload.unpin_label = chinese ? "取消置顶" : "Unpin Window";
  return out;
}

}  // namespace app::commands

// The request codec declared in html_preview_tabs.hpp, generated once, here.
template struct base::json::Record<app::commands::OpenHtmlPreviewRequest>;
