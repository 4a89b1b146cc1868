// The application configuration as the front end receives it (`TamsiConfig`), with the sections
// whose form is fixed here: minutes, the organization sections, bridges and workspaces; and two
// small payloads of the meeting page and the minutes records: the system audio snapshot and the
// transcript source.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

struct MinutesSection {
  std::string base_url;
  // Left out when the configuration gives no list; an empty list is written [].
  std::optional<std::vector<std::string>> allowed_organization_ids;
};

// The "tamsi" and "dingtalk" sections.
struct OrganizationSection {
  std::vector<std::string> allowed_organization_ids;
};

struct BridgeConfig {
  std::string id;
  std::string name;
  std::vector<std::string> bot_prefixes;
};

struct BridgeProviderConfig {
  std::string id;
  std::string name;
};

struct WorkspacesSection {
  std::optional<BridgeProviderConfig> bridge_provider;
  std::vector<BridgeProviderConfig> bridge_providers;
  std::optional<BridgeProviderConfig> wexel_provider;
  std::optional<BridgeProviderConfig> tovra_provider;
  std::optional<BridgeProviderConfig> tamsi_provider;
  bool allow_developer_image_profile = false;
  bool allow_public_workspace = false;
};

// The "wexel" and "tovra" sections. Both lists of identifiers are always written; the blocked
// list is null when the configuration has none, the Minutes part left out.
struct PlatformSection {
  std::vector<std::string> allowed_organization_ids;
  std::optional<std::vector<std::string>> blocked_organization_ids;
  std::vector<std::string> workspace_bots;
  std::optional<MinutesSection> minutes;
};

// The meeting server the homeserver names.
struct MeetingSection {
  std::string base_url;
  bool seamless_login = false;
};

// Where usage reports go.
struct AnalyticsSection {
  std::string base_url;
};

// A bot command the composer offers: the name it is typed as and what it does (none when the
// configuration says nothing).
struct TamsiCommandConfig {
  std::string name;
  std::optional<std::string> description;
  friend bool operator==(const TamsiCommandConfig&, const TamsiCommandConfig&) = default;
};

// A section is null when the configuration has none.
struct TamsiConfig {
  std::optional<std::string> tamsi_contacts_room_id;
  std::optional<MeetingSection> meeting;
  std::optional<MinutesSection> minutes;
  std::optional<AnalyticsSection> analytics;
  // The organisations that may use the messenger.
  std::optional<OrganizationSection> messenger;
  std::optional<PlatformSection> wexel;
  std::optional<PlatformSection> tovra;
  std::optional<OrganizationSection> tamsi;
  std::optional<OrganizationSection> dingtalk;
  // Both maps are JSON objects, empty in the empty configuration.
  base::json::Value oidc_static_clients = base::json::Value::empty_object();
  std::vector<BridgeConfig> bridges;
  std::optional<WorkspacesSection> workspaces;
  // Under the command's key: {"name", "description"}, in that order.
  std::map<std::string, TamsiCommandConfig> commands;

  // The Minutes service of a platform, as (base URL, platform name): "wexel" its own section's,
  // else the top-level one; "tovra" only its own; nothing for any other name.
  std::optional<std::pair<std::string, std::string>> minutes_backend(
      std::string_view platform) const;

  // Lays the user's custom Minutes servers (platform name to Minutes origin, already normalised)
  // over the published ones: "wexel" replaces the Wexel section's Minutes address, else the
  // top-level one; "tovra" replaces the Tovra section's, and only when there is a Tovra section;
  // other names change nothing. A Minutes record that is missing is made with the override as
  // its address and no allow-list.
  void apply_minutes_backend_overrides(const std::map<std::string, std::string>& overrides);
};

struct AudioDevice {
  std::string name;
};

// The current default audio devices of the system.
struct SystemAudioSnapshot {
  std::optional<AudioDevice> input;
  std::optional<AudioDevice> output;
};

// The text written in place of a snapshot that could not be written.
inline constexpr std::string_view kEmptySystemAudioSnapshot = "{}";

// The JSON text of a snapshot, built into a new string.
std::string system_audio_snapshot_json(const SystemAudioSnapshot& snapshot);

enum class TranscriptSource : std::uint8_t { Mixed, Microphone, SystemAudio, RecordingPen };

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::MinutesSection> : Record<matrix_core::MinutesSection> {
  using R = matrix_core::MinutesSection;
  static constexpr std::string_view name = "MinutesSection";
  static constexpr auto fields = Fields{
      field("baseUrl", &R::base_url),
      field("allowedOrganizationIds", &R::allowed_organization_ids, omit_when_absent),
  };
};
extern template struct Record<matrix_core::MinutesSection>;

template <>
struct Codec<matrix_core::OrganizationSection> : Record<matrix_core::OrganizationSection> {
  using R = matrix_core::OrganizationSection;
  static constexpr std::string_view name = "OrganizationSection";
  static constexpr auto fields = Fields{
      field("allowedOrganizationIds", &R::allowed_organization_ids),
  };
};
extern template struct Record<matrix_core::OrganizationSection>;

template <>
struct Codec<matrix_core::BridgeConfig> : Record<matrix_core::BridgeConfig> {
  using R = matrix_core::BridgeConfig;
  static constexpr std::string_view name = "BridgeConfig";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("botPrefixes", &R::bot_prefixes),
  };
};
extern template struct Record<matrix_core::BridgeConfig>;

template <>
struct Codec<matrix_core::BridgeProviderConfig> : Record<matrix_core::BridgeProviderConfig> {
  using R = matrix_core::BridgeProviderConfig;
  static constexpr std::string_view name = "BridgeProviderConfig";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
  };
};
extern template struct Record<matrix_core::BridgeProviderConfig>;

template <>
struct Codec<matrix_core::WorkspacesSection> : Record<matrix_core::WorkspacesSection> {
  using R = matrix_core::WorkspacesSection;
  static constexpr std::string_view name = "WorkspacesSection";
  static constexpr auto fields = Fields{
      field("bridgeProvider", &R::bridge_provider),
      field("bridgeProviders", &R::bridge_providers),
      field("wexelProvider", &R::wexel_provider),
      field("tovraProvider", &R::tovra_provider),
      field("tamsiProvider", &R::tamsi_provider),
      field("allowDeveloperImageProfile", &R::allow_developer_image_profile),
      field("allowPublicWorkspace", &R::allow_public_workspace),
  };
};
extern template struct Record<matrix_core::WorkspacesSection>;

template <>
struct Codec<matrix_core::PlatformSection> : Record<matrix_core::PlatformSection> {
  using R = matrix_core::PlatformSection;
  static constexpr std::string_view name = "PlatformSection";
  static constexpr auto fields = Fields{
      field("allowedOrganizationIds", &R::allowed_organization_ids),
      field("blockedOrganizationIds", &R::blocked_organization_ids),
      field("workspaceBots", &R::workspace_bots),
      field("minutes", &R::minutes, omit_when_absent),
  };
};
extern template struct Record<matrix_core::PlatformSection>;

template <>
struct Codec<matrix_core::MeetingSection> : Record<matrix_core::MeetingSection> {
  using R = matrix_core::MeetingSection;
  static constexpr std::string_view name = "MeetingSection";
  static constexpr auto fields =
      Fields{field("baseUrl", &R::base_url), field("seamlessLogin", &R::seamless_login)};
};
extern template struct Record<matrix_core::MeetingSection>;

template <>
struct Codec<matrix_core::AnalyticsSection> : Record<matrix_core::AnalyticsSection> {
  using R = matrix_core::AnalyticsSection;
  static constexpr std::string_view name = "AnalyticsSection";
  static constexpr auto fields = Fields{field("baseUrl", &R::base_url)};
};
extern template struct Record<matrix_core::AnalyticsSection>;

template <>
struct Codec<matrix_core::TamsiCommandConfig> : Record<matrix_core::TamsiCommandConfig> {
  using R = matrix_core::TamsiCommandConfig;
  static constexpr std::string_view name = "TamsiCommandConfig";
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("description", &R::description),
  };
};
extern template struct Record<matrix_core::TamsiCommandConfig>;

template <>
struct Codec<matrix_core::TamsiConfig> : Record<matrix_core::TamsiConfig> {
  using R = matrix_core::TamsiConfig;
  static constexpr std::string_view name = "TamsiConfig";
  static constexpr auto fields = Fields{
      field("tamsiContactsRoomId", &R::tamsi_contacts_room_id),
      field("meeting", &R::meeting),
      field("minutes", &R::minutes),
      field("analytics", &R::analytics),
      field("messenger", &R::messenger),
      field("wexel", &R::wexel),
      field("tovra", &R::tovra),
      field("tamsi", &R::tamsi),
      field("dingtalk", &R::dingtalk),
      field("oidcStaticClients", &R::oidc_static_clients),
      field("bridges", &R::bridges),
      field("workspaces", &R::workspaces),
      field("commands", &R::commands),
  };
};
extern template struct Record<matrix_core::TamsiConfig>;

template <>
struct Codec<matrix_core::AudioDevice> : Record<matrix_core::AudioDevice> {
  using R = matrix_core::AudioDevice;
  static constexpr std::string_view name = "AudioDevice";
  static constexpr auto fields = Fields{field("name", &R::name)};
};
extern template struct Record<matrix_core::AudioDevice>;

template <>
struct Codec<matrix_core::SystemAudioSnapshot> : Record<matrix_core::SystemAudioSnapshot> {
  using R = matrix_core::SystemAudioSnapshot;
  static constexpr std::string_view name = "SystemAudioSnapshot";
  static constexpr auto fields = Fields{
      field("input", &R::input),
      field("output", &R::output),
  };
};
extern template struct Record<matrix_core::SystemAudioSnapshot>;

template <>
struct Codec<matrix_core::TranscriptSource> : UnitEnum<matrix_core::TranscriptSource> {
  using E = matrix_core::TranscriptSource;
  static constexpr std::string_view name = "TranscriptSource";
  static constexpr std::array texts = {text(E::Mixed, "mixed"), text(E::Microphone, "microphone"),
                                       text(E::SystemAudio, "system_audio"),
                                       text(E::RecordingPen, "recording_pen")};
};
extern template struct UnitEnum<matrix_core::TranscriptSource>;

}  // namespace base::json
