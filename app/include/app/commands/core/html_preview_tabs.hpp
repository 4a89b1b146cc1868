#pragma once
// The tabs of the isolated HTML preview window: one per workspace file (by provider, workspace
// and path), at most 20, each showing one document of the preview store; the active tab; and the
// random token the window's page must carry in its action URLs. Safe from any thread: every
// operation holds the list's lock only for its own few steps.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc_codecs/window_payloads.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

// The open command's request, validated: ids and labels trimmed, the optional members trimmed
// and absent when blank, the path as given.
struct OpenHtmlPreviewRequest {
  std::string workspace_id;
  std::string bridge_provider;
  std::optional<std::string> room_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> source;
  std::optional<std::string> execution_environment_id;
  std::string path;
  std::string title;
  std::string notice;
};

// The provider check of the bridge windows' requests: after trimming white space, not empty, no
// backslash, no "://", no leading "/", and no empty, "." or ".." part between slashes (InvalidArgument
// "invalid bridge provider").
matrix_core::CoreResult<void> check_bridge_provider_path(std::string_view provider);

// Checks in order: the workspace id ("workspace id is required"), the provider
// (check_bridge_provider_path), an HTML file name at the end of the path ("only HTML files can be previewed"), the
// title (1 to 256 bytes) and the notice (1 to 512 bytes) ("invalid HTML preview labels").
matrix_core::CoreResult<OpenHtmlPreviewRequest> validate_html_preview_request(
    OpenHtmlPreviewRequest request);

inline constexpr std::size_t kMaxHtmlPreviewTabs = 20;

class HtmlPreviewTabs {
 public:
  struct Tab {
    OpenHtmlPreviewRequest request;
    std::string label;
    std::string document_url;
    std::uint64_t tab_id = 0;
    std::uint64_t document_id = 0;
  };

  // Drops every tab, the active tab and the token; the dropped tabs' documents.
  std::vector<std::uint64_t> clear();
  // Gives the list a new random token, which no earlier window knew.
  void rotate_action_token();
  // The tab of the request's file takes the document and becomes active (its earlier document
  // returned), or a new tab is added and made active; InvalidArgument "HTML preview supports at
  // most 20 tabs" when 20 others are open.
  matrix_core::CoreResult<std::optional<std::uint64_t>> upsert(const OpenHtmlPreviewRequest& request,
                                                               std::string document_url,
                                                               std::uint64_t document_id);
  // The tab's earlier document, or none when the tab is gone.
  std::optional<std::uint64_t> replace_document(std::uint64_t tab_id, std::string document_url,
                                                std::uint64_t document_id);
  // False when no tab has the id.
  bool activate(std::uint64_t tab_id);
  // The closed tab's document, or none when no tab has the id. The tab after it (else before it)
  // becomes active when it was.
  std::optional<std::uint64_t> close(std::uint64_t tab_id);
  std::optional<OpenHtmlPreviewRequest> request_of(std::uint64_t tab_id) const;
  std::optional<std::string> token() const;
  std::size_t size() const;

  // The page's payload, and the active tab's title.
  struct Snapshot {
    ipc::HtmlPreviewTabsPayload payload;
    std::optional<std::string> active_title;
  };
  Snapshot snapshot(bool chinese, bool pinned) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Tab> tabs_;
  std::optional<std::uint64_t> active_;
  std::uint64_t next_tab_id_ = 1;
  std::optional<std::string> token_;
};

}  // namespace app::commands

template <>
struct base::json::Codec<app::commands::OpenHtmlPreviewRequest>
    : base::json::Record<app::commands::OpenHtmlPreviewRequest> {
  using R = app::commands::OpenHtmlPreviewRequest;
  static constexpr std::string_view name = "OpenHtmlPreviewRequest";
  static constexpr auto fields = Fields{
      field("workspaceId", &R::workspace_id),
      field("bridgeProvider", &R::bridge_provider),
      field("roomId", &R::room_id),
      field("conversationId", &R::conversation_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
      field("source", &R::source),
      field("executionEnvironmentId", &R::execution_environment_id),
      field("path", &R::path),
      field("title", &R::title),
      field("notice", &R::notice),
  };
};
extern template struct base::json::Record<app::commands::OpenHtmlPreviewRequest>;
