/*
 * Reads a saved window state entry by entry and instantiates the codecs for window payloads. Text
 * that does not parse, or is not an object, fails the whole read; a single bad entry is only set
 * aside in skipped with its reason, so the other windows are still restored.
 */
#include "app/ipc_codecs/window_payloads.hpp"

#include "base/json/content.hpp"
#include "base/json/reader.hpp"

namespace app::ipc {

std::expected<WindowStateDocument, std::string> read_window_state_document(std::string_view text) {
  // Buffered in input order, so that a key repeated inside an entry is seen (and refused).
  base::json::Reader reader(text);
  base::json::Content content;
  // Reading and finishing must both succeed, and the error is taken from the reader in either
  // case.
  if (!base::json::Content::read(reader, content) || !reader.finish()) {
    return std::unexpected(reader.take_error().message);
  }
  const base::json::Content::Members* windows = content.as_object();
  if (!windows) return std::unexpected(std::string("the window state is not a JSON object"));
  WindowStateDocument document;
  for (const base::json::ContentMember& entry : *windows) {
    auto state = base::json::from_content<PersistedWindowState>(entry.value);
    if (state) {
      // For a window key that appears twice the later readable entry wins. If the later one is
      // bad, the earlier state stays and the key is listed in skipped as well.
      document.windows.insert_or_assign(entry.key, std::move(*state));
    } else {
      document.skipped.emplace_back(entry.key, std::string(state.error().reason()));
    }
  }
  return document;
}

}  // namespace app::ipc

// The codecs declared in window_payloads.hpp, generated once, here.
template struct base::json::Record<app::ipc::PersistedWindowState>;
template struct base::json::Record<app::ipc::OrganizationSelection>;
template struct base::json::Record<app::ipc::ScreenCapturePayload>;
template struct base::json::Record<app::ipc::HtmlPreviewTabPayload>;
template struct base::json::Record<app::ipc::HtmlPreviewTabsPayload>;
template struct base::json::Record<app::ipc::MeetingInvitation>;
