#pragma once
// The saved accounts as the account switcher lists them, and the login state of the active one.

#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/account/account_store.hpp"

namespace app::ipc {

struct AccountListEntry {
  std::string id;
  std::string user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::string homeserver;
  bool is_active = false;
};

std::vector<AccountListEntry> account_list(
    const std::vector<matrix_core::account::AccountSummary>&);

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::AccountListEntry> : Record<app::ipc::AccountListEntry> {
  using R = app::ipc::AccountListEntry;
  static constexpr std::string_view name = "AccountListEntry";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("userId", &R::user_id),
      field("displayName", &R::display_name),
      field("avatarUrl", &R::avatar_url),
      field("homeserver", &R::homeserver),
      field("isActive", &R::is_active),
  };
};
extern template struct Record<app::ipc::AccountListEntry>;

// Who is signed in: every key always present (null when absent), in this order.
template <>
struct Codec<matrix_core::LoginStateDto> : Record<matrix_core::LoginStateDto> {
  using R = matrix_core::LoginStateDto;
  static constexpr std::string_view name = "LoginStateDto";
  static constexpr auto fields = Fields{
      field("hasSession", &R::has_session),
      field("userId", &R::user_id),
      field("displayName", &R::display_name),
      field("emailAddress", &R::email),
      field("avatarUrl", &R::avatar_url),
      field("homeserver", &R::homeserver),
  };
};
extern template struct Record<matrix_core::LoginStateDto>;

}  // namespace base::json
