// Avatars of users and rooms as small picture files in the account's media store: each content
// URI is fetched once, as a 96 by 96 thumbnail, within a time-out, and kept under a name derived
// from the URI; a later request finds the file without any network traffic. Files are written
// under a temporary name and moved into place, so a reader never sees a partial avatar. Failures
// are logged and give no path: an avatar is decoration and never fails what shows it.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/media/media_store.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {
class Client;
}

namespace matrix_core::media {

// A 96 by 96 thumbnail is a few kilobytes; anything far beyond is not an avatar.
inline constexpr std::size_t kMaxAvatarBytes = 4u << 20;

// The scaled 96 by 96 thumbnail, not animated.
media_store::MediaFormat avatar_format();

// Only a regular, non-empty file counts as a stored avatar: a folder, a link to nowhere or an
// empty file left by a crash must not stand in for the picture.
bool stored_avatar(const std::filesystem::path& path);

// Writes the picture through a uniquely named private temporary file and renames it into place;
// another writer that got there first wins.
CoreResult<void> store_avatar(const std::filesystem::path& target, const std::string& bytes);

using AvatarDownload = std::function<base::Task<std::expected<std::string, mxc::Error>>()>;
// Logs why an avatar could not be resolved; called once per failed resolution.
using AvatarFailureLog = std::function<void(const CoreError&)>;

// The avatar file of `uri`: the stored one when a regular, non-empty file stands at its path,
// else downloaded with `download` and stored. `kind` names the owner in logs and errors
// ("member", "room", "forward bundle").
base::Task<std::optional<std::string>> resolve_avatar_file(media_store::MediaStore store,
                                                           std::string uri, std::string kind,
                                                           AvatarDownload download);
// The same, with the caller's own log record for a failure.
base::Task<std::optional<std::string>> resolve_avatar_file_logged(media_store::MediaStore store,
                                                                  std::string uri,
                                                                  std::string kind,
                                                                  AvatarDownload download,
                                                                  AvatarFailureLog report);

// The same, fetching the thumbnail through the client. (No default for `kind`:
// see "Coroutines and GCC 12" in docs/conventions.md.)
base::Task<std::optional<std::string>> resolve_avatar_mxc(media_store::MediaStore store,
                                                          std::shared_ptr<mxc::Client> client,
                                                          std::string uri, std::string kind);

// A member's avatar file, from the avatar URL of its m.room.member event; nothing without one.
base::Task<std::optional<std::string>> resolve_room_member_avatar(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client, mxc::Event member);

// The avatar file of a member of a room's member list; a failure is logged as the member's
// ("failed to resolve member avatar" with its user id).
base::Task<std::optional<std::string>> resolve_member_list_avatar_file(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client, mxc::Event member);

// A resolved avatar: its URI, the local file, and whether the picture is a member's (rather than
// the room's own).
struct ResolvedAvatar {
  std::string mxc_url;
  std::string local_path;
  bool from_member = false;
};
// A member's avatar with its URI (`from_member` set); nothing when it cannot be resolved.
base::Task<std::optional<ResolvedAvatar>> resolve_member_avatar_path(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client, mxc::Event member);

struct InviterAvatar {
  std::string inviter_user_id;
  std::string avatar_url;
  std::string path;
};
// For a room the user is invited to: the inviter's avatar file. Nothing for any other room, an
// unknown inviter or one without an avatar.
base::Task<std::optional<InviterAvatar>> resolve_member_avatar(media_store::MediaStore store,
                                                               std::shared_ptr<mxc::Client> client,
                                                               mxc::RoomId room_id);

}  // namespace matrix_core::media
