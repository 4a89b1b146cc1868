#pragma once
// The sessions of the minutes service: the Minutes Native session bound to the signed-in Matrix
// user in one workspace, and the web sign-on of the minutes detail window (ticket, redeemed web
// session and its identity). The access tokens and tickets are secrets: they are read here and
// stay in the back end; only the identities are written for the front end.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/json/codec.hpp"

namespace minutes::records {

struct MinutesNativeIdentity {
  std::string subject;
  std::string matrix_user_id;
  std::string organization_id;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::string workspace_id;
  std::string workspace_platform;
  std::string workspace_role;
  friend bool operator==(const MinutesNativeIdentity&, const MinutesNativeIdentity&) = default;
};

// Read only: the answer to the session exchange.
struct ExchangeData {
  std::string access_token;
  std::string token_type;
  std::uint64_t expires_in = 0;  // seconds
  MinutesNativeIdentity identity;
  std::map<std::string, bool> feature_flags;
};

struct CurrentSessionData {
  MinutesNativeIdentity identity;
};

// What the window learns of a session it established: its lifetime (seconds), who it is for and
// the service's feature flags. The access token stays in the application.
struct MinutesNativeSessionInfo {
  std::uint64_t expires_in = 0;
  MinutesNativeIdentity identity;
  std::map<std::string, bool> feature_flags;
};

// Read only: a one-time ticket for the web sign-on of one meeting.
struct WebTicketData {
  std::string ticket;
  std::uint64_t expires_in = 0;
};

// Read only: the web session the ticket was traded for.
struct WebRedeemData {
  std::string access_token;
  std::string token_type;
  std::uint64_t expires_in = 0;
  std::string meeting_id;
};

struct WebSsoIdentityDto {
  std::string subject;
  std::string organization_id;
  std::string workspace_id;
  std::optional<std::string> email;
  std::optional<std::string> name;
};

struct WebMeData {
  WebSsoIdentityDto identity;
};

}  // namespace minutes::records

namespace base::json {

template <>
struct Codec<minutes::records::MinutesNativeIdentity> : Record<minutes::records::MinutesNativeIdentity> {
  using R = minutes::records::MinutesNativeIdentity;
  static constexpr std::string_view name = "MinutesNativeIdentity";
  static constexpr auto fields = Fields{
      field("subject", &R::subject),
      field("matrixUserId", &R::matrix_user_id),
      field("organizationId", &R::organization_id),
      field("email", &R::email),
      field("name", &R::name),
      field("workspaceId", &R::workspace_id),
      field("workspacePlatform", &R::workspace_platform),
      field("workspaceRole", &R::workspace_role),
  };
};
extern template struct Record<minutes::records::MinutesNativeIdentity>;

// The array form may leave off the feature flags.
template <>
struct Codec<minutes::records::ExchangeData> : Record<minutes::records::ExchangeData> {
  using R = minutes::records::ExchangeData;
  static constexpr std::string_view name = "ExchangeData";
  static constexpr auto fields = Fields{
      field("accessToken", &R::access_token),
      field("tokenType", &R::token_type),
      field("expiresIn", &R::expires_in),
      field("identity", &R::identity),
      field("featureFlags", &R::feature_flags, defaulted),
  };
};
extern template struct Record<minutes::records::ExchangeData>;

template <>
struct Codec<minutes::records::CurrentSessionData> : Record<minutes::records::CurrentSessionData> {
  using R = minutes::records::CurrentSessionData;
  static constexpr std::string_view name = "CurrentSessionData";
  static constexpr auto fields = Fields{field("identity", &R::identity)};
};
extern template struct Record<minutes::records::CurrentSessionData>;

template <>
struct Codec<minutes::records::MinutesNativeSessionInfo> : Record<minutes::records::MinutesNativeSessionInfo> {
  using R = minutes::records::MinutesNativeSessionInfo;
  static constexpr std::string_view name = "MinutesNativeSessionInfo";
  static constexpr auto fields = Fields{
      field("expiresIn", &R::expires_in),
      field("identity", &R::identity),
      field("featureFlags", &R::feature_flags),
  };
};
extern template struct Record<minutes::records::MinutesNativeSessionInfo>;

template <>
struct Codec<minutes::records::WebTicketData> : Record<minutes::records::WebTicketData> {
  using R = minutes::records::WebTicketData;
  static constexpr std::string_view name = "WebTicketData";
  static constexpr auto fields = Fields{
      field("ticket", &R::ticket),
      field("expiresIn", &R::expires_in),
  };
};
extern template struct Record<minutes::records::WebTicketData>;

template <>
struct Codec<minutes::records::WebRedeemData> : Record<minutes::records::WebRedeemData> {
  using R = minutes::records::WebRedeemData;
  static constexpr std::string_view name = "WebRedeemData";
  static constexpr auto fields = Fields{
      field("accessToken", &R::access_token),
      field("tokenType", &R::token_type),
      field("expiresIn", &R::expires_in),
      field("meetingId", &R::meeting_id),
  };
};
extern template struct Record<minutes::records::WebRedeemData>;

// The array form may leave off the e-mail address and the name.
template <>
struct Codec<minutes::records::WebSsoIdentityDto> : Record<minutes::records::WebSsoIdentityDto> {
  using R = minutes::records::WebSsoIdentityDto;
  static constexpr std::string_view name = "WebSsoIdentityDto";
  static constexpr auto fields = Fields{
      field("subject", &R::subject),
      field("organizationId", &R::organization_id),
      field("workspaceId", &R::workspace_id),
      field("email", &R::email, defaulted),
      field("name", &R::name, defaulted),
  };
};
extern template struct Record<minutes::records::WebSsoIdentityDto>;

template <>
struct Codec<minutes::records::WebMeData> : Record<minutes::records::WebMeData> {
  using R = minutes::records::WebMeData;
  static constexpr std::string_view name = "WebMeData";
  static constexpr auto fields = Fields{field("identity", &R::identity)};
};
extern template struct Record<minutes::records::WebMeData>;

}  // namespace base::json
