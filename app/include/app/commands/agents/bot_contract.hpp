/*
 * Declares the bot and assistant commands with their argument and answer types, then the mappings
 * that describe a bot's wire types by plain ones, then the JSON codecs. The two platforms have
 * separate commands but share request and answer types, so a change to one of those types reaches
 * both. The assistant commands are addressed by provider and workspace, and the answers apart from
 * the bot list are matrix_core records used as they are.
 */
#pragma once
// The typed contract of the platform bots (Wexel's and Tovra's: the list the account may use and
// the connection of one) and of a bridge workspace's assistants (the list, making sure of them,
// and the invitation of one into a room).

#include <optional>
#include <string>
#include <vector>

#include "app/ipc/ts_types.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"

namespace app::commands::bot_contract {

struct BotListRequest {
  // Only logged: the list is read from the platform itself.
  std::string provider;
};
// Nothing in this type tells the two platforms apart, as the provider is a free string; the
// command called does that.
struct BotRequest {
  std::string provider;
  std::string bot_id;
};
struct WorkspaceRequest {
  std::string provider;
  std::string workspace_id;
};
// An empty bot_ids list is not the same as none: it is a list that names no assistants, so callers
// who want the bridge's choice must leave the member unset.
struct EnsureAssistantsRequest {
  std::string provider;
  std::string workspace_id;
  // None: the bridge's own choice of assistants.
  std::optional<std::vector<std::string>> bot_ids;
};
// Four strings in a row: swapping two of them in a positional initialiser still compiles, so it is
// better to name the members when filling it.
struct InviteAssistantRequest {
  std::string provider;
  std::string room_id;
  std::string workspace_id;
  std::string sender;
};
// Wraps the list in an object, so the answer reads {"bots":[]} when there are no bots and can gain
// further fields without changing its outer shape.
struct BotList {
  std::vector<matrix_core::WexelBotDto> bots;
};

namespace mc = matrix_core;
inline constexpr ipc::TypedCommand<BotListRequest, BotList> kListWexelBots{"wexel_bots_list"};
// Tovra's bots are answered as WexelBotDto too, so one reader handles both lists.
inline constexpr ipc::TypedCommand<BotListRequest, BotList> kListTovraBots{"tovra_bots_list"};
inline constexpr ipc::TypedCommand<BotRequest, mc::WexelBotConnectResponseDto> kConnectWexelBot{
    "wexel_bot_connect"};
// The answer type is shared in the same way as for the lists.
inline constexpr ipc::TypedCommand<BotRequest, mc::WexelBotConnectResponseDto> kConnectTovraBot{
    "tovra_bot_connect"};
inline constexpr ipc::TypedCommand<WorkspaceRequest, mc::WorkspaceAssistantListResponseDto>
    kListAssistants{"bridge_workspace_assistants_list"};
// Takes its own request type because of the optional bot list; the plain list command needs just
// the provider and workspace.
inline constexpr ipc::TypedCommand<EnsureAssistantsRequest, mc::WorkspaceAssistantEnsureResponseDto>
    kEnsureAssistants{"bridge_workspace_assistants_ensure"};
inline constexpr ipc::TypedCommand<InviteAssistantRequest, mc::WorkspaceAssistantInviteResponseDto>
    kInviteAssistant{"bridge_workspace_assistant_invite"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // Each constant above needs its line here; one left out would compile but stay unseen by
  // visitors.
  visit(kListWexelBots);
  visit(kListTovraBots);
  visit(kConnectWexelBot);
  visit(kConnectTovraBot);
  visit(kListAssistants);
  visit(kEnsureAssistants);
  visit(kInviteAssistant);
}

}  // namespace app::commands::bot_contract

// A bot is written through its wire form, whose null-tolerant fields write plain values.
template <>
struct app::ipc::TsAs<matrix_core::WexelBotDto> {
  using type = matrix_core::detail::WexelBotWire;
};
// The bot's wire form holds such wrappers as fields, so describing it takes two steps: WexelBotDto
// leads to WexelBotWire, and a BotText inside that leads to a string.
template <>
struct app::ipc::TsAs<matrix_core::detail::BotText> {
  using type = std::string;
};
// Described without a null alternative, because the tolerance for null concerns reading and not
// what is written.
template <>
struct app::ipc::TsAs<matrix_core::detail::BotFlag> {
  using type = bool;
};
// The tags are described as a list of strings, so a reader can go through them without checking
// for null first.
template <>
struct app::ipc::TsAs<matrix_core::detail::BotTags> {
  using type = std::vector<std::string>;
};

namespace base::json {

// The provider has a key here although it does not select the list, so it is part of the request's
// JSON form.
template <>
struct Codec<app::commands::bot_contract::BotListRequest>
    : Record<app::commands::bot_contract::BotListRequest> {
  using R = app::commands::bot_contract::BotListRequest;
  static constexpr std::string_view name = "BotListRequest";
  static constexpr auto fields = Fields{field("provider", &R::provider)};
};
extern template struct Record<app::commands::bot_contract::BotListRequest>;

template <>
struct Codec<app::commands::bot_contract::BotRequest>
    : Record<app::commands::bot_contract::BotRequest> {
  using R = app::commands::bot_contract::BotRequest;
  static constexpr std::string_view name = "BotRequest";
  static constexpr auto fields = Fields{field("provider", &R::provider), field("botId", &R::bot_id)};
};
extern template struct Record<app::commands::bot_contract::BotRequest>;

template <>
struct Codec<app::commands::bot_contract::WorkspaceRequest>
    : Record<app::commands::bot_contract::WorkspaceRequest> {
  using R = app::commands::bot_contract::WorkspaceRequest;
  // Differs from the struct's C++ name, so searching for WorkspaceRequest does not find uses of
  // this text; the two must be looked up separately.
  static constexpr std::string_view name = "AssistantWorkspaceRequest";
  static constexpr auto fields =
      Fields{field("provider", &R::provider), field("workspaceId", &R::workspace_id)};
};
extern template struct Record<app::commands::bot_contract::WorkspaceRequest>;

template <>
struct Codec<app::commands::bot_contract::EnsureAssistantsRequest>
    : Record<app::commands::bot_contract::EnsureAssistantsRequest> {
  using R = app::commands::bot_contract::EnsureAssistantsRequest;
  static constexpr std::string_view name = "EnsureAssistantsRequest";
  // Here "botIds" maps to an optional list, which keeps the difference between no list and an
  // empty one once decoded.
  static constexpr auto fields =
      Fields{field("provider", &R::provider), field("workspaceId", &R::workspace_id),
             field("botIds", &R::bot_ids)};
};
extern template struct Record<app::commands::bot_contract::EnsureAssistantsRequest>;

template <>
struct Codec<app::commands::bot_contract::InviteAssistantRequest>
    : Record<app::commands::bot_contract::InviteAssistantRequest> {
  using R = app::commands::bot_contract::InviteAssistantRequest;
  static constexpr std::string_view name = "InviteAssistantRequest";
  static constexpr auto fields =
      Fields{field("provider", &R::provider), field("roomId", &R::room_id),
             field("workspaceId", &R::workspace_id), field("sender", &R::sender)};
};
extern template struct Record<app::commands::bot_contract::InviteAssistantRequest>;

template <>
struct Codec<app::commands::bot_contract::BotList> : Record<app::commands::bot_contract::BotList> {
  using R = app::commands::bot_contract::BotList;
  // Again not the C++ name: the type is BotList in code and PlatformBotList where the codec's name
  // is used.
  static constexpr std::string_view name = "PlatformBotList";
  static constexpr auto fields = Fields{field("bots", &R::bots)};
};
// Like the others, needs one matching explicit instantiation in a source file; a new record added
// to this header needs both halves.
extern template struct Record<app::commands::bot_contract::BotList>;

}  // namespace base::json
