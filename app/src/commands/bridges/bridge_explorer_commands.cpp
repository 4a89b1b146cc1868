// The bridge explorer's browsing commands: a directory's listing, a search of the tree, one
// entry's metadata, a file's text and a directory's git status, read from the workspace's bridge
// service, or for a platform workspace from the platform's own file API (read-only). Paths are
// checked before anything is sent, and entries the service names outside the workspace never
// reach the window.
#include "app/commands/bridges/bridge_explorer_commands.hpp"

#include <chrono>

#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "base/text/text.hpp"
#include "bridge_explorer_frame.hpp"
#include "matrix_core/bridge_workspace/explorer_answers.hpp"
#include "matrix_core/client/bridge_facade/workspace_files.hpp"
#include "matrix_core/platform_api/workspace_files.hpp"

namespace app::commands {
namespace {

namespace bw = matrix_core::bridge_workspace;
namespace requests = matrix_core::bridge_workspace::requests;
namespace wfd = matrix_core::client::workspace_files_direct;
using bridge_explorer::BridgeWorkspaceContext;

// Limits for the bridge route: 90 seconds for a search and 600,000 ms, which is ten minutes, for a
// file's text. Listing and metadata pass no timeout of their own, and the route to a platform's
// file API takes none from here.
constexpr std::chrono::milliseconds kSearchTimeout{90'000};
constexpr std::chrono::milliseconds kContentTimeout{600'000};
// The longest keyword a search of a platform workspace sends.
constexpr std::size_t kMaxDirectKeyword = 256;

using bridge_explorer::GitStatusRequest;
using bridge_explorer::PathRequest;
using bridge_explorer::SearchRequest;
using bridge_explorer::WriteContentRequest;
template <class T>
using Reply = ipc::Reply<T>;

// For a platform workspace: the action on its own file API, the answer read by `parse` (body,
// path, file version).
template <class T, class Parse>
base::Task<Reply<T>> direct_read(std::shared_ptr<ipc::Call> call,
                                 bridge_explorer::BridgeWorkspaceContext workspace,
                                 std::string action, std::string path,
                                 std::optional<std::string> keyword, Parse parse) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The path is copied into the call, not moved, because `parse` needs it again once the answer is
  // there. Workspace, action and keyword are not used afterwards and are moved.
  auto reading = bridge_explorer::read_direct(*core, std::move(workspace), std::move(action), path,
                                              std::move(keyword));
  auto file = co_await std::move(reading);
  if (!file) co_return std::unexpected(file.error());
  // `parse` gets a view of a body that dies with this coroutine, so what it returns must own its
  // text. The file version comes from the response beside the body and may be absent.
  co_return core_reply<T>(parse(file->response.body, path, file->response.file_version));
}

// One GET of a files endpoint for a path, its answer read by `parse`, or for a platform workspace
// by `parse_direct`. A file outside the workspace's tree (`external`) is always read through the
// bridge.
template <class T, class Parse, class ParseDirect>
base::Task<Reply<T>> files_read(std::shared_ptr<ipc::Call> call, PathRequest request,
                                std::string endpoint, bool external, std::string label,
                                std::uint64_t max_body,
                                std::optional<std::chrono::milliseconds> timeout, Parse parse,
                                ParseDirect parse_direct) {
  // Turns the request into a workspace and a path. The path is then copied out, because both
  // routes below move `args` away while the bridge route still needs the path to read the answer.
  auto args = bridge_explorer::path_call_of(std::move(request));
  std::string path = args.path;
  // `external` is tested first, so a file outside the tree goes to the bridge even when its
  // workspace would qualify for the platform's API. `max_body`, `timeout` and `label` have no
  // effect on the direct route.
  if (!external && bridge_explorer::takes_direct_route(args.workspace)) {
    auto reading = direct_read<T>(std::move(call), std::move(args.workspace), std::move(endpoint),
                                  std::move(path), std::nullopt, std::move(parse_direct));
    co_return co_await std::move(reading);
  }
  auto reading = bridge_explorer::read_file(call, std::move(args),
                                            {.endpoint = std::move(endpoint),
                                             .external = external,
                                             .label = std::move(label),
                                             .max_body = max_body,
                                             .timeout = timeout,
                                             .over_limit = std::nullopt,
                                             .bridge_max_body = std::nullopt});
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(body.error());
  // A failure of the transfer was returned above as it came. From here on a failure means that the
  // body arrived but could not be read, and core_reply turns that core error into the reply.
  co_return core_reply<T>(parse(body->body, path));
}

base::Task<Reply<bw::BridgeExplorerListing>> bridge_explorer_list_files(
    std::shared_ptr<ipc::Call> call, PathRequest request) {
  // Both routes answer with the same listing type, so the window need not know which one was
  // taken. The size limit given here holds for the bridge route.
  auto reading = files_read<bw::BridgeExplorerListing>(
      std::move(call), std::move(request), "list", false, "bridge workspace list",
      bw::kListingAnswerLimit, std::nullopt,
      [](std::string_view body, std::string_view path) {
        // The requested folder goes to the parser with the body. A search, which has no folder,
        // hands the same parser an empty path.
        return bw::parse_bridge_workspace_entries(body, path);
      },
      [](std::string_view body, std::string_view path, const std::optional<std::string>&) {
        return wfd::parse_file_entries(body, path, false);
      });
  co_return co_await std::move(reading);
}

// The two content flags are always written, false when the bridge leaves them out.
base::Task<Reply<bw::BridgeExplorerMetadata>> read_metadata(std::shared_ptr<ipc::Call> call,
                                                            PathRequest request, bool external,
                                                            std::string label) {
  // Shared by the metadata commands for files inside and outside the tree. `external` is used
  // twice: it keeps files_read on the bridge route, and the parser is told of it so that it reads
  // the path by the matching rule.
  auto reading = files_read<bw::BridgeExplorerMetadata>(
      std::move(call), std::move(request), "metadata", external, std::move(label),
      bw::kMetadataAnswerLimit, std::nullopt,
      [external](std::string_view body, std::string_view path) {
        auto meta = bw::parse_bridge_workspace_metadata(body, path, external);
        if (meta) {
          // An absent flag becomes an explicit false, while a true or false from the bridge stays
          // as it is. A file whose answer mentions neither flag is therefore reported as neither
          // readable nor writable. Metadata from the platform's API is passed on as its own parser
          // made it.
          meta->can_read_content = meta->can_read_content.value_or(false);
          meta->can_write_content = meta->can_write_content.value_or(false);
        }
        return meta;
      },
      [](std::string_view body, std::string_view path, const std::optional<std::string>& version) {
        return wfd::parse_file_metadata(body, path, version);
      });
  co_return co_await std::move(reading);
}

base::Task<Reply<std::string>> read_content(std::shared_ptr<ipc::Call> call, PathRequest request,
                                            bool external, std::string label) {
  // Text gets its own, larger allowance of time than the other reads, kContentTimeout, together
  // with its own answer limit. The bridge's body is not handed on raw: parse_bridge_workspace_text
  // extracts the text or fails.
  auto reading = files_read<std::string>(
      std::move(call), std::move(request), "content", external, std::move(label),
      bw::kContentAnswerLimit, kContentTimeout,
      [](std::string_view body, std::string_view) { return bw::parse_bridge_workspace_text(body); },
      [](std::string_view body, std::string_view,
         const std::optional<std::string>&) -> matrix_core::CoreResult<std::string> {
        if (auto valid = base::text::validate_utf8(body); !valid) {
          return std::unexpected(matrix_core::CoreError::matrix(
              "workspace file content is not utf-8: " + valid.error().message));
        }
        return std::string(body);
      });
  co_return co_await std::move(reading);
}

// A file's text in the workspace's own tree, read by the core from its platform or its bridge.
base::Task<Reply<std::string>> bridge_explorer_get_content(std::shared_ptr<ipc::Call> call,
                                                           PathRequest request) {
  // Unlike the other reads this one does not go through files_read: the core function picks the
  // route itself. No answer limit or timeout is passed from here, so changing kContentTimeout does
  // not affect this command.
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto args = bridge_explorer::path_call_of(std::move(request));
  auto reading = matrix_core::get_bridge_workspace_file_content(
      std::move(*core), std::move(args.workspace.provider), std::move(args.workspace.workspace_id),
      std::move(args.path), std::move(args.workspace.context));
  auto text = co_await std::move(reading);
  co_return core_reply<std::string>(std::move(text));
}

base::Task<Reply<bw::BridgeExplorerMetadata>> bridge_explorer_get_metadata(
    std::shared_ptr<ipc::Call> call, PathRequest request) {
  // Not a coroutine itself: it returns the task of read_metadata. That is sound because call,
  // request and label are passed by value and live in the inner coroutine's frame, not in this
  // function's.
  return read_metadata(std::move(call), std::move(request), false, "bridge workspace metadata");
}

base::Task<Reply<bw::BridgeExplorerMetadata>> bridge_explorer_get_external_file_metadata(
    std::shared_ptr<ipc::Call> call, PathRequest request) {
  // With `external` set to true the read stays on the bridge, whatever the source type of the
  // workspace says.
  return read_metadata(std::move(call), std::move(request), true,
                       "bridge workspace external metadata");
}

base::Task<Reply<std::string>> bridge_explorer_get_external_file_content(
    std::shared_ptr<ipc::Call> call, PathRequest request) {
  return read_content(std::move(call), std::move(request), true,
                      "bridge workspace external content");
}

// Searches the whole tree by keyword, over one of two routes. The platform route trims and checks
// the keyword here; the bridge route passes it on as typed and leaves any refusal to the request
// builder.
base::Task<Reply<bw::BridgeExplorerListing>> bridge_explorer_search_files(
    std::shared_ptr<ipc::Call> call, SearchRequest args) {
  constexpr std::string_view kLabel = "bridge workspace search";
  // The keyword is moved into the coroutine's frame before `args` is turned into a workspace.
  // `trimmed` below is a view into this string, so it must stay alive and unchanged until the copy
  // for direct_read is made.
  std::string keyword = std::move(args.keyword);
  BridgeWorkspaceContext workspace = bridge_explorer::workspace_of(args);
  if (bridge_explorer::takes_direct_route(workspace)) {
    // A blank keyword asks for nothing: it is refused, never sent as a search without one.
    const std::string_view trimmed = base::text::trim(keyword);
    // Length is counted in Unicode scalars, not bytes: 256 letters of two bytes each, 512 bytes in
    // all, still pass, and a 257th is refused. Blanks around the keyword do not count, since the
    // trimmed text is measured and also sent.
    if (trimmed.empty() || base::text::scalar_count(trimmed) > kMaxDirectKeyword) {
      co_return core_failure(matrix_core::CoreError::invalid_argument(
          "workspace search keyword must be between 1 and 256 characters"));
    }
    auto reading = direct_read<bw::BridgeExplorerListing>(
        std::move(call), std::move(workspace), "search", "", std::string(trimmed),
        [](std::string_view body, std::string_view, const std::optional<std::string>&) {
          // Search results are read with an empty path and `true`, where a folder's listing passes
          // its own path and `false`.
          return wfd::parse_file_entries(body, "", true);
        });
    co_return co_await std::move(reading);
  }
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  // Building the request can fail, and it does so before anything is sent. Such a failure is a
  // core error and has to go through core_failure, while the errors of active_call and send
  // already have the form of a reply and are returned unchanged.
  auto request = requests::bridge_workspace_search_request_with_context(
      workspace.provider, workspace.workspace_id, keyword, workspace.context);
  if (!request) co_return core_failure(request.error());
  // `active` stays in this frame until the answer is there, so it outlives the sending task that
  // was started from it.
  auto sending = bridge_explorer::send(*active, std::move(*request), std::string(kLabel),
                                       bw::kListingAnswerLimit, kSearchTimeout);
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(body.error());
  co_return core_reply(bw::parse_bridge_workspace_entries(body->body, ""));
}

base::Task<Reply<bw::BridgeExplorerGitStatus>> bridge_explorer_get_git_status(
    std::shared_ptr<ipc::Call> call, GitStatusRequest args) {
  // Path and token are taken out first, then `args` is reduced to its workspace. A missing refresh
  // token stays nullopt and reaches the request builder as such.
  std::string path = std::move(args.path);
  std::optional<std::string> token = std::move(args.refresh_token);
  BridgeWorkspaceContext workspace = bridge_explorer::workspace_of(args);
  // Git status has the bridge route only, whatever the source type says.
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  auto request = requests::bridge_workspace_git_status_request_with_context(
      workspace.provider, workspace.workspace_id, path, token, workspace.context);
  if (!request) co_return core_failure(request.error());
  // No timeout is passed, so the default of `send` applies, unlike for a search. The answer shares
  // the limit used for listings.
  auto sending = bridge_explorer::send(*active, std::move(*request), "bridge workspace git status",
                                       bw::kListingAnswerLimit);
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(body.error());
  co_return core_reply(bw::parse_bridge_workspace_git_status(body->body));
}

// Replaces a file's text through the bridge. The revision the caller expects travels with the
// content; nothing is compared on this side, so a conflict can only show up in the bridge's
// answer.
base::Task<Reply<bw::BridgeExplorerWriteContent>> bridge_explorer_write_content(
    std::shared_ptr<ipc::Call> call, WriteContentRequest args) {
  constexpr std::string_view kLabel = "bridge workspace write content";
  std::string path = std::move(args.path);
  std::string content = std::move(args.content);
  std::string revision = std::move(args.expected_revision);
  BridgeWorkspaceContext workspace = bridge_explorer::workspace_of(args);
  // A write always goes through the bridge.
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  auto request = requests::bridge_workspace_write_content_request_with_context(
      workspace.provider, workspace.workspace_id, path, content, revision, workspace.context);
  if (!request) co_return core_failure(request.error());
  // The limit bounds the answer, which describes the write, and not the content being sent. The
  // content's size is not checked in this function.
  auto sending = bridge_explorer::send(*active, std::move(*request), std::string(kLabel),
                                       bw::kMetadataAnswerLimit);
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(body.error());
  co_return core_reply(bw::parse_bridge_workspace_write_content(body->body));
}

}  // namespace

// Binds the browsing commands and the write to their contract names. The same contract also has
// names that are registered elsewhere: kGetSettings with the file commands, and the cancel and
// release commands with the bridge cancel commands.
void register_bridge_explorer_commands(ipc::CommandTable& table) {
  namespace c = bridge_explorer_contract;
  table.add(c::kListFiles, bridge_explorer_list_files);
  table.add(c::kSearchFiles, bridge_explorer_search_files);
  table.add(c::kGetMetadata, bridge_explorer_get_metadata);
  table.add(c::kGetContent, bridge_explorer_get_content);
  table.add(c::kGetGitStatus, bridge_explorer_get_git_status);
  table.add(c::kWriteContent, bridge_explorer_write_content);
  table.add(c::kGetExternalFileMetadata, bridge_explorer_get_external_file_metadata);
  table.add(c::kGetExternalFileContent, bridge_explorer_get_external_file_content);
}

}  // namespace app::commands
