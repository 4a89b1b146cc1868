/*
 * Turns avatar URIs into paths of local image files, downloading a thumbnail only when no usable
 * file is stored yet. The entry points differ in where the URI comes from (given directly, a
 * member event, the inviter of an invited room) and in how failures are logged; they all end in
 * resolve_avatar_file_logged. That function checks the store, downloads, checks the size and
 * writes through store_avatar. File work runs through base::blocking, and a failure ends as
 * nullopt, not as an error to the caller.
 */
#include "matrix_core/media/avatar_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/crypto/uuid.hpp"
#include "base/fs/fs.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/error/core_error.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::media {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::media::avatar";

void log_failure(const CoreError& error, std::string_view uri, std::string_view kind) {
  base::log::warn(
      kLogTarget, "failed to resolve avatar",
      {{"error", error.display()}, {"mxc", std::string(uri)}, {"kind", std::string(kind)}});
}

// The download error names the kind of avatar; a forwarded sender's picture is a "forward avatar".
std::string download_error_prefix(std::string_view kind) {
  if (kind == "forward bundle") return "forward avatar";
  return fmt::format("{} avatar", kind);
}

base::Task<std::expected<std::string, mxc::Error>> thumbnail(std::shared_ptr<mxc::Client> client,
                                                             std::string uri) {
  std::string method = "scale";
  // Method and size must match avatar_format(), from which the stored path is derived. If only one
  // changed, images of one size would be kept under the path of another.
  auto task = client->thumbnail(std::move(uri), 96, 96, std::move(method));
  co_return co_await std::move(task);
}

}  // namespace

// An empty file counts as not stored, so it is downloaded again instead of being shown as a broken
// image. Directories and other special files do not count either.
bool stored_avatar(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Writes to a temporary file beside the target and then commits it, so a reader does not meet a
// half-written avatar under the final name.
CoreResult<void> store_avatar(const std::filesystem::path& target, const std::string& bytes) {
  auto parent = target.parent_path();
  if (parent.empty()) return std::unexpected(CoreError::storage("avatar cache path has no parent"));
  if (auto made = base::fs::create_private_dirs(parent); !made) {
    return std::unexpected(
        CoreError::storage_fmt("create media-store avatar dir: {}", made.error().message));
  }
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) return std::unexpected(CoreError::storage("write avatar media: no random UUID"));
  auto temp = target;
  // The random part gives each write its own temporary file, so two resolutions of one URI do not
  // write into each other's. A target x.png gets the name x, a dot, the UUID, then .tmp.
  temp.replace_extension(uuid->to_string() + ".tmp");
  if (auto w = base::fs::write_temp_file(temp, bytes, 0600, true); !w) {
    return std::unexpected(CoreError::storage_fmt("write avatar media: {}", w.error().message));
  }
  if (auto c = base::fs::commit_temp_file(temp, target); !c) {
    std::error_code ec;
    // The error code overload does not throw, so a failed clean-up cannot hide the result of the
    // commit.
    std::filesystem::remove(temp, ec);
    // Another resolution of the same URI may have put it in place meanwhile.
    if (stored_avatar(target)) return {};
    return std::unexpected(CoreError::storage_fmt("commit avatar media: {}", c.error().message));
  }
  return {};
}

media_store::MediaFormat avatar_format() {
  return media_store::MediaFormat::thumbnail_of({"scale", 96, 96, false});
}

base::Task<std::optional<std::string>> resolve_avatar_file_logged(media_store::MediaStore store,
                                                                  std::string uri,
                                                                  std::string kind,
                                                                  AvatarDownload download,
                                                                  AvatarFailureLog report) {
  auto target = store.avatar_path_for(uri, avatar_format());
  // The lambda holds its own copy of the path. A hit returns here, before `download` is ever
  // called.
  auto checking = base::blocking([target] { return stored_avatar(target); });
  if (co_await std::move(checking)) co_return media_store::path_to_string(target);

  // The client's requests carry their own connect and total time-outs.
  auto fetch = download();
  auto fetched = co_await std::move(fetch);
  if (!fetched) {
    report(from_mxc(download_error_prefix(kind), fetched.error()));
    co_return std::nullopt;
  }
  std::string bytes = std::move(*fetched);
  // An empty download ends without a report and without a file; stored_avatar would not accept an
  // empty file anyway.
  if (bytes.empty()) co_return std::nullopt;
  // A download of exactly kMaxAvatarBytes is still accepted. The check runs on the complete bytes,
  // so it limits what is stored, not what is transferred.
  if (bytes.size() > kMaxAvatarBytes) {
    report(
        CoreError::matrix(
            fmt::format("{}: {} bytes is too large", download_error_prefix(kind), bytes.size())));
    co_return std::nullopt;
  }
  // Captures locals of this coroutine by reference, so the write has to be awaited before they go
  // away.
  auto write = [&target, &bytes] { return store_avatar(target, bytes); };
  auto writing = base::blocking(std::move(write));
  auto stored = co_await std::move(writing);
  if (!stored) {
    report(stored.error());
    co_return std::nullopt;
  }
  co_return media_store::path_to_string(target);
}

base::Task<std::optional<std::string>> resolve_avatar_file(media_store::MediaStore store,
                                                           std::string uri, std::string kind,
                                                           AvatarDownload download) {
  // The log owns copies of both strings because it is called later, from inside the awaited task.
  AvatarFailureLog log = [uri, kind](const CoreError& error) { log_failure(error, uri, kind); };
  auto task = resolve_avatar_file_logged(std::move(store), uri, kind, std::move(download),
                                         std::move(log));
  co_return co_await std::move(task);
}

base::Task<std::optional<std::string>> resolve_avatar_mxc(media_store::MediaStore store,
                                                          std::shared_ptr<mxc::Client> client,
                                                          std::string uri, std::string kind) {
  // Not a coroutine itself: it passes copies of its captures to `thumbnail`, whose by-value
  // parameters live in that coroutine's own frame. The returned task therefore does not depend on
  // this lambda staying alive.
  AvatarDownload download = [client, uri] { return thumbnail(client, uri); };
  auto task = resolve_avatar_file(std::move(store), uri, std::move(kind), std::move(download));
  co_return co_await std::move(task);
}

base::Task<std::optional<std::string>> resolve_room_member_avatar(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client, mxc::Event member) {
  auto url = member.content_str("avatar_url");
  // A member without an avatar is an ordinary case: nullopt, and nothing is logged.
  if (!url) co_return std::nullopt;
  std::string uri(*url);
  std::string kind = "member";
  auto task =
      resolve_avatar_mxc(std::move(store), std::move(client), std::move(uri), std::move(kind));
  co_return co_await std::move(task);
}

base::Task<std::optional<std::string>> resolve_member_list_avatar_file(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client, mxc::Event member) {
  auto url = member.content_str("avatar_url");
  if (!url) co_return std::nullopt;
  std::string uri(*url);
  std::string user_id(member.state_key().value_or(""));
  AvatarDownload download = [client, uri] { return thumbnail(client, uri); };
  // Names the user instead of the URI, which is why this function calls resolve_avatar_file_logged
  // directly and not through resolve_avatar_mxc.
  AvatarFailureLog log = [user_id](const CoreError& error) {
    base::log::warn(kLogTarget, "failed to resolve member avatar",
                    {{"error", error.display()}, {"user_id", std::string_view(user_id)}});
  };
  auto task = resolve_avatar_file_logged(std::move(store), uri, "member", std::move(download),
                                         std::move(log));
  co_return co_await std::move(task);
}

base::Task<std::optional<ResolvedAvatar>> resolve_member_avatar_path(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client, mxc::Event member) {
  auto url = member.content_str("avatar_url");
  if (!url) co_return std::nullopt;
  // Copied before `member` is moved into the next call, since the result needs the URI again.
  std::string avatar_url(*url);
  auto task = resolve_room_member_avatar(std::move(store), std::move(client), std::move(member));
  auto path = co_await std::move(task);
  if (!path) co_return std::nullopt;
  co_return ResolvedAvatar{std::move(avatar_url), std::move(*path), true};
}

base::Task<std::optional<InviterAvatar>> resolve_member_avatar(media_store::MediaStore store,
                                                               std::shared_ptr<mxc::Client> client,
                                                               mxc::RoomId room_id) {
  auto room = client->room(room_id);
  // Only a pending invitation with a known inviter is handled; a room already joined gives
  // nullopt.
  if (!room || room->state != mxc::RoomState::Invited || !room->inviter) co_return std::nullopt;
  // Parsed only as a check that the inviter is a valid user id; the lookup below uses the string
  // itself.
  auto inviter = mxc::UserId::parse(*room->inviter);
  if (!inviter) co_return std::nullopt;
  std::string type = "m.room.member";
  auto lookup = client->stored_state_event(room_id, std::move(type), *room->inviter);
  auto member = co_await std::move(lookup);
  // Two cases end here without a log entry: the lookup failed, or it found no member event for the
  // inviter.
  if (!member || !*member) co_return std::nullopt;
  auto url = (*member)->content_str("avatar_url");
  if (!url) co_return std::nullopt;
  std::string avatar_url(*url);
  auto task = resolve_room_member_avatar(std::move(store), std::move(client), std::move(**member));
  auto path = co_await std::move(task);
  if (!path) co_return std::nullopt;
  co_return InviterAvatar{*room->inviter, std::move(avatar_url), std::move(*path)};
}

}  // namespace matrix_core::media
