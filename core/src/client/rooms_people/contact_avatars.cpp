/*
 * Turns a contact's avatar reference into the path of a local picture file, starting either from
 * room membership data or from the user's profile. Both routes wrap the thumbnail request in a
 * download callback and hand it, with a media store and a failure logger, to the shared avatar
 * file resolver. The membership route answers with a path or nothing, while the profile route
 * first fetches the profile fields and keeps the reasons for a missing path apart.
 */
#include "matrix_core/client/rooms_people/contact_avatars.hpp"

#include <utility>

#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::rooms_people {
namespace {

constexpr std::string_view kLog = "matrix_core::client::rooms_people";

base::Task<std::expected<std::string, mxc::Error>> avatar_thumbnail(
    std::shared_ptr<mxc::Client> client, std::string uri) {
  const auto format = media::avatar_format();
  const auto& thumb = *format.thumbnail;
  auto task = client->thumbnail(std::move(uri), thumb.width, thumb.height, thumb.method);
  co_return co_await std::move(task);
}

}  // namespace

base::Task<std::optional<std::string>> resolve_contact_avatar(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client, std::string user_id,
    std::optional<std::string> avatar_url) {
  // A member without an avatar URL ends here, with no download and no warning.
  if (!avatar_url) co_return std::nullopt;
  std::string uri = *avatar_url;
  // The callback holds its own copies of the client and the URI, so moving uri into the resolver
  // call below leaves it intact.
  media::AvatarDownload download = [client, uri] { return avatar_thumbnail(client, uri); };
  media::AvatarFailureLog report = [user_id](const CoreError& error) {
    base::log::warn(kLog, "failed to resolve contact avatar",
                    {{"error", error.display()}, {"user_id", std::string_view(user_id)}});
  };
  auto task = media::resolve_avatar_file_logged(std::move(store), std::move(uri), "member",
                                                std::move(download), std::move(report));
  co_return co_await std::move(task);
}

// Unpacks the member event for the overload above. Without an avatar_url in its content the result
// is empty; a missing state key becomes an empty user id, which matters only to the warning's
// text.
base::Task<std::optional<std::string>> resolve_contact_avatar(media_store::MediaStore store,
                                                              std::shared_ptr<mxc::Client> client,
                                                              mxc::Event member) {
  std::optional<std::string> url;
  if (auto text = member.content_str("avatar_url")) url = std::string(*text);
  std::string user_id(member.state_key().value_or(""));
  auto task =
      resolve_contact_avatar(std::move(store), std::move(client), std::move(user_id), url);
  co_return co_await std::move(task);
}

// The outcome decides what callers may cache: profile_avatar remembers Resolved and NoAvatar, but
// not ProfileUnavailable or DownloadFailed, so a failed lookup can be tried again.
base::Task<ProfileAvatarOutcome> resolve_profile_avatar(std::shared_ptr<mxc::Client> client,
                                                        std::string user_id,
                                                        media_store::MediaStore store) {
  auto id = mxc::UserId::parse(user_id);
  if (!id) {
    base::log::debug(kLog, "failed to load contact profile avatar",
                     {{"error", "invalid user id"}, {"user_id", std::string_view(user_id)}});
    co_return ProfileUnavailable{};
  }
  auto request = client->profile_fields(*id);
  auto fields = co_await std::move(request);
  if (!fields) {
    base::log::debug(kLog, "failed to load contact profile avatar",
                     {{"error", fields.error().full_message()},
                      {"user_id", std::string_view(user_id)}});
    co_return ProfileUnavailable{};
  }
  auto found = fields->find("avatar_url");
  // An absent field and an explicit null both mean the user has no picture, an answer that gets
  // remembered. A value that cannot be read as a string falls through to ProfileUnavailable
  // instead.
  if (found == fields->end() || found->second.is_null()) co_return NoAvatar{};
  auto uri = base::json::read<std::string>(found->second.to_string());
  if (!uri) {
    base::log::debug(kLog, "contact profile avatar is not a valid mxc uri",
                     {{"error", uri.error().message}, {"user_id", std::string_view(user_id)}});
    co_return ProfileUnavailable{};
  }
  // Any text is the avatar's URI, the empty one included: only the download decides.
  std::string avatar = std::move(*uri);
  media::AvatarDownload download = [client, avatar] { return avatar_thumbnail(client, avatar); };
  media::AvatarFailureLog report = [user_id](const CoreError& error) {
    base::log::debug(kLog, "failed to resolve contact profile avatar",
                     {{"error", error.display()}, {"user_id", std::string_view(user_id)}});
  };
  auto task = media::resolve_avatar_file_logged(std::move(store), std::move(avatar),
                                                "contact profile", std::move(download),
                                                std::move(report));
  auto path = co_await std::move(task);
  // A URI was present, so an empty path here is a failure and must not be reported as NoAvatar.
  if (!path) co_return DownloadFailed{};
  co_return Resolved{std::move(*path)};
}

}  // namespace matrix_core::rooms_people
