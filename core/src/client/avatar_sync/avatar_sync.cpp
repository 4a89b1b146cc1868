#include "matrix_core/client/avatar_sync/avatar_sync.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/client/avatar_sync/avatar_sync_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/contacts/contacts.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::client::avatar_sync {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::client::avatar_sync";
// The avatar source answer is a handful of short texts.
constexpr std::uint64_t kMaxSourceAnswer = 64 * 1024;
constexpr std::chrono::milliseconds kSourceTimeout{30'000};

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// The profile's avatar, none when it has none.
base::Task<std::expected<std::optional<std::string>, CoreError>> current_avatar(
    const std::shared_ptr<mxc::Client>& client, std::string_view context) {
  using Out = std::expected<std::optional<std::string>, CoreError>;
  auto user = client->user_id();
  if (!user) co_return Out(std::unexpect, CoreError::not_logged_in());
  auto id = mxc::UserId::parse(*user);
  if (!id) co_return Out(std::unexpect, CoreError::matrix(fmt::format("{}: invalid user id", context)));
  auto reading = client->get_profile(std::move(*id));
  auto profile = co_await std::move(reading);
  if (!profile) {
    // A profile with no field set at all is answered 404 by some servers.
    if (profile.error().status == 404) co_return std::optional<std::string>{};
    co_return Out(std::unexpect, from_mxc(context, profile.error()));
  }
  if (!profile->avatar_url || profile->avatar_url->empty()) co_return std::optional<std::string>{};
  co_return profile->avatar_url;
}

}  // namespace

base::Task<CoreResult<void>> maybe_sync_tovra_avatar_on_startup(MatrixCore core) {
  using Out = CoreResult<void>;
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return Out(std::unexpect, std::move(active.error()));
  const auto client = active->client;

  auto state = AvatarSyncState::load(active->data_dir);
  if (state.status == "done") co_return Out{};
  // Each ending is written by one of these two, into the folder of the account the sync began
  // with.
  auto failed = [&](CoreError error) -> base::Task<Out> {
    co_return Out(std::unexpect, record_failure(state, active->data_dir, std::move(error)));
  };
  auto finished = [&](std::string reason) -> base::Task<Out> {
    state.finish(std::move(reason));
    co_return state.save(active->data_dir);
  };

  auto first_read = current_avatar(client, "read current avatar");
  auto existing = co_await std::move(first_read);
  if (!existing) co_return Out(std::unexpect, std::move(existing.error()));
  if (*existing) {
    auto saving = finished("existing_avatar");
    if (auto saved = co_await std::move(saving); !saved) co_return saved;
    base::log::info(kLogTarget, "avatar sync skipped: profile already has an avatar");
    co_return Out{};
  }

  auto request = avatar_source_request();
  if (!request) {
    auto failing = failed(std::move(request.error()));
    co_return co_await std::move(failing);
  }
  auto sending = send_with_reauth(client, std::move(*request), kMaxSourceAnswer, kSourceTimeout);
  auto answered = co_await std::move(sending);
  if (!answered) {
    auto failing = failed(
        CoreError::matrix("get avatar source: " + send_failure_text(answered.error())));
    co_return co_await std::move(failing);
  }
  if (answered->status == 404) {
    auto saving = finished("unsupported");
    if (auto saved = co_await std::move(saving); !saved) co_return saved;
    base::log::info(kLogTarget, "avatar sync skipped: the login service has no avatar-source endpoint");
    co_return Out{};
  }
  if (answered->status < 200 || answered->status > 299) {
    auto text = fmt::format("get avatar source: the server returned an error: [{}] {}", answered->status,
                            base::text::to_valid_utf8(answered->body.substr(0, 512)));
    auto failing = failed(CoreError::matrix(std::move(text)));
    co_return co_await std::move(failing);
  }
  auto source = parse_avatar_source_response(answered->body);
  if (!source) {
    auto failing = failed(std::move(source.error()));
    co_return co_await std::move(failing);
  }
  std::string avatar_url = trimmed(source->avatar_url.value_or(""));
  if (avatar_url.empty()) {
    auto saving = finished("no_source");
    if (auto saved = co_await std::move(saving); !saved) co_return saved;
    base::log::info(kLogTarget, "avatar sync skipped: upstream has no avatar");
    co_return Out{};
  }

  AvatarFetchRules rules;
  rules.allow_loopback = is_loopback_homeserver(client->homeserver_url());
  auto fetching = download_avatar(core.executor(), avatar_url, rules);
  auto picture = co_await std::move(fetching);
  if (!picture) {
    auto failing = failed(CoreError::other("download avatar: " + picture.error()));
    co_return co_await std::move(failing);
  }

  auto again = core.active_client();
  auto still = co_await std::move(again);
  if (!still) co_return Out(std::unexpect, std::move(still.error()));
  if (still->account_id != active->account_id || still->client != client) {
    base::log::info(kLogTarget, "avatar sync aborted: the active account changed during the sync");
    co_return Out{};
  }

  auto second_read = current_avatar(client, "re-check current avatar");
  auto rechecked = co_await std::move(second_read);
  if (!rechecked) {
    auto failing = failed(std::move(rechecked.error()));
    co_return co_await std::move(failing);
  }
  if (*rechecked) {
    auto saving = finished("existing_avatar");
    co_return co_await std::move(saving);
  }

  auto uploading = client->upload(picture->content_type, std::move(picture->bytes));
  auto uploaded = co_await std::move(uploading);
  if (!uploaded) {
    auto failing = failed(from_mxc("set avatar", uploaded.error()));
    co_return co_await std::move(failing);
  }
  auto setting = client->set_avatar_url(uploaded->content_uri);
  auto set = co_await std::move(setting);
  if (!set) {
    auto failing = failed(from_mxc("set avatar", set.error()));
    co_return co_await std::move(failing);
  }

  state.source_id = source->source_id;
  auto third_read = current_avatar(client, "read avatar");
  if (auto now = co_await std::move(third_read); now && *now) state.mxc_uri = **now;
  auto saving = finished("synced");
  if (auto saved = co_await std::move(saving); !saved) co_return saved;
  base::log::info(kLogTarget, "avatar synced from upstream",
                  {{"source", source->source.value_or("unknown")}});
  co_return Out{};
}

}  // namespace matrix_core::client::avatar_sync
