/*
 * Gathers the profile of the logged-in user: name, email, avatar and homeserver. login_state takes
 * the active client, and login_state_for_client asks the server for one field after another,
 * confirms that the same account is still active, and only then saves and returns the result. A
 * failed profile query does not fail the call: name and avatar fall back to saved values, and the
 * email stays unset. When nobody is logged in, the answer is a default state and not an error.
 */
#include "matrix_core/accounts/login_state.hpp"

#include <system_error>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::login_state";

// Keeps two outcomes apart: an empty optional means that the user has no value, an error means
// that the value is not known. login_state_for_client depends on this, as it turns to saved data
// only for an error.
base::Task<std::expected<std::optional<std::string>, mxc::Error>> profile_field(
    std::shared_ptr<mxc::Client> client, std::string user_id, std::string field) {
  std::string path = "/_matrix/client/v3/profile/" + mxc::api::segment(user_id) + "/" + field;
  mxc::api::RequestOptions options;
  options.max_body_size = mxc::api::limits::kAuthBody;
  auto request = client->api().json("GET", path, std::nullopt, options);
  auto answer = co_await std::move(request);
  if (!answer) {
    // The profile API answers 404 for a user who has no value of this field.
    if (answer.error().kind == mxc::ErrorKind::Http && answer.error().status == 404) {
      co_return std::optional<std::string>{};
    }
    co_return std::unexpected(std::move(answer.error()));
  }
  // The answer carries the value under the same name that ends the path. A missing, non-string or
  // empty value counts as none, so a cleared name does not come back as an empty string.
  const auto* value = answer->find(field);
  if (!value || !value->as_string() || value->as_string()->empty()) {
    co_return std::optional<std::string>{};
  }
  co_return std::optional<std::string>(*value->as_string());
}

// Returns the first entry whose medium is email and whose address is a string, skipping malformed
// entries and other kinds. For a phone number followed by two emails, it is the first email. An
// answer without a list counts as no email, while a failed request is an error.
base::Task<std::expected<std::optional<std::string>, mxc::Error>> first_email(
    std::shared_ptr<mxc::Client> client) {
  mxc::api::RequestOptions options;
  options.max_body_size = mxc::api::limits::kAuthBody;
  auto request =
      client->api().json("GET", "/_matrix/client/v3/account/3pid", std::nullopt, options);
  auto answer = co_await std::move(request);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  const auto* list = answer->find("threepids");
  if (!list || !list->as_array()) co_return std::optional<std::string>{};
  for (const auto& entry : *list->as_array()) {
    if (!entry.is_object()) continue;
    const auto* medium = entry.find("medium");
    const auto* address = entry.find("address");
    if (medium && medium->as_string() && *medium->as_string() == "email" && address &&
        address->as_string()) {
      co_return std::optional<std::string>(*address->as_string());
    }
  }
  co_return std::optional<std::string>{};
}

// The cached avatar's path, none for a user without one, or the failure.
base::Task<CoreResult<std::optional<std::string>>> resolve_avatar(
    std::shared_ptr<mxc::Client> client, std::string user_id, media_store::MediaStore media) {
  auto query = profile_field(client, user_id, "avatar_url");
  auto url = co_await std::move(query);
  if (!url) {
    co_return std::unexpected(from_mxc("current user avatar url", url.error()));
  }
  if (!*url) co_return std::optional<std::string>{};
  const std::string uri = **url;
  const auto format = avatar_cache_format();
  auto path = media.avatar_path_for(uri, format);
  // A file already stored for this address spares the download, as a Matrix content address keeps
  // naming the same content.
  if (media::stored_avatar(path)) co_return std::optional<std::string>(path.string());
  // Relies on avatar_cache_format giving a format with a thumbnail part; one without it must not
  // be returned there.
  const auto& thumb = *format.thumbnail;
  auto download = client->thumbnail(uri, thumb.width, thumb.height, thumb.method);
  auto bytes = co_await std::move(download);
  if (!bytes) {
    // Media that the server does not have counts as no avatar, so the saved one is not kept as it
    // is after other failures.
    if (bytes.error().kind == mxc::ErrorKind::Http && bytes.error().status == 404) {
      co_return std::optional<std::string>{};
    }
    co_return std::unexpected(from_mxc("current user avatar " + uri, bytes.error()));
  }
  if (bytes->empty()) co_return std::optional<std::string>{};
  // The lambda owns what it writes: the bytes are moved in, while the path is copied because it is
  // still needed for the result.
  auto write = [path, content = std::move(*bytes)] { return media::store_avatar(path, content); };
  auto written = co_await base::blocking(std::move(write));
  if (!written) co_return std::unexpected(std::move(written.error()));
  co_return std::optional<std::string>(path.string());
}

// Gives none when the account id, the store or the matching record is missing. The name is
// returned as a copy, so nothing refers into the store once the callback has ended.
std::optional<std::string> saved_display_name(const MatrixCore& core,
                                              const std::optional<std::string>& account_id) {
  if (!account_id || !core.account_store()) return std::nullopt;
  return core.account_store()->with(
      [&](const account::AccountStore& store) -> std::optional<std::string> {
        for (const auto& record : store.registry().accounts) {
          if (record.id == *account_id) return record.display_name;
        }
        return std::nullopt;
      });
}

}  // namespace

media_store::MediaFormat avatar_cache_format() { return media::avatar_format(); }

LoginStateDto signed_out_login_state() {
  return LoginStateDto{};
}

// Both the client and the generation must match those taken at the start, so the same client under
// another generation also counts as a change. The lock is released on return, so the answer
// describes only the moment of the check.
base::Task<CoreResult<void>> ensure_active_account_unchanged(MatrixCore core, ActiveClient active) {
  auto inner = co_await core.lock_inner();
  if (inner->client != active.client || inner->sync_generation != active.generation) {
    co_return std::unexpected(CoreError::other("active account changed during the operation"));
  }
  co_return CoreResult<void>{};
}

base::Task<CoreResult<LoginStateDto>> login_state(MatrixCore core) {
  auto active = co_await core.active_client();
  if (!active) {
    // Only this error kind means signed out; others are passed on, so that a real failure is not
    // shown as a logout.
    if (active.error().kind() == CoreError::Kind::NotLoggedIn) {
      co_return signed_out_login_state();
    }
    co_return std::unexpected(std::move(active.error()));
  }
  auto task = login_state_for_client(core, std::move(*active));
  co_return co_await std::move(task);
}

base::Task<CoreResult<LoginStateDto>> login_state_for_client(MatrixCore core, ActiveClient active) {
  auto client = active.client;
  auto session = client->session();
  std::string user_id = session ? session->user_id : std::string();

  std::optional<std::string> display_name;
  std::optional<std::string> email;
  std::optional<std::string> avatar;
  // Without a session there is no user to ask about, so the queries are skipped and the state
  // carries little more than the homeserver.
  if (session) {
    auto name_query = profile_field(client, user_id, "displayname");
    auto name = co_await std::move(name_query);
    if (name) {
      display_name = std::move(*name);
    } else {
      base::log::warn(kLog, "failed to load current user display name",
                      {{"error", name.error().full_message()}});
      // A failed query is no news: the saved name stays.
      display_name = saved_display_name(core, active.account_id);
    }
    auto email_query = first_email(client);
    auto found = co_await std::move(email_query);
    if (found) {
      email = std::move(*found);
    } else {
      base::log::warn(kLog, "failed to load current user email address",
                      {{"error", found.error().full_message()}});
    }
    auto saved_avatar = core.cached_account_avatar_url(active.account_id);
    auto resolve = resolve_avatar(client, user_id, active.media_store());
    auto resolved = co_await std::move(resolve);
    if (resolved) {
      avatar = std::move(*resolved);
    } else {
      base::log::warn(kLog, "failed to resolve current user avatar; keeping cached avatar",
                      {{"error", resolved.error().display()}});
      // Reached only on failure. A user without an avatar gives a successful empty result above,
      // which clears the avatar instead of keeping the saved one.
      avatar = std::move(saved_avatar);
    }
  }

  LoginStateDto state;
  state.has_session = session.has_value();
  if (session) state.user_id = user_id;
  state.display_name = std::move(display_name);
  state.email = std::move(email);
  state.avatar_url = std::move(avatar);
  state.homeserver = client->homeserver_url();

  // The account may have been switched during the requests above. Without this check, one
  // account's profile could be handed out as that of another that has since become active.
  auto check = ensure_active_account_unchanged(core, active);
  if (auto unchanged = co_await std::move(check); !unchanged) {
    co_return std::unexpected(std::move(unchanged.error()));
  }

  if (core.account_store() && active.account_id) {
    auto updated = core.account_store()->with([&](account::AccountStore& store) {
      return store.update_account_profile(*active.account_id, state);
    });
    // The fresh state is still good for the caller, so a failed save is only logged.
    if (!updated) {
      base::log::warn(kLog, "failed to update saved account profile",
                      {{"error", updated.error().display()}});
    }
  }
  co_return state;
}

}  // namespace matrix_core::accounts
