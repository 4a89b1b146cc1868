// The application configuration document that the homeserver publishes at
// "/.well-known/tamsi-messenger/config": companion services, the organisations admitted to each
// platform, the platforms' bots, OIDC clients, bridges, workspace options and composer commands.
// This reader keeps every value as sent; the application configuration (`TamsiConfig`) is made
// from it by `read_published_tamsi_config`.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/service_read.hpp"
#include "matrix_core/tamsi_config/bridge_sections.hpp"

namespace matrix_core {

// Mirrors the published configuration document as plain structs and tells the JSON layer which key
// fills which member. `read_raw_tamsi_config` hands the response body to the shared service
// reader, and the codec of the whole document leads on to those of its nested sections. Sections
// that may be missing are optionals, so a reader has to test them before use, while the plain
// lists and maps start empty. Nothing is trimmed, sorted or dropped here; normalisation does that
// later, in place on the filled `RawTamsiConfig`.
struct RawTamsiMeetingConfig {
  std::optional<std::string> base_url;
  bool seamless_login = false;
};

// A minutes service. No allow-list (none) sets no restriction, an empty one admits nobody.
struct RawTamsiMinutesConfig {
  std::optional<std::string> base_url;
  std::optional<RawTextList> allowed_organization_ids;
};

struct RawTamsiAnalyticsConfig {
  std::optional<std::string> base_url;
};

// Three sections of one shape, kept apart because their names show in error texts.
struct RawTamsiMessengerConfig {
  // A key left out and an empty list both end as an empty vector, so a reader cannot tell them
  // apart, unlike the optional list of a minutes service.
  RawTextList allowed_organization_ids;
};
struct RawTamsiOrganizationConfig {
  RawTextList allowed_organization_ids;
};
struct RawTamsiDingtalkConfig {
  RawTextList allowed_organization_ids;
};

// A platform section (Wexel, Tovra). A block-list, once set (even empty), decides in place of the
// allow-list.
struct RawTamsiPlatformConfig {
  RawTextList allowed_organization_ids;
  // Optional because none and empty differ: with allowed ["a"] and no block-list the allow-list
  // decides, while with allowed ["a"] and blocked [] the empty block-list does. A plain vector
  // would lose that difference.
  std::optional<RawTextList> blocked_organization_ids;
  // A null entry is held as none, unlike in a bridge's `bot_prefixes`, so code that walks the list
  // must test each entry.
  RawTextList workspace_bots;
  std::optional<RawTamsiMinutesConfig> minutes;
};
// A type of its own rather than an alias, since codecs are specialised per type and each carries
// its own name.
struct RawTamsiWexelConfig : RawTamsiPlatformConfig {};
struct RawTamsiTovraConfig : RawTamsiPlatformConfig {};

struct RawOidcStaticClient {
  // A client whose id is none can be held here; normalisation drops it.
  std::optional<std::string> client_id;
};

struct RawTamsiConfig {
  std::optional<std::string> tamsi_contacts_room_id;
  std::optional<RawTamsiMeetingConfig> meeting;
  std::optional<RawTamsiMinutesConfig> minutes;
  std::optional<RawTamsiAnalyticsConfig> analytics;
  std::optional<RawTamsiMessengerConfig> messenger;
  std::optional<RawTamsiWexelConfig> wexel;
  std::optional<RawTamsiTovraConfig> tovra;
  // Has the allow-list shape only: no block-list, bots or minutes of its own, unlike `wexel` and
  // `tovra`.
  std::optional<RawTamsiOrganizationConfig> tamsi;
  std::optional<RawTamsiDingtalkConfig> dingtalk;
  // Held in key order, so the document's order is lost; `bridges` is a vector and keeps its order,
  // repeats included.
  std::map<std::string, RawOidcStaticClient> oidc_static_clients;
  std::vector<RawTamsiBridgeConfig> bridges;
  // The true defaults of the workspace options exist only inside a section that is present. When
  // this is none, the consumer has to settle the options itself.
  std::optional<RawTamsiWorkspacesConfig> workspaces;
  // Held whole: the consumer takes what it needs from object values and skips the rest.
  std::map<std::string, base::json::Value> commands;
};

// Reads the document from the complete response body.
inline std::expected<RawTamsiConfig, base::json::Error> read_raw_tamsi_config(
    std::string_view body) {
  return read_service_body<RawTamsiConfig>(body);
}

namespace detail {

// Lends one field table to the allow-list sections, whose codecs add only a name. The json names
// are qualified because this template sits outside `base::json`.
template <class T>
struct AllowListCodec : base::json::Record<T> {
  static constexpr auto fields = base::json::Fields{
      base::json::field("allowed_organization_ids", &T::allowed_organization_ids,
                        base::json::defaulted),
  };
};

template <class T>
struct PlatformCodec : base::json::Record<T> {
  // For a platform type, `&T::minutes` and the others are pointers into `RawTamsiPlatformConfig`,
  // where the members are declared, so `field` has to accept a pointer into a base of T.
  static constexpr auto fields = base::json::Fields{
      base::json::field("allowed_organization_ids", &T::allowed_organization_ids,
                        base::json::defaulted),
      base::json::field("blocked_organization_ids", &T::blocked_organization_ids),
      base::json::field("workspace_bots", &T::workspace_bots, base::json::defaulted),
      base::json::field("minutes", &T::minutes),
  };
};

}  // namespace detail

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::RawTamsiMeetingConfig>
    : base::json::Record<matrix_core::RawTamsiMeetingConfig> {
  using R = matrix_core::RawTamsiMeetingConfig;
  static constexpr std::string_view name = "RawTamsiMeetingConfig";
  // The quoted keys are the document's and must stay when a member is renamed. A bool has no state
  // for absence, so `defaulted` leaves `seamless_login` false when its key is missing.
  static constexpr auto fields = Fields{
      field("base_url", &R::base_url),
      field("seamless_login", &R::seamless_login, defaulted),
  };
};
// Stops each including source from instantiating the record code itself; one source file must hold
// the matching explicit instantiation, or linking fails.
extern template struct base::json::Record<matrix_core::RawTamsiMeetingConfig>;

template <>
struct base::json::Codec<matrix_core::RawTamsiMinutesConfig>
    : base::json::Record<matrix_core::RawTamsiMinutesConfig> {
  using R = matrix_core::RawTamsiMinutesConfig;
  static constexpr std::string_view name = "RawTamsiMinutesConfig";
  static constexpr auto fields = Fields{
      field("base_url", &R::base_url),
      field("allowed_organization_ids", &R::allowed_organization_ids),
  };
};
extern template struct base::json::Record<matrix_core::RawTamsiMinutesConfig>;

template <>
struct base::json::Codec<matrix_core::RawTamsiAnalyticsConfig>
    : base::json::Record<matrix_core::RawTamsiAnalyticsConfig> {
  using R = matrix_core::RawTamsiAnalyticsConfig;
  static constexpr std::string_view name = "RawTamsiAnalyticsConfig";
  static constexpr auto fields = Fields{field("base_url", &R::base_url)};
};
extern template struct base::json::Record<matrix_core::RawTamsiAnalyticsConfig>;

template <>
struct base::json::Codec<matrix_core::RawTamsiMessengerConfig>
    : matrix_core::detail::AllowListCodec<matrix_core::RawTamsiMessengerConfig> {
  static constexpr std::string_view name = "RawTamsiMessengerConfig";
};
extern template struct base::json::Record<matrix_core::RawTamsiMessengerConfig>;
template <>
struct base::json::Codec<matrix_core::RawTamsiOrganizationConfig>
    : matrix_core::detail::AllowListCodec<matrix_core::RawTamsiOrganizationConfig> {
  static constexpr std::string_view name = "RawTamsiOrganizationConfig";
};
extern template struct base::json::Record<matrix_core::RawTamsiOrganizationConfig>;
template <>
struct base::json::Codec<matrix_core::RawTamsiDingtalkConfig>
    : matrix_core::detail::AllowListCodec<matrix_core::RawTamsiDingtalkConfig> {
  static constexpr std::string_view name = "RawTamsiDingtalkConfig";
};
extern template struct base::json::Record<matrix_core::RawTamsiDingtalkConfig>;

template <>
struct base::json::Codec<matrix_core::RawTamsiWexelConfig>
    : matrix_core::detail::PlatformCodec<matrix_core::RawTamsiWexelConfig> {
  static constexpr std::string_view name = "RawTamsiWexelConfig";
};
extern template struct base::json::Record<matrix_core::RawTamsiWexelConfig>;
template <>
struct base::json::Codec<matrix_core::RawTamsiTovraConfig>
    : matrix_core::detail::PlatformCodec<matrix_core::RawTamsiTovraConfig> {
  static constexpr std::string_view name = "RawTamsiTovraConfig";
};
extern template struct base::json::Record<matrix_core::RawTamsiTovraConfig>;

template <>
struct base::json::Codec<matrix_core::RawOidcStaticClient>
    : base::json::Record<matrix_core::RawOidcStaticClient> {
  using R = matrix_core::RawOidcStaticClient;
  static constexpr std::string_view name = "RawOidcStaticClient";
  static constexpr auto fields = Fields{field("client_id", &R::client_id)};
};
extern template struct base::json::Record<matrix_core::RawOidcStaticClient>;

template <>
struct base::json::Codec<matrix_core::RawTamsiConfig>
    : base::json::Record<matrix_core::RawTamsiConfig> {
  using R = matrix_core::RawTamsiConfig;
  static constexpr std::string_view name = "RawTamsiConfig";
  // A member without an entry here still compiles but is not filled from the document, so a new
  // section needs its member, its codec and its entry.
  static constexpr auto fields = Fields{
      field("tamsi_contacts_room_id", &R::tamsi_contacts_room_id),
      field("meeting", &R::meeting),
      field("minutes", &R::minutes),
      field("analytics", &R::analytics),
      field("messenger", &R::messenger),
      field("wexel", &R::wexel),
      field("tovra", &R::tovra),
      field("tamsi", &R::tamsi),
      field("dingtalk", &R::dingtalk),
      field("oidc_static_clients", &R::oidc_static_clients, defaulted),
      field("bridges", &R::bridges, defaulted),
      field("workspaces", &R::workspaces),
      field("commands", &R::commands, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::RawTamsiConfig>;
