// The agent settings endpoints' answers: the models an agent bot offers, its model settings and its
// effort settings, each with the user's value, the room's value and the value in force with where
// it comes from. The effective value is the service's decision; these records only carry it. The
// runtime and effort level are the data contracts' values (dto/agent_settings_fields.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/agent_settings_fields.hpp"

namespace matrix_core {

// The text sent for each value lives in its codec's `texts` below, not in the enumerator's name,
// so renaming or reordering enumerators leaves the JSON alone, while a new one needs its own entry
// there.
enum class AgentType { Codex, Claude };
enum class AgentModelSettingSource { User, Room, BotDefault };
// Kept apart from AgentModelSettingSource because the fallbacks differ on the wire:
// "agent-default" here, "bot-default" there. Merging the two enums would let one answer carry the
// other's text.
enum class AgentEffortSettingSource { User, Room, AgentDefault };

struct AgentModelOption {
  std::string id;
  // Empty when the option names no runtime type, which is different from naming one; the same
  // holds for the other optional runtime types below.
  std::optional<AgentRuntimeType> runtime_type;
};

struct RawAgentModels {
  std::string bot_id;
  std::vector<std::string> models;
  // Two levels of absence: nullopt is an answer without the key, an empty vector one that lists no
  // options. `models` has no such distinction and is a plain list of names.
  std::optional<std::vector<AgentModelOption>> model_options;
};

// A scope's own choice, before anything is resolved: an empty `model` means this scope sets none,
// and the value in force is then read from `effective`, not worked out here.
struct AgentModelScopeSetting {
  std::optional<std::string> model;
  std::optional<AgentRuntimeType> runtime_type;
};

struct RawAgentRoomModelSetting {
  std::string room_id;
  std::optional<std::string> model;
  std::optional<AgentRuntimeType> runtime_type;
};

struct EffectiveAgentModelSetting {
  // Optional even in the value in force, so a reader must handle a setting whose source is known
  // but whose model is not named. The effort counterpart holds a plain level instead.
  std::optional<std::string> model;
  std::optional<AgentRuntimeType> runtime_type;
  AgentModelSettingSource source = AgentModelSettingSource::BotDefault;
};

struct AgentModelScopeSupport {
  // Both flags start false, so a scope counts as unsupported until the answer says otherwise.
  // Where the whole record is absent, RawAgentModelSettings holds nullopt, which is not the same
  // as two false flags.
  bool user = false;
  bool room = false;
};

struct RawAgentModelSettings {
  std::string bot_id;
  AgentType agent_type = AgentType::Codex;
  AgentModelScopeSetting user;
  // nullopt means the answer has no room part at all; a room part whose `model` is empty means the
  // room is known but sets no model of its own.
  std::optional<RawAgentRoomModelSetting> room;
  EffectiveAgentModelSetting effective;
  std::optional<AgentRuntimeType> fixed_runtime_type;
  std::optional<AgentModelScopeSupport> scope_support;
};

struct AgentEffortScopeSetting {
  std::optional<AgentEffortLevel> effort;
};

struct AgentRoomEffortSetting {
  std::string room_id;
  std::optional<AgentEffortLevel> effort;
};

// The initialisers give a freshly built record a definite state, Medium from AgentDefault. They
// are not marked `defaulted` in the codec, unlike `agent_type` of the model settings.
struct EffectiveAgentEffortSetting {
  AgentEffortLevel effort = AgentEffortLevel::Medium;
  AgentEffortSettingSource source = AgentEffortSettingSource::AgentDefault;
};

struct AgentEffortSettings {
  std::string bot_id;
  AgentEffortScopeSetting user;
  std::optional<AgentRoomEffortSetting> room;
  EffectiveAgentEffortSetting effective;
};

}  // namespace matrix_core

// Each specialisation stands before the `extern template` line that names its base: the base is
// given only the value type and has to find `texts` or `fields` through Codec of that type.
template <>
struct base::json::Codec<matrix_core::AgentType> : base::json::UnitEnum<matrix_core::AgentType> {
  using E = matrix_core::AgentType;
  static constexpr std::string_view name = "AgentType";
  static constexpr std::array texts = {text(E::Codex, "codex"), text(E::Claude, "claude")};
};
// Keeps including files from instantiating the base's members themselves; one source file has to
// hold the matching explicit instantiation. A codec added here without one fails at link time.
extern template struct base::json::UnitEnum<matrix_core::AgentType>;

template <>
struct base::json::Codec<matrix_core::AgentModelSettingSource>
    : base::json::UnitEnum<matrix_core::AgentModelSettingSource> {
  using E = matrix_core::AgentModelSettingSource;
  static constexpr std::string_view name = "AgentModelSettingSource";
  // The array's length is deduced from its entries, so a forgotten enumerator still compiles here.
  // The hyphen in "bot-default" belongs to the wire text.
  static constexpr std::array texts = {text(E::User, "user"), text(E::Room, "room"),
                                       text(E::BotDefault, "bot-default")};
};
extern template struct base::json::UnitEnum<matrix_core::AgentModelSettingSource>;

template <>
struct base::json::Codec<matrix_core::AgentEffortSettingSource>
    : base::json::UnitEnum<matrix_core::AgentEffortSettingSource> {
  using E = matrix_core::AgentEffortSettingSource;
  static constexpr std::string_view name = "AgentEffortSettingSource";
  static constexpr std::array texts = {text(E::User, "user"), text(E::Room, "room"),
                                       text(E::AgentDefault, "agent-default")};
};
extern template struct base::json::UnitEnum<matrix_core::AgentEffortSettingSource>;

template <>
struct base::json::Codec<matrix_core::AgentModelOption>
    : base::json::Record<matrix_core::AgentModelOption> {
  using R = matrix_core::AgentModelOption;
  static constexpr std::string_view name = "AgentModelOption";
  // The first name is the key proper and the alias a second accepted spelling: {"id": "a",
  // "runtimeType": ...} and {"id": "a", "runtime_type": ...} fill the same member.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("runtimeType", &R::runtime_type, alias("runtime_type")),
  };
};
extern template struct base::json::Record<matrix_core::AgentModelOption>;

template <>
struct base::json::Codec<matrix_core::RawAgentModels>
    : base::json::Record<matrix_core::RawAgentModels> {
  using R = matrix_core::RawAgentModels;
  static constexpr std::string_view name = "RawAgentModels";
  // Snake-case keys without aliases, although the options nested under "model_options" go by
  // "runtimeType" first. Each record's codec decides its own spelling; nothing is inherited from
  // the enclosing one.
  static constexpr auto fields = Fields{
      field("bot_id", &R::bot_id),
      field("models", &R::models),
      field("model_options", &R::model_options),
  };
};
extern template struct base::json::Record<matrix_core::RawAgentModels>;

template <>
struct base::json::Codec<matrix_core::AgentModelScopeSetting>
    : base::json::Record<matrix_core::AgentModelScopeSetting> {
  using R = matrix_core::AgentModelScopeSetting;
  static constexpr std::string_view name = "AgentModelScopeSetting";
  static constexpr auto fields = Fields{
      field("model", &R::model),
      field("runtimeType", &R::runtime_type, alias("runtime_type")),
  };
};
extern template struct base::json::Record<matrix_core::AgentModelScopeSetting>;

// Snake-case keys only: `roomId` and `runtimeType` are skipped here.
template <>
struct base::json::Codec<matrix_core::RawAgentRoomModelSetting>
    : base::json::Record<matrix_core::RawAgentRoomModelSetting> {
  using R = matrix_core::RawAgentRoomModelSetting;
  static constexpr std::string_view name = "RawAgentRoomModelSetting";
  // The user's setting next to this one accepts both spellings, so the same "runtimeType" key that
  // fills `user.runtime_type` leaves `room->runtime_type` empty.
  static constexpr auto fields = Fields{
      field("room_id", &R::room_id),
      field("model", &R::model),
      field("runtime_type", &R::runtime_type),
  };
};
extern template struct base::json::Record<matrix_core::RawAgentRoomModelSetting>;

template <>
struct base::json::Codec<matrix_core::EffectiveAgentModelSetting>
    : base::json::Record<matrix_core::EffectiveAgentModelSetting> {
  using R = matrix_core::EffectiveAgentModelSetting;
  static constexpr std::string_view name = "EffectiveAgentModelSetting";
  // An effective part of {"model": "m", "source": "room"} gives model "m", source Room and no
  // runtime type.
  static constexpr auto fields = Fields{
      field("model", &R::model),
      field("runtimeType", &R::runtime_type, alias("runtime_type")),
      field("source", &R::source),
  };
};
extern template struct base::json::Record<matrix_core::EffectiveAgentModelSetting>;

template <>
struct base::json::Codec<matrix_core::AgentModelScopeSupport>
    : base::json::Record<matrix_core::AgentModelScopeSupport> {
  using R = matrix_core::AgentModelScopeSupport;
  static constexpr std::string_view name = "AgentModelScopeSupport";
  static constexpr auto fields = Fields{
      field("user", &R::user),
      field("room", &R::room),
  };
};
extern template struct base::json::Record<matrix_core::AgentModelScopeSupport>;

template <>
struct base::json::Codec<matrix_core::RawAgentModelSettings>
    : base::json::Record<matrix_core::RawAgentModelSettings> {
  using R = matrix_core::RawAgentModelSettings;
  static constexpr std::string_view name = "RawAgentModelSettings";
  // "agent_type" is the one key in these codecs marked `defaulted`: an answer without it keeps the
  // struct's initialiser, Codex. Dropping the mark would change how such answers are read.
  static constexpr auto fields = Fields{
      field("bot_id", &R::bot_id),
      field("agent_type", &R::agent_type, defaulted),
      field("user", &R::user),
      field("room", &R::room),
      field("effective", &R::effective),
      field("fixed_runtime_type", &R::fixed_runtime_type),
      field("scope_support", &R::scope_support),
  };
};
extern template struct base::json::Record<matrix_core::RawAgentModelSettings>;

template <>
struct base::json::Codec<matrix_core::AgentEffortScopeSetting>
    : base::json::Record<matrix_core::AgentEffortScopeSetting> {
  using R = matrix_core::AgentEffortScopeSetting;
  static constexpr std::string_view name = "AgentEffortScopeSetting";
  static constexpr auto fields = Fields{field("effort", &R::effort)};
};
extern template struct base::json::Record<matrix_core::AgentEffortScopeSetting>;

template <>
struct base::json::Codec<matrix_core::AgentRoomEffortSetting>
    : base::json::Record<matrix_core::AgentRoomEffortSetting> {
  using R = matrix_core::AgentRoomEffortSetting;
  static constexpr std::string_view name = "AgentRoomEffortSetting";
  // Unlike the room's model setting, this one takes "roomId" first with "room_id" as alias, so the
  // two room records are not interchangeable on the wire.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id, alias("room_id")),
      field("effort", &R::effort),
  };
};
extern template struct base::json::Record<matrix_core::AgentRoomEffortSetting>;

template <>
struct base::json::Codec<matrix_core::EffectiveAgentEffortSetting>
    : base::json::Record<matrix_core::EffectiveAgentEffortSetting> {
  using R = matrix_core::EffectiveAgentEffortSetting;
  static constexpr std::string_view name = "EffectiveAgentEffortSetting";
  static constexpr auto fields = Fields{
      field("effort", &R::effort),
      field("source", &R::source),
  };
};
extern template struct base::json::Record<matrix_core::EffectiveAgentEffortSetting>;

template <>
struct base::json::Codec<matrix_core::AgentEffortSettings>
    : base::json::Record<matrix_core::AgentEffortSettings> {
  using R = matrix_core::AgentEffortSettings;
  static constexpr std::string_view name = "AgentEffortSettings";
  // Camel-case "botId" first, where the model settings know only "bot_id"; the alias lets the
  // snake-case form be read here too.
  static constexpr auto fields = Fields{
      field("botId", &R::bot_id, alias("bot_id")),
      field("user", &R::user),
      field("room", &R::room),
      field("effective", &R::effective),
  };
};
extern template struct base::json::Record<matrix_core::AgentEffortSettings>;
