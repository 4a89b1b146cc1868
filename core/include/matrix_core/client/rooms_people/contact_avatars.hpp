// Local pictures of people the contact picker shows, who need not be in the room on screen: a
// member known from a joined room, or any user by the avatar of their global profile. Both keep
// the file the way every avatar is kept (a 96 by 96 thumbnail named after its URI, written under
// a temporary name and moved into place, reused when present).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/runtime/task.hpp"
#include "matrix_core/media/media_store.hpp"
#include "mxc/types/event.hpp"

namespace mxc {
class Client;
}

namespace matrix_core::rooms_people {

// What a user's profile gave for their avatar.
struct Resolved {
  std::string path;
};
// The profile has no "avatar_url", or it is null.
struct NoAvatar {};
// The profile could not be had, or its "avatar_url" is not a string.
struct ProfileUnavailable {};
// The avatar could not be downloaded or kept, or the download was empty.
struct DownloadFailed {};
using ProfileAvatarOutcome = std::variant<Resolved, NoAvatar, ProfileUnavailable, DownloadFailed>;

// The avatar file of a room member (`user_id` and the avatar URL of its membership); nothing
// without an avatar URL or when it cannot be had ("failed to resolve contact avatar", warn).
base::Task<std::optional<std::string>> resolve_contact_avatar(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client, std::string user_id,
    std::optional<std::string> avatar_url);
// The same for a member event of a room's member list.
base::Task<std::optional<std::string>> resolve_contact_avatar(media_store::MediaStore store,
                                                              std::shared_ptr<mxc::Client> client,
                                                              mxc::Event member);

// The avatar of the user's global profile as a local file. Failures are logged at debug.
base::Task<ProfileAvatarOutcome> resolve_profile_avatar(std::shared_ptr<mxc::Client> client,
                                                        std::string user_id,
                                                        media_store::MediaStore store);

}  // namespace matrix_core::rooms_people
