// The bridge explorer's browsing commands: a directory's listing, a search of the tree, one
// entry's metadata, a file's text and a directory's git status, read from the workspace's bridge
// service. Paths are checked before anything is sent, and entries the service names outside the
// workspace never reach the window.
#include "app/commands/bridge_explorer_commands.hpp"

#include <chrono>

#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "bridge_explorer_frame.hpp"
#include "matrix_core/bridge_workspace/explorer_answers.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
namespace bw = matrix_core::bridge_workspace;
namespace requests = matrix_core::bridge_workspace::requests;
using bridge_explorer::WorkspaceArgs;

// 90 seconds; the search is the one command here that passes it.
constexpr std::chrono::milliseconds kSearchTimeout{90'000};
// Ten minutes, used for file contents, where the answer may be far larger than a listing.
constexpr std::chrono::milliseconds kContentTimeout{600'000};

// A named writer, since both the listing and the search hand it to core_outcome.
std::string listing_json(const bw::BridgeExplorerListing& listing) {
  return base::json::to_json(listing);
}

// The two content flags are always written, false when the bridge leaves them out.
std::string metadata_json(bw::BridgeExplorerMetadata meta) {
  // value_or keeps a flag the bridge did send and fills in only a missing one, so the window need
  // not tell false from absent.
  meta.can_read_content = meta.can_read_content.value_or(false);
  meta.can_write_content = meta.can_write_content.value_or(false);
  return base::json::to_json(meta);
}

std::string git_status_json(const bw::BridgeExplorerGitStatus& status) {
  return base::json::to_json(status);
}

// One GET of a files endpoint for a path, its answer read by `parse` and written by `write`.
// A file outside the workspace's tree (`external`) is always read through the bridge.
template <class Parse, class Write>
base::Task<Outcome> files_read(std::shared_ptr<ipc::Call> call, std::string endpoint, bool external,
                               std::string label, std::uint64_t max_body,
                               std::optional<std::chrono::milliseconds> timeout, Parse parse,
                               Write write) {
  // Argument errors end the call here, before any request is made.
  auto args = bridge_explorer::read_path_call(*call);
  if (!args) co_return std::unexpected(args.error());
  // Copied before args is moved into read_file below, because the parser needs the path after the
  // answer has come.
  std::string path = args->path;
  // Everything that differs between endpoints goes in this options struct. Designated initializers
  // must keep the order in which the members are declared.
  auto reading = bridge_explorer::read_file(call, std::move(*args),
                                            {.endpoint = std::move(endpoint),
                                             .external = external,
                                             .label = std::move(label),
                                             .max_body = max_body,
                                             .timeout = timeout,
                                             .over_limit = std::nullopt});
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(body.error());
  // Parsing and writing come last: core_outcome takes the parser's result, so an answer that
  // cannot be parsed becomes an error reply, and `write` sees a parsed value.
  co_return ipc::core_outcome(parse(body->body, path), write);
}

// Supplies the listing's endpoint, limit, parser and writer to files_read, which does the rest. No
// timeout is named here, so the choice is left to the reading code.
base::Task<Outcome> bridge_explorer_list_files(std::shared_ptr<ipc::Call> call) {
  auto reading = files_read(
      std::move(call), "list", false, "bridge workspace list", bw::kListingAnswerLimit,
      std::nullopt,
      [](std::string_view body, std::string_view path) {
        // The requested path goes to the parser with the body, whereas the search, which has no
        // single directory, passes an empty path.
        return bw::parse_bridge_workspace_entries(body, path);
      },
      listing_json);
  co_return co_await std::move(reading);
}

// Shared by the workspace and the external variant. The flag is used twice, for the request
// options and for the parser, and both must agree; the label differs so that the two can be told
// apart.
base::Task<Outcome> read_metadata(std::shared_ptr<ipc::Call> call, bool external,
                                  std::string label) {
  auto reading = files_read(
      std::move(call), "metadata", external, std::move(label), bw::kMetadataAnswerLimit,
      std::nullopt,
      [external](std::string_view body, std::string_view path) {
        return bw::parse_bridge_workspace_metadata(body, path, external);
      },
      [](bw::BridgeExplorerMetadata meta) { return metadata_json(std::move(meta)); });
  co_return co_await std::move(reading);
}

// Shared in the same way for file texts. The parser needs no path here, as the answer is one text
// and names no entries to check against it.
base::Task<Outcome> read_content(std::shared_ptr<ipc::Call> call, bool external,
                                 std::string label) {
  auto reading = files_read(
      std::move(call), "content", external, std::move(label), bw::kContentAnswerLimit,
      kContentTimeout,
      [](std::string_view body, std::string_view) { return bw::parse_bridge_workspace_text(body); },
      [](const std::string& text) {
        // The file's text has to leave as a JSON string, so quotes and line breaks in it are
        // escaped; returning it raw would not be valid JSON.
        std::string out;
        base::json::write_string(out, text);
        return out;
      });
  co_return co_await std::move(reading);
}

// Not a coroutine itself: it returns read_metadata's task, whose frame owns the moved shared_ptr
// and the label, so nothing here has to outlive the return.
base::Task<Outcome> bridge_explorer_get_metadata(std::shared_ptr<ipc::Call> call) {
  return read_metadata(std::move(call), false, "bridge workspace metadata");
}

base::Task<Outcome> bridge_explorer_get_external_file_metadata(std::shared_ptr<ipc::Call> call) {
  return read_metadata(std::move(call), true, "bridge workspace external metadata");
}

base::Task<Outcome> bridge_explorer_get_content(std::shared_ptr<ipc::Call> call) {
  return read_content(std::move(call), false, "bridge workspace content");
}

base::Task<Outcome> bridge_explorer_get_external_file_content(std::shared_ptr<ipc::Call> call) {
  return read_content(std::move(call), true, "bridge workspace external content");
}

// Does not use files_read, because it takes a keyword instead of a path and has its own request.
// Arguments, context and route are settled before active_call, so a call that cannot succeed ends
// without waiting for it.
base::Task<Outcome> bridge_explorer_search_files(std::shared_ptr<ipc::Call> call) {
  constexpr std::string_view kLabel = "bridge workspace search";
  auto workspace = bridge_explorer::read_workspace(*call);
  if (!workspace) co_return std::unexpected(workspace.error());
  auto keyword = call->args.required<std::string>("keyword");
  if (!keyword) co_return ipc::fail_text(keyword.error());
  // Reads into *workspace, whose context is used by the request below; it therefore has to come
  // before that request is built.
  if (auto context = bridge_explorer::read_context(*call, *workspace); !context) {
    co_return std::unexpected(context.error());
  }
  // A workspace on the direct route gets an error here, since this search is sent through the
  // bridge.
  if (bridge_explorer::takes_direct_route(*workspace)) {
    co_return bridge_explorer::direct_route_unavailable(kLabel);
  }
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  auto request = requests::bridge_workspace_search_request_with_context(
      workspace->provider, workspace->workspace_id, *keyword, workspace->context);
  // Building the request can fail as well. That error comes from the core and needs core_failure,
  // unlike those of active_call and send, which are passed on unchanged.
  if (!request) co_return core_failure(request.error());
  auto sending = bridge_explorer::send(*active, std::move(*request), std::string(kLabel),
                                       bw::kListingAnswerLimit, kSearchTimeout);
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(body.error());
  // A search answer has the listing's form, so the listing's limit, parser and writer serve for
  // both.
  co_return ipc::core_outcome(bw::parse_bridge_workspace_entries(body->body, ""), listing_json);
}

// Follows the search's order of steps, with a path and an optional token in place of the keyword.
base::Task<Outcome> bridge_explorer_get_git_status(std::shared_ptr<ipc::Call> call) {
  auto workspace = bridge_explorer::read_workspace(*call);
  if (!workspace) co_return std::unexpected(workspace.error());
  auto path = call->args.required<std::string>("path");
  if (!path) co_return ipc::fail_text(path.error());
  // Two layers: the outer one is the reading error, the inner one is empty when the token is
  // missing. So *token below is still an optional, and a call without a token goes on.
  auto token = call->args.optional<std::string>("refreshToken");
  if (!token) co_return ipc::fail_text(token.error());
  if (auto context = bridge_explorer::read_context(*call, *workspace); !context) {
    co_return std::unexpected(context.error());
  }
  // Git status has the bridge route only, whatever the source type says.
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  auto request = requests::bridge_workspace_git_status_request_with_context(
      workspace->provider, workspace->workspace_id, *path, *token, workspace->context);
  if (!request) co_return core_failure(request.error());
  // Shares the listing's size limit but names no timeout, leaving that to send's default.
  auto sending = bridge_explorer::send(*active, std::move(*request), "bridge workspace git status",
                                       bw::kListingAnswerLimit);
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(body.error());
  co_return ipc::core_outcome(bw::parse_bridge_workspace_git_status(body->body), git_status_json);
}

// The text comes whole from the call's arguments and is sent in one request together with the
// revision the caller expects.
base::Task<Outcome> bridge_explorer_write_content(std::shared_ptr<ipc::Call> call) {
  constexpr std::string_view kLabel = "bridge workspace write content";
  auto workspace = bridge_explorer::read_workspace(*call);
  if (!workspace) co_return std::unexpected(workspace.error());
  // Filled in the order of keys and later passed by index: 0 is the path, 1 the content, 2 the
  // expected revision. A change in one order must be made in the other.
  std::string texts[3];
  const char* keys[] = {"path", "content", "expectedRevision"};
  // Stops at the first key that cannot be read, so if content and expectedRevision are both
  // missing, the error is the one for content.
  for (int i = 0; i < 3; ++i) {
    auto text = call->args.required<std::string>(keys[i]);
    if (!text) co_return ipc::fail_text(text.error());
    texts[i] = std::move(*text);
  }
  // Only these four keys of the context go with a write.
  auto& c = workspace->context;
  // Each pair holds a pointer to a context field, so the assignment in the loop changes
  // workspace->context itself. A key that is absent leaves its field empty. The four pairs must
  // have one type for the braced list to compile, so the fields must too.
  for (auto [key, field] :
       {std::pair{"roomId", &c.room_id}, std::pair{"sourceType", &c.source_type},
        std::pair{"sourceId", &c.source_id}, std::pair{"tunnelId", &c.tunnel_id}}) {
    auto value = call->args.optional<std::string>(key);
    if (!value) co_return ipc::fail_text(value.error());
    *field = std::move(*value);
  }
  // A write always goes through the bridge.
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  // The context reference stays valid across the wait above, because workspace lives in the
  // coroutine frame.
  auto request = requests::bridge_workspace_write_content_request_with_context(
      workspace->provider, workspace->workspace_id, texts[0], texts[1], texts[2], c);
  if (!request) co_return core_failure(request.error());
  // The answer describes the write and is held to the metadata limit, not to the larger subject of
  // the content itself.
  auto sending = bridge_explorer::send(*active, std::move(*request), std::string(kLabel),
                                       bw::kMetadataAnswerLimit);
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(body.error());
  co_return ipc::core_outcome(
      bw::parse_bridge_workspace_write_content(body->body),
      [](const bw::BridgeExplorerWriteContent& written) { return base::json::to_json(written); });
}

}  // namespace

// The handlers return tasks, so they are added with add_async. The external variants have names of
// their own, which is how the external flag is chosen; it is not read from the arguments.
void register_bridge_explorer_commands(ipc::CommandTable& table) {
  table.add_async("bridge_explorer_list_files", bridge_explorer_list_files);
  table.add_async("bridge_explorer_search_files", bridge_explorer_search_files);
  table.add_async("bridge_explorer_get_metadata", bridge_explorer_get_metadata);
  table.add_async("bridge_explorer_get_content", bridge_explorer_get_content);
  table.add_async("bridge_explorer_get_git_status", bridge_explorer_get_git_status);
  table.add_async("bridge_explorer_write_content", bridge_explorer_write_content);
  table.add_async("bridge_explorer_get_external_file_metadata",
                  bridge_explorer_get_external_file_metadata);
  table.add_async("bridge_explorer_get_external_file_content",
                  bridge_explorer_get_external_file_content);
}

}  // namespace app::commands
