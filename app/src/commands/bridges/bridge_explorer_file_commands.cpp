// The bridge explorer's file operations that reach beyond the window: a workspace file saved to
// the user's disk (into Downloads under a free name, or as the temporary copy a preview opens),
// a chosen local file uploaded into a workspace folder with progress and cancellation, and the
// explorer's settings of a workspace (from its bridge for a room, or from its platform).
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "app/commands/bridges/bridge_explorer_commands.hpp"
#include "app/commands/bridges/bridge_explorer_file_contract.hpp"
#include "app/commands/bridges/bridge_explorer_files.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/user_folders.hpp"
#include "app/events/events.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/shell_event_payloads.hpp"
#include "base/crypto/random.hpp"
#include "base/crypto/sha256.hpp"
#include "base/fs/fs.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/time.hpp"
#include "base/text/text.hpp"
#include "bridge_explorer_frame.hpp"
#include "matrix_core/bridge_workspace/explorer_answers.hpp"
#include "matrix_core/bridge_workspace/workspace_lists.hpp"
#include "matrix_core/client/bridge_facade/workspace_files.hpp"
#include "matrix_core/platform_api/direct_file_settings.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace app::commands {

using bridge_explorer_contract::ExplorerSettings;
using matrix_core::CoreError;
using matrix_core::CoreResult;

namespace {

// One error for every path that yields no usable name, so callers see the same message for an
// empty path, for ".." and for a name made of dots and blanks.
CoreError no_filename() {
  return CoreError::invalid_argument("file path has no filename");
}

// Characters that Windows file systems refuse in names, plus control characters. Only '/' is
// impossible in a POSIX name, but a download may well be copied to another system.
bool reserved_in_names(char32_t c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      // Covers the controls below U+0020, then U+007F to U+009F. The second range needs decoded
      // characters: in UTF-8 its members from U+0080 on take two bytes, so a test byte by byte
      // would miss them.
      return c <= 0x1f || (c >= 0x7f && c <= 0x9f);
  }
}

// The length of the UTF-8 sequence that starts with `lead` (the text is valid UTF-8).
std::size_t sequence_length(unsigned char lead) {
  // A continuation byte, 0x80 to 0xbf, would be counted as the start of a two-byte sequence here.
  // Callers must therefore check the text first and step from one sequence start to the next.
  if (lead < 0x80) return 1;
  if (lead < 0xe0) return 2;
  if (lead < 0xf0) return 3;
  return 4;
}

// Joins the payload bits of one sequence; `length` must come from sequence_length and the bytes
// must lie within the text. For 0xC3 0xA9 the result is (0x03 << 6) | 0x29 = 0xE9, the letter é.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1fu) << 6) | (byte(1) & 0x3fu);
    case 3:
      return ((byte(0) & 0x0fu) << 12) | ((byte(1) & 0x3fu) << 6) | (byte(2) & 0x3fu);
    default:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3fu) << 12) | ((byte(2) & 0x3fu) << 6) |
             (byte(3) & 0x3fu);
  }
}

}  // namespace

// Derives a plain file name from a workspace path in three steps: pick the last real component,
// replace reserved characters, strip dots and blanks at both ends. "docs/a:b.txt/" becomes
// "a_b.txt".
CoreResult<std::string> sanitized_download_filename(std::string_view path) {
  std::string_view last;
  bool any = false;
  // The bound includes path.size(), so a path that ends in a slash gets one more round with an
  // empty name, which is skipped. An empty path also takes one round and leaves `any` false.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view name = path.substr(start, end - start);
    if (!name.empty() && name != ".") {
      last = name;
      any = true;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // ".." is refused only as the last component: "a/../b" gives "b". The UTF-8 check must come
  // before the loop below, which would otherwise read past the end on a cut-off sequence.
  if (!any || last == ".." || !base::text::is_valid_utf8(last))
    return std::unexpected(no_filename());
  std::string_view trimmed = base::text::trim(last);
  std::string replaced;
  for (std::size_t i = 0; i < trimmed.size();) {
    std::size_t length = sequence_length(static_cast<unsigned char>(trimmed[i]));
    // One underscore stands for one character, however many bytes it had, so the two bytes of
    // U+0085 become a single '_'.
    if (reserved_in_names(decode_at(trimmed, i, length))) {
      replaced += '_';
    } else {
      replaced.append(trimmed.substr(i, length));
    }
    i += length;
  }
  // Stripping comes after the replacement and takes dots as well as blanks: ".env" becomes "env"
  // and "report. " becomes "report". A name with nothing else in it is refused, so the result is
  // never empty, "." or "..".
  std::size_t first = replaced.find_first_not_of(". ");
  if (first == std::string::npos) return std::unexpected(no_filename());
  std::size_t end = replaced.find_last_not_of(". ");
  return replaced.substr(first, end - first + 1);
}

// Number 0 is the name itself, later ones go before the last extension: "report.pdf" with 2 gives
// "report (2).pdf", and "a.tar.gz" with 1 gives "a.tar (1).gz".
std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension, so ".env" becomes ".env (1)". The name
  // ".." needs its own test because its last dot is at index 1.
  if (dot == std::string_view::npos || dot == 0 || name == "..") {
    return fmt::format("{} ({})", name, n);
  }
  return fmt::format("{} ({}).{}", name.substr(0, dot), n, name.substr(dot + 1));
}

// Names the cache folder of one file. The zero bytes keep the fields apart: without them provider
// "ab" with workspace "c" would hash like "a" with "bc". The first 32 hex digits, 128 bits, are
// kept.
std::string media_preview_cache_key(std::string_view provider, std::string_view workspace_id,
                                    std::string_view path) {
  std::string input;
  input.reserve(provider.size() + workspace_id.size() + path.size() + 2);
  input.append(provider).push_back('\0');
  input.append(workspace_id).push_back('\0');
  input.append(path);
  return base::crypto::sha256_hex(input).substr(0, 32);
}

namespace {

// Creates `path` (never over an existing one) with `bytes`; the errno of a failure.
std::expected<void, int> write_exclusive(const std::filesystem::path& path,
                                         std::string_view bytes) {
  // O_EXCL makes the check for an existing name and the creation one step. It also fails on a
  // symbolic link, even a dangling one, so nothing is written through a link.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The cause is saved before close and unlink, since either may change errno. A write that
      // returns 0 sets no errno and is reported as EIO, which also keeps the loop from spinning.
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(error);
    }
    // write may take fewer bytes than offered, so the loop goes on from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  // Some write errors surface only at fsync or close, so both count before success is reported.
  // The first error is the one returned, and the file is removed in either case.
  int error = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace

CoreResult<std::filesystem::path> save_under_free_name(const std::filesystem::path& folder,
                                                       std::string_view name,
                                                       std::string_view bytes) {
  auto suffix = base::crypto::random_bytes(8);
  if (!suffix) return std::unexpected(CoreError::storage("save workspace file: no random name"));
  std::string hex;
  for (auto b : *suffix) hex += fmt::format("{:02x}", static_cast<unsigned>(b));
  // The temporary file lies in the target folder itself because a hard link cannot cross file
  // systems. Eight random bytes give 16 hex digits, which keeps parallel saves from sharing a
  // temporary name.
  const std::filesystem::path temp = folder / (".tovra-save-" + hex + ".part");
  if (auto written = base::fs::write_temp_file(temp, bytes, 0644); !written) {
    return std::unexpected(CoreError::storage("save workspace file: " + written.error().message));
  }
  // A hard link claims a name only when it is free, and shows the whole file at once.
  for (unsigned n = 0; n <= 999; ++n) {
    // Tries the plain name first and then "(1)" to "(999)", a thousand names in all.
    std::filesystem::path target = folder / numbered_download_name(name, n);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as a taken name. This test
    // merely saves a call; the link below is what decides, because the name can be taken in
    // between.
    if (std::filesystem::symlink_status(target, ec).type() !=
            std::filesystem::file_type::not_found &&
        !ec) {
      continue;
    }
    if (::link(temp.c_str(), target.c_str()) == 0) {
      ::unlink(temp.c_str());
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) {
      // A file system without hard links (FAT on a stick): the name is claimed by creating it
      // exclusively, and a write that fails takes the file away again.
      ::unlink(temp.c_str());
      auto claimed = write_exclusive(target, bytes);
      if (!claimed && claimed.error() == EEXIST) continue;
      if (!claimed) {
        return std::unexpected(CoreError::storage(std::string("save workspace file: ") +
                                                  std::strerror(claimed.error())));
      }
      return target;
    }
    // The text is made before the unlink, which could overwrite errno.
    std::string cause = std::strerror(errno);
    ::unlink(temp.c_str());
    return std::unexpected(CoreError::storage("save workspace file: " + cause));
  }
  ::unlink(temp.c_str());
  return std::unexpected(CoreError::storage("could not find available download filename"));
}

bridge_commands::UploadProgressEmitter bridge_commands::emit_upload_progress(
    shell::App& app, std::string window_label, std::string upload_id) {
  // The closure owns its copies of the window label and the upload id, but holds the application
  // by reference, so the application must outlive the upload. A failed emit is ignored and does
  // not disturb the transfer.
  return [&app, window = std::move(window_label), id = std::move(upload_id)](std::uint64_t sent,
                                                                             std::uint64_t total) {
    (void)app.emit_to(window, events::kBridgeExplorerUploadProgress,
                      base::json::to_json(ipc::BridgeExplorerUploadProgress{
                          .upload_id = id, .uploaded = sent, .total = total}));
  };
}

namespace {

namespace bw = matrix_core::bridge_workspace;

constexpr std::string_view kLog = "app::commands";
// The largest file saved; it is held in memory once fetched.
constexpr std::uint64_t kSaveAnswerLimit = 512ull << 20;

// For showing, not for opening: bytes that are not valid UTF-8 are changed, so the text can differ
// from the real path.
std::string display_path(const std::filesystem::path& path) {
  return base::text::to_valid_utf8(path.string());
}

// ---- save ----

base::Task<ipc::Reply<std::string>> bridge_explorer_save_file(
    std::shared_ptr<ipc::Call> call, bridge_explorer_file_contract::SaveRequest request) {
  // A caller that sets neither option gets a file in Downloads that is shown in the file manager.
  // The ids and the path are copied here because the request is taken apart below, while the cache
  // key and the file name still need them.
  const bool reveal = request.reveal.value_or(true);
  const bool into_cache = request.temporary.value_or(false);
  const std::string provider = request.provider;
  const std::string workspace_id = request.workspace_id;
  const std::string path = request.path;
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto workspace = bridge_explorer::workspace_of(request);
  // Both routes get the same limit, 512 << 20 = 536,870,912 bytes, and the same error beyond it.
  auto fetching = matrix_core::download_bridge_workspace_file(
      std::move(*core), std::move(workspace.provider), std::move(workspace.workspace_id),
      std::move(request.path), std::move(workspace.context),
      {.direct_max_bytes = kSaveAnswerLimit,
       .bridge_max_bytes = kSaveAnswerLimit,
       .over_limit = CoreError::storage(
           fmt::format("save workspace file: the file exceeds {} bytes", kSaveAnswerLimit))});
  auto file = co_await std::move(fetching);
  if (!file) co_return core_failure(file.error());
  // The name is derived from the path that was asked for, not from anything in the answer.
  auto name = sanitized_download_filename(path);
  if (!name) co_return core_failure(name.error());

  auto folders = call->app.state<UserFolders>();
  if (!folders)
    co_return core_failure(CoreError::storage("resolve downloads dir: no user folders"));
  std::filesystem::path folder;
  if (into_cache) {
    auto cache = folders->cache_dir();
    if (!cache)
      co_return core_failure(CoreError::storage("resolve app cache dir: " + cache.error()));
    // Each provider, workspace and path has its own folder, so two files both named "a.png" do not
    // overwrite each other while the preview can keep the plain name.
    folder = *cache / "media-preview" / media_preview_cache_key(provider, workspace_id, path);
  } else {
    auto downloads = folders->downloads_dir();
    if (!downloads) {
      co_return core_failure(CoreError::storage("resolve downloads dir: " + downloads.error()));
    }
    folder = *downloads;
  }
  // File work runs through base::blocking, away from the coroutine. The closure owns the folder,
  // the name and the bytes, so it does not depend on this frame's locals; the bytes are moved, as
  // they can be very large.
  auto writing = base::blocking([folder, name = *name, into_cache, bytes = std::move(file->bytes)]()
                                    -> CoreResult<std::filesystem::path> {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(CoreError::storage("create downloads dir: " + ec.message()));
    if (!into_cache) return save_under_free_name(folder, name, bytes);
    // A new temporary copy of the same file replaces the earlier one, whole.
    std::filesystem::path target = folder / name;
    // Parents need not be created, since the folder was made just above. Here a file of the same
    // name is meant to be replaced, so no free name is searched.
    if (auto written =
            base::fs::write_atomic(target, bytes, {.mode = 0644, .create_parents = false});
        !written) {
      return std::unexpected(CoreError::storage("save workspace file: " + written.error().message));
    }
    return target;
  });
  auto saved = co_await std::move(writing);
  if (!saved) co_return core_failure(saved.error());
  if (reveal) {
    shell::App& app = call->app;
    // The request to the file manager runs on the main thread. It gets the display form of the
    // path, captured by value.
    auto showing = base::on_main(app.main_thread(), [&app, shown_path = display_path(*saved)] {
      return app.reveal_in_folder(shown_path);
    });
    // The file is saved whether or not the file manager could be asked to show it.
    if (auto shown = co_await std::move(showing); !shown) {
      base::log::warn(kLog, "failed to reveal saved workspace file",
                      {{"error", "reveal media file: " + shown.error().message}});
    }
  }
  co_return display_path(*saved);
}

// ---- upload ----

// Removes the upload's registration when the upload ends, however it ends.
struct UploadRegistration {
  // Held by reference, so the state must outlive this guard. In the upload the `state` local is
  // declared earlier and is therefore destroyed later.
  AppState& state;
  std::string upload_id;
  RegistrationToken token;
  ~UploadRegistration() { state.workspace_uploads.remove(upload_id, token); }
};

base::Task<ipc::Reply<bw::BridgeWorkspaceUploadResult>> bridge_explorer_upload_file(
    std::shared_ptr<ipc::Call> call, bridge_explorer_file_contract::UploadRequest args) {
  // Points into `args`, which is a parameter of the coroutine and so lives in its frame across
  // every co_await.
  const bridge_explorer_file_contract::UploadFileRequest* request = &args.request;
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  AppState& app_state = **state;

  // The id is trimmed once, and this form is used for registration, removal and progress events.
  // An empty id is refused before the selection is taken, so the selection survives that mistake.
  const std::string upload_id(base::text::trim(request->upload_id));
  if (upload_id.empty()) {
    co_return core_failure(CoreError::invalid_argument("upload id is required"));
  }
  // The selection is used up by every attempt, also one that fails later.
  auto local = app_state.workspace_upload_selections.take(request->selection_id);
  if (!local) {
    co_return core_failure(
        CoreError::invalid_argument("upload file selection is invalid or expired"));
  }
  auto registration = app_state.workspace_uploads.register_upload(upload_id);
  if (!registration) co_return core_failure(registration.error());
  // Created only after the registration succeeded. If the id was refused, this upload returns
  // without a guard and so cannot remove an entry that is not its own. From here on, every return
  // clears the entry.
  UploadRegistration registered{app_state, upload_id, registration->token};

  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Fields the upload request does not carry are written out as nullopt, so the context shows
  // which parts of the workspace's identity are known here.
  bw::BridgeWorkspaceRequestContext context{.room_id = request->room_id,
                                            .conversation_id = std::nullopt,
                                            .source_type = request->source_type,
                                            .source_id = request->source_id,
                                            .tunnel_id = request->tunnel_id,
                                            .source = std::nullopt,
                                            .execution_environment_id = std::nullopt};
  // Progress goes to the calling window.
  auto uploading = matrix_core::upload_bridge_workspace_file(
      *core, request->provider, request->workspace_id, request->directory_path, local->name,
      local->path, request->auto_extract, request->strip_first_directory, std::move(context),
      std::move(registration->cancelled),
      bridge_commands::emit_upload_progress(call->app, call->request.window_label, upload_id));
  // The cancellation handle was moved into the upload, while the registration stays in the state
  // until the guard runs. A cancel command can thus find the id for as long as the transfer is
  // awaited.
  auto uploaded = co_await std::move(uploading);
  if (!uploaded) co_return core_failure(uploaded.error());
  co_return std::move(*uploaded);
}

// ---- settings ----

base::Task<ipc::Reply<ExplorerSettings>> bridge_explorer_get_settings(
    std::shared_ptr<ipc::Call> call, bridge_explorer::SettingsRequest request) {
  constexpr std::string_view kLabel = "bridge workspace file settings";
  auto workspace = bridge_explorer::workspace_of(request);
  auto& room = workspace.context.room_id;
  // `room` refers into the workspace's own context, so the reset also changes what is sent later.
  // A blank id becomes no id, which makes the check below treat both alike.
  if (room && base::text::is_blank(*room)) room.reset();
  const bool direct = bridge_explorer::takes_direct_route(workspace);
  // A room is needed only on the bridge route; a workspace that takes the direct route may come
  // without one.
  if (!room && !direct) {
    co_return core_failure(CoreError::invalid_argument("room id is required"));
  }
  if (direct) {
    // Optional ids are trimmed, and a blank one becomes nullopt: "  " counts as not given and " a
    // " is sent as "a".
    auto blank_is_none = [](std::optional<std::string> value) -> std::optional<std::string> {
      if (!value || base::text::is_blank(*value)) return std::nullopt;
      return std::string(base::text::trim(*value));
    };
    auto state = call->state<AppState>();
    if (!state) co_return ipc::fail_text(state.error());
    auto core = core_of(*call);
    if (!core) co_return std::unexpected(core.error());
    const auto api =
        matrix_core::platform_api::PlatformClient::for_core(*core, (*state)->platform_sessions);
    // The platform's settings belong to the workspace: they are named by its id.
    namespace pa = matrix_core::platform_api;
    // The operation is run by with_platform_access, which supplies the access. It owns its ids but
    // refers to `api`, so `api` must stay in this frame until the await below is over.
    pa::PlatformOperation<pa::DirectFileSettings> read =
        [&api, workspace_id = workspace.workspace_id,
         conversation_id = blank_is_none(workspace.context.conversation_id),
         environment_id =
             blank_is_none(workspace.context.execution_environment_id)](pa::PlatformAccess access) {
          return pa::direct_workspace_file_settings(api, std::move(access), workspace_id,
                                                    workspace_id, conversation_id, environment_id);
        };
    // The dereference relies on takes_direct_route having accepted only a workspace whose source
    // type is set. Keep that in mind when changing the condition for `direct`.
    auto reading = api.with_platform_access(*workspace.context.source_type, std::move(read));
    auto settings = co_await std::move(reading);
    if (!settings) co_return core_failure(settings.error());
    co_return ExplorerSettings(std::move(*settings));
  }
  // Settings concern the workspace as a whole, so the path is empty. The workspace is moved away
  // here and must not be used further down.
  bridge_explorer::PathCall args{std::move(workspace), ""};
  auto reading = bridge_explorer::read_file(call, std::move(args),
                                            {.endpoint = "settings",
                                             .external = false,
                                             .label = std::string(kLabel),
                                             .max_body = bw::kMetadataAnswerLimit,
                                             .timeout = std::nullopt,
                                             .over_limit = std::nullopt,
                                             .bridge_max_body = std::nullopt});
  auto answer = co_await std::move(reading);
  if (!answer) co_return std::unexpected(answer.error());
  // The answer only has to be valid JSON. It is passed on as a generic value without a look at its
  // fields, whereas the direct route returns a typed DirectFileSettings; ExplorerSettings can hold
  // either.
  auto value = base::json::read<base::json::Value>(answer->body);
  if (!value) {
    co_return core_failure(CoreError::matrix(fmt::format("{}: {}", kLabel, value.error().message)));
  }
  co_return ExplorerSettings(std::move(*value));
}

}  // namespace

// Settings are registered here although their name belongs to the browsing contract, because their
// handler is in this group. An upload started through kUploadFile is cancelled by a command
// registered with the bridge cancel commands.
void register_bridge_explorer_file_commands(ipc::CommandTable& table) {
  table.add(bridge_explorer_file_contract::kSaveFile, bridge_explorer_save_file);
  table.add(bridge_explorer_file_contract::kUploadFile, bridge_explorer_upload_file);
  table.add(bridge_explorer_contract::kGetSettings, bridge_explorer_get_settings);
}

}  // namespace app::commands
