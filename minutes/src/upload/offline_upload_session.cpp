/*
 * Keeps one batch of local audio files as a JSON session in a directory the caller names, and
 * holds the process-wide lock and cancel state for uploads. add_files and remove_local_file write
 * their result to disk themselves; apply_draft, set_file_status and reset_file_for_upload alter
 * the session in memory, so their caller has to follow with save_session. Saving derives the batch
 * status from the file statuses, so that status is a result and not an input. The cancel functions
 * share one slot, which ties a request to the current upload or keeps it for the next one to
 * begin.
 */
#include "minutes/upload/offline_upload_session.hpp"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <system_error>

#include "minutes/ledger/runtime_ledger.hpp"
#include "base/crypto/uuid.hpp"
#include "base/fs/fs.hpp"
#include "base/fs/unique_fd.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/text/text.hpp"

namespace minutes::upload {
namespace fs = std::filesystem;
namespace {

// Counted in Unicode scalars, not bytes: a name of 200 Chinese characters takes 600 bytes in UTF-8
// and still passes.
constexpr std::size_t kMaxDisplayNameScalars = 200;

MinutesCommandError storage(std::string message) {
  return MinutesCommandError::make("MINUTES_NATIVE_STORAGE", std::move(message));
}
MinutesCommandError invalid(std::string message) {
  return MinutesCommandError::invalid_argument(std::move(message));
}

std::string now_text() { return ledger::ledger_timestamp(std::chrono::system_clock::now()); }

// The file's whole text: nothing when it does not exist; the error text of any other failure.
std::expected<std::optional<std::string>, std::string> read_session_text(const fs::path& file) {
  // The size itself is dropped; the call serves to tell a missing file, which is a normal answer,
  // from a failure, which the stream would not separate as clearly.
  std::error_code ec;
  (void)fs::file_size(file, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(ec.message());
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  std::string text;
  std::array<char, 65536> chunk{};
  // A short last read sets the fail bit although it delivered bytes, so gcount decides whether
  // there is a tail to append. A file of 70000 bytes gives 65536, then 4464, and eof ends the
  // loop.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (in.eof()) break;
  }
  // Reaching the end sets eof and fail, which are expected here; bad means the read itself went
  // wrong, and the text so far may be cut short.
  if (in.bad()) return std::unexpected(std::string("read failed"));
  // The file is JSON text: bytes that are not UTF-8 make it unreadable, not a session to guess at.
  if (!base::text::is_valid_utf8(text)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  return text;
}

// Drops the reason for a parse failure and leaves its meaning to the caller: load_session takes it
// as no session, session_backend_identity as an error.
std::optional<AudioUploadSession> parse_session(std::string_view text) {
  auto parsed = base::json::read<AudioUploadSession>(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Covers the range below the space, DEL (127) and the C1 controls up to 159.
bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// Whether valid UTF-8 text holds a control character.
bool has_control(std::string_view text) {
  // Steps by the length the lead byte announces, without checking it, so the text must have passed
  // is_valid_utf8 first, as in add_files. C2 85, for example, gives 0x02 from the lead byte, then
  // (2 << 6) | 5 = 133, a C1 control that a test of single bytes would not recognise.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    std::size_t len = 1;
    if (b >= 0xF0) {
      len = 4;
      c = b & 0x07;
    } else if (b >= 0xE0) {
      len = 3;
      c = b & 0x0F;
    } else if (b >= 0xC0) {
      len = 2;
      c = b & 0x1F;
    }
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (is_control(c)) return true;
    i += len;
  }
  return false;
}

// Changes A to Z alone and does not depend on the locale; bytes of multi-byte characters pass
// through unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string progress_json(const AudioUploadProgress& p) { return base::json::to_json(p); }

// The order of the tests is the precedence: a failed file outweighs one still uploading, so
// {failed, uploading} gives "failed", while {ready, analyzing} gives "uploading". An empty list
// falls through to "selected".
std::string derive_session_status(const std::vector<AudioUploadFile>& files) {
  auto all = [&](std::string_view s) {
    // all_of is true for an empty range; without this test a session with no files would count as
    // confirmed.
    return !files.empty() &&
           std::ranges::all_of(files, [&](const AudioUploadFile& f) { return f.status == s; });
  };
  auto any = [&](std::initializer_list<std::string_view> ss) {
    return std::ranges::any_of(files, [&](const AudioUploadFile& f) {
      return std::ranges::find(ss, std::string_view(f.status)) != ss.end();
    });
  };
  if (all("confirmed")) return "confirmed";
  if (any({"failed"})) return "failed";
  if (all("ready")) return "ready";
  if (any({"uploading", "analyzing", "adding"})) return "uploading";
  return "selected";
}

// Judges by the text after the last dot, in any letter case: "a.b.MP3" gives audio/mpeg. A name
// without a dot, or with its only dot in front like ".mp3", has no type, and neither has an ending
// outside the table.
std::optional<std::string> audio_content_type(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},  {"wav", "audio/wav"},  {"ogg", "audio/ogg"},
      {"aac", "audio/aac"},  {"webm", "audio/webm"}, {"flac", "audio/flac"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return std::string(type);
  }
  return std::nullopt;
}

std::string new_uuid_v4() {
  auto uuid = base::crypto::Uuid::generate();
  // The system's random source failing leaves nothing sound to go on with.
  if (!uuid) std::abort();
  return uuid->to_string();
}

// Fills the slot once and then repeats the same id, so a request sent again carries the id of its
// first attempt. Nothing is saved here: the id outlives the process only if the caller stores what
// holds the slot.
std::string ensure_command_id(std::optional<std::string>& slot) {
  if (!slot) slot = new_uuid_v4();
  return *slot;
}

// An error means the file exists but could not be read. A file that is missing, does not parse,
// has another schema version or belongs to another owner gives an empty optional; it stays on disk
// until a later save replaces it.
SessionResult<std::optional<AudioUploadSession>> load_session(const fs::path& dir,
                                                              const OfflineUploadOwner& owner) {
  const fs::path file = dir / kSessionFileName;
  auto text = read_session_text(file);
  if (!text) {
    return std::unexpected(
        storage(fmt::format("read offline upload session {}: {}", file.string(), text.error())));
  }
  if (!*text) return std::optional<AudioUploadSession>{};
  auto session = parse_session(**text);
  if (!session || session->schema_version != 1 || session->subject_key != owner.subject_key ||
      session->workspace_id != owner.workspace_id ||
      session->workspace_platform != owner.workspace_platform) {
    return std::optional<AudioUploadSession>{};
  }
  return session;
}

// Changes the caller's session too: status is derived again and updated_at stamped before the
// write, and both stay changed if the write then fails.
SessionResult<void> save_session(const fs::path& dir, AudioUploadSession& session) {
  session.status = derive_session_status(session.files);
  session.updated_at = now_text();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return std::unexpected(storage(
        fmt::format("create offline upload directory {}: {}", dir.string(), ec.message())));
  }
  const std::string bytes = minutes::records::to_indented_json(session);
  // The random part keeps two saves from writing into the same temp file; the target is not
  // touched until the whole text has been written.
  const fs::path temp = dir / fmt::format(".offline-upload-session-{}.tmp", new_uuid_v4());
  const fs::path target = dir / kSessionFileName;
  if (auto written = base::fs::write_temp_file(temp, bytes, 0600, true); !written) {
    return std::unexpected(storage(fmt::format("write offline upload session {}: {}",
                                               temp.string(), written.error().message)));
  }
  if (auto committed = base::fs::commit_temp_file(temp, target); !committed) {
    // The result of this clean-up is ignored, so that the commit error is what the caller gets to
    // see.
    fs::remove(temp, ec);
    return std::unexpected(storage(fmt::format("commit offline upload session {}: {}",
                                               target.string(), committed.error().message)));
  }
  return {};
}

// The session is saved once, after the loop, so one refused path means that none of the call's
// files is added. Paths beyond the free slots are passed over without an error.
SessionResult<AudioUploadSession> add_files(const fs::path& dir, const OfflineUploadOwner& owner,
                                            const std::vector<std::string>& paths,
                                            const UploadPathGrant& granted) {
  if (paths.empty()) return std::unexpected(invalid("请选择至少一个音频文件"));
  const std::string now = now_text();
  auto loaded = load_session(dir, owner);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  AudioUploadSession session;
  if (*loaded) {
    session = std::move(**loaded);
    // One file with a meeting closes the whole batch to additions.
    if (std::ranges::any_of(session.files, [](const AudioUploadFile& f) { return f.meeting_id.has_value(); })) {
      return std::unexpected(invalid("当前上传批次已经生成听记，请先关闭并开始新的上传"));
    }
  } else {
    session.schema_version = 1;
    session.subject_key = owner.subject_key;
    session.workspace_id = owner.workspace_id;
    session.workspace_platform = owner.workspace_platform;
    session.status = "selected";
    session.created_at = now;
    session.updated_at = now;
  }
  if (session.files.size() >= kMaxSessionFiles) {
    return std::unexpected(MinutesCommandError::make(
        "OFFLINE_UPLOAD_LIMIT_EXCEEDED", fmt::format("单次最多上传 {} 个音频文件", kMaxSessionFiles)));
  }
  // Cannot wrap around, since a full session was refused just above.
  std::size_t free_slots = kMaxSessionFiles - session.files.size();
  // Starts with the stored paths and grows with each accepted file, so the duplicate test covers
  // both the session and repeats within one call.
  std::vector<fs::path> known;
  for (const AudioUploadFile& f : session.files) known.emplace_back(f.local_path);

  std::vector<AudioUploadFile> added;
  for (const std::string& given : paths) {
    if (free_slots == 0) break;
    // Only a file the user chose may be read, whatever path a page sends.
    if (granted && !granted(given)) return std::unexpected(invalid(std::string(kUngrantedPathMessage)));
    if (given.empty() || given.front() != '/') return std::unexpected(invalid("请选择完整的本地音频路径"));
    std::error_code ec;
    // Resolves links and relative parts, so two spellings of one file compare equal. The name,
    // size and type checks below therefore apply to the link's target, not to the path as given.
    const fs::path canonical = fs::canonical(given, ec);
    if (ec) return std::unexpected(invalid(fmt::format("无法读取本地文件（{}）：{}", given, ec.message())));
    const fs::file_status status = fs::status(canonical, ec);
    if (ec) {
      return std::unexpected(
          invalid(fmt::format("无法读取本地文件（{}）：{}", canonical.string(), ec.message())));
    }
    // Readable as the upload will read it (a FIFO is not waited on here).
    if (base::fs::UniqueFd probe(::open(canonical.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); probe.get() < 0) {
      return std::unexpected(
          invalid(fmt::format("无法读取本地文件（{}）：{}", canonical.string(), std::strerror(errno))));
    }
    if (!fs::is_regular_file(status)) return std::unexpected(invalid("只能选择本地音频文件"));
    const std::uintmax_t size = fs::file_size(canonical, ec);
    if (ec) {
      return std::unexpected(
          invalid(fmt::format("无法读取本地文件（{}）：{}", canonical.string(), ec.message())));
    }
    if (size == 0) return std::unexpected(invalid("不能上传空音频文件"));
    if (size > kMaxUploadFileBytes) {
      return std::unexpected(
          MinutesCommandError::make("OFFLINE_UPLOAD_LIMIT_EXCEEDED", "单个音频文件不能超过 2 GiB"));
    }
    const std::string name = canonical.filename().string();
    if (!base::text::is_valid_utf8(name) || base::text::scalar_count(name) > kMaxDisplayNameScalars) {
      return std::unexpected(invalid("音频文件名无效或超过 200 个字符"));
    }
    if (name == "." || name == ".." || has_control(name)) return std::unexpected(invalid("音频文件名无效"));
    auto type = audio_content_type(name);
    if (!type) return std::unexpected(invalid("仅支持 mp3、m4a、wav、webm、flac、ogg、aac 音频"));

    // Taken before the duplicate test, so a repeated path uses a slot as well: with two slots left
    // and the paths a, a, b, the loop stops before b.
    --free_slots;
    if (std::ranges::find(known, canonical) != known.end()) continue;
    known.push_back(canonical);
    AudioUploadFile file;
    // Names the file locally from the start; file_id stays unset until the service has given one.
    file.client_file_id = new_uuid_v4();
    file.local_path = base::text::to_valid_utf8(canonical.string());
    file.display_name = name;
    file.size_bytes = size;
    file.content_type = std::move(*type);
    file.status = "selected";
    added.push_back(std::move(file));
  }
  // Reached when each path looked at was already known; nothing is written then.
  if (added.empty()) return std::unexpected(invalid("所选文件已在当前上传批次中"));
  for (AudioUploadFile& f : added) session.files.push_back(std::move(f));
  if (auto saved = save_session(dir, session); !saved) return std::unexpected(std::move(saved.error()));
  return session;
}

// Copies the service's view into the session in memory. Files are matched by the service's file
// id, so a local file that has none yet, or that the draft does not list, keeps its state.
void apply_draft(AudioUploadSession& session, const minutes::records::OfflineDraftDto& draft) {
  session.draft_id = draft.draft_id;
  session.draft_revision = draft.revision;
  for (const minutes::records::OfflineDraftFileDto& server : draft.files) {
    auto local = std::ranges::find_if(session.files, [&](const AudioUploadFile& f) {
      return f.file_id && *f.file_id == server.file_id;
    });
    if (local == session.files.end()) continue;
    // Confirmed is final here: a draft that still reports "ready" must not take the file back.
    // Duration and error code are copied either way.
    if (local->status != "confirmed") local->status = server.status;
    local->duration_ms = server.duration_ms;
    local->error_code = server.error_code;
  }
  session.status = derive_session_status(session.files);
}

// An unknown id changes nothing. Passing no error code clears the one from an earlier failure.
void set_file_status(AudioUploadSession& session, std::string_view client_file_id,
                     std::string status, std::optional<std::string> error_code) {
  if (AudioUploadFile* f = minutes::records::find_upload_file(session.files, client_file_id)) {
    f->status = std::move(status);
    f->error_code = std::move(error_code);
  }
}

// Without `full`, the service's file id and the command ids stay, so the next attempt goes on with
// the same draft file. With `full`, the file starts over as one the service has not seen.
void reset_file_for_upload(AudioUploadSession& session, std::string_view client_file_id,
                           bool full) {
  AudioUploadFile* f = minutes::records::find_upload_file(session.files, client_file_id);
  if (!f) return;
  f->status = "selected";
  f->error_code.reset();
  if (full) {
    // The command ids go together with the file id: if they stayed, ensure_command_id would hand
    // out ids already used for the former draft file.
    f->file_id.reset();
    f->complete_command_id.reset();
    f->retry_command_id.reset();
    f->delete_command_id.reset();
  }
}

// Removing a session that is not there counts as success, so the call can be repeated.
SessionResult<void> remove_session_file(const fs::path& dir) {
  std::error_code ec;
  fs::remove(dir / kSessionFileName, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(storage(fmt::format("remove offline upload session: {}", ec.message())));
  }
  return {};
}

SessionResult<void> remove_local_file(const fs::path& dir, AudioUploadSession& session,
                                      std::string_view client_file_id) {
  std::erase_if(session.files,
                [&](const AudioUploadFile& f) { return f.client_file_id == client_file_id; });
  // A session that still holds files (whether or not one went) is saved; an empty one goes.
  if (!session.files.empty()) return save_session(dir, session);
  return remove_session_file(dir);
}

// The pointer leads into session.files and is invalid once that vector grows or loses an element.
SessionResult<AudioUploadFile*> find_file(AudioUploadSession& session,
                                          std::string_view client_file_id) {
  AudioUploadFile* f = minutes::records::find_upload_file(session.files, client_file_id);
  if (!f) return std::unexpected(invalid("上传文件不存在"));
  return f;
}

// Stricter than load_session about content and looser about the owner: a file that does not parse
// is an error, so that it is not mistaken for no session, while version and owner are not
// compared.
SessionResult<std::optional<std::pair<std::string, std::string>>> session_backend_identity(
    const fs::path& dir) {
  auto text = read_session_text(dir / kSessionFileName);
  if (!text) return std::unexpected(storage("cannot inspect offline upload session"));
  if (!*text) return std::optional<std::pair<std::string, std::string>>{};
  auto session = parse_session(**text);
  if (!session) return std::unexpected(storage("cannot inspect offline upload session"));
  return std::optional(std::pair(session->workspace_platform, session->created_at));
}

void emit(const AudioUploadProgressSink& sink, const AudioUploadSession& session,
          const AudioUploadFile& file, std::string phase, std::uint64_t uploaded,
          std::uint64_t total, std::optional<std::string> error_code) {
  if (!sink) return;
  sink(AudioUploadProgress{.draft_id = session.draft_id,
                           .client_file_id = file.client_file_id,
                           .file_id = file.file_id,
                           .phase = std::move(phase),
                           .uploaded_bytes = uploaded,
                           .total_bytes = total,
                           .error_code = std::move(error_code)});
}

// Built on first use and shared by the whole process; the callers do the locking.
base::AsyncMutex& upload_operation_lock() {
  static base::AsyncMutex lock;
  return lock;
}

// Held through a shared_ptr, so copies of a handle see one flag. Nothing sets it back to false: a
// cancelled handle stays cancelled.
struct UploadCancellation::Inner {
  Inner() : channel(base::watch::channel(false)) {}
  std::pair<base::watch::Sender<bool>, base::watch::Receiver<bool>> channel;
};

UploadCancellation::UploadCancellation() : inner_(std::make_shared<Inner>()) {}

void UploadCancellation::cancel() const { inner_->channel.first.send(true); }

bool UploadCancellation::cancelled() const { return inner_->channel.second.borrow(); }

// Returns at once if the flag is already set. The copied pointer keeps the channel alive while the
// task is suspended, even if the handle it was called on is gone by then; the copied receiver lets
// a const method advance its own position.
base::Task<void> UploadCancellation::wait() const {
  auto inner = inner_;
  base::watch::Receiver<bool> receiver = inner->channel.second;
  while (!receiver.borrow_and_update()) {
    auto changed = receiver.changed();
    if (!co_await std::move(changed)) co_return;
  }
}

namespace {

// Touched only under the mutex. `pending` is set just when there is no current upload, and the
// next begin uses it up.
struct CancellationSlot {
  std::mutex mutex;
  bool pending = false;
  std::optional<UploadCancellation> current;
};

CancellationSlot& cancellation_slot() {
  static CancellationSlot slot;
  return slot;
}

}  // namespace

// Makes the new upload the current one and cancels the one it replaces. A request that came before
// any upload had begun takes effect here, so the returned handle may be cancelled already.
UploadCancellation begin_upload_cancellation() {
  CancellationSlot& slot = cancellation_slot();
  std::lock_guard lock(slot.mutex);
  UploadCancellation handle;
  const bool pending = std::exchange(slot.pending, false);
  if (slot.current) slot.current->cancel();
  slot.current = handle;
  if (pending) handle.cancel();
  return handle;
}

void finish_upload_cancellation(const UploadCancellation& handle) {
  CancellationSlot& slot = cancellation_slot();
  std::lock_guard lock(slot.mutex);
  // An upload that was replaced must not clear its successor: A begins, B begins and cancels A,
  // then A finishes; the slot holds B and keeps it.
  if (slot.current && slot.current->same_as(handle)) slot.current.reset();
}

// With no upload in the slot the request is remembered, so a cancel that arrives just before the
// upload registers is not lost.
void request_upload_cancellation() {
  CancellationSlot& slot = cancellation_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.current) {
    slot.current->cancel();
  } else {
    slot.pending = true;
  }
}

// Drops a remembered request; left in place, it would cancel the next upload as it begins.
void clear_pending_upload_cancellation() {
  CancellationSlot& slot = cancellation_slot();
  std::lock_guard lock(slot.mutex);
  slot.pending = false;
}

}  // namespace minutes::upload

template struct base::json::Record<minutes::upload::AudioUploadProgress>;
