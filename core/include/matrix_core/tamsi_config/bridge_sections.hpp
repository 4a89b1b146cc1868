// The bridge and workspace sections of the application configuration document: the bridges with
// the prefixes of their bot users, and the bridge providers that serve workspaces together with
// the two hosted-workspace options. Values are kept exactly as sent;
// `normalize_published_tamsi_config` normalises them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

// A list of identifiers as sent: an entry may be null, which counts as a blank one.
using RawTextList = std::vector<std::optional<std::string>>;

// One element of `bridges`.
struct RawTamsiBridgeConfig {
  std::optional<std::string> id;
  std::optional<std::string> name;
  // Every element a text: a null one fails the document.
  std::vector<std::string> bot_prefixes;
};

// One bridge provider of workspaces.
struct RawBridgeProviderConfig {
  std::optional<std::string> id;
  std::optional<std::string> name;
};

// The `workspaces` section. Both options admit by default: only an explicit false withholds them.
struct RawTamsiWorkspacesConfig {
  std::optional<RawBridgeProviderConfig> bridge_provider;
  std::vector<RawBridgeProviderConfig> bridge_providers;
  std::optional<RawBridgeProviderConfig> wexel_provider;
  std::optional<RawBridgeProviderConfig> tovra_provider;
  std::optional<RawBridgeProviderConfig> tamsi_provider;
  bool allow_developer_image_profile = true;
  bool allow_public_workspace = true;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::RawTamsiBridgeConfig>
    : base::json::Record<matrix_core::RawTamsiBridgeConfig> {
  using R = matrix_core::RawTamsiBridgeConfig;
  static constexpr std::string_view name = "RawTamsiBridgeConfig";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("bot_prefixes", &R::bot_prefixes, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::RawTamsiBridgeConfig>;

template <>
struct base::json::Codec<matrix_core::RawBridgeProviderConfig>
    : base::json::Record<matrix_core::RawBridgeProviderConfig> {
  using R = matrix_core::RawBridgeProviderConfig;
  static constexpr std::string_view name = "RawBridgeProviderConfig";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
  };
};
extern template struct base::json::Record<matrix_core::RawBridgeProviderConfig>;

template <>
struct base::json::Codec<matrix_core::RawTamsiWorkspacesConfig>
    : base::json::Record<matrix_core::RawTamsiWorkspacesConfig> {
  using R = matrix_core::RawTamsiWorkspacesConfig;
  static constexpr std::string_view name = "RawTamsiWorkspacesConfig";
  static constexpr auto fields = Fields{
      field("bridge_provider", &R::bridge_provider),
      field("bridge_providers", &R::bridge_providers, defaulted),
      field("wexel_provider", &R::wexel_provider),
      field("tovra_provider", &R::tovra_provider),
      field("tamsi_provider", &R::tamsi_provider),
      field("allow_developer_image_profile", &R::allow_developer_image_profile, defaulted),
      field("allow_public_workspace", &R::allow_public_workspace, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::RawTamsiWorkspacesConfig>;
