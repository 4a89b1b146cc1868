// What the client knows of one room, kept up to date from sync and persisted in the state store:
// membership, name, topic, avatar, aliases, the computed display name, direct targets, member
// and unread counts, encryption, power levels, notification mode, own receipts, invite details.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "mxc/base/power_levels.hpp"
#include "mxc/types/unread_counts.hpp"

namespace mxc {

enum class RoomState { Joined, Invited, Left, Knocked, Banned };

// What the user chose for a room in the push rules; absent means the account's default.
enum class RoomNotificationMode { AllMessages, MentionsAndKeywordsOnly, Mute };

enum class DisplayNameKind { Named, Aliased, Calculated, EmptyWas, Empty };

struct RoomDisplayName {
  DisplayNameKind kind = DisplayNameKind::Empty;
  std::string text = "Empty Room";
  friend bool operator==(const RoomDisplayName&, const RoomDisplayName&) = default;
};

struct ReceiptInfo {
  std::string event_id;
  std::optional<std::uint64_t> ts;
  friend bool operator==(const ReceiptInfo&, const ReceiptInfo&) = default;
};

struct RoomInfo {
  std::string room_id;
  RoomState state = RoomState::Joined;
  std::optional<std::string> name;
  // The m.room.name state event the name comes from; none for stripped state (an invitation)
  // and for room infos stored before it was kept.
  std::optional<std::string> name_event_id;
  std::optional<std::string> topic;
  std::optional<std::string> avatar_url;
  std::optional<std::string> canonical_alias;
  std::vector<std::string> alt_aliases;
  std::optional<std::string> room_version;
  std::optional<std::string> creator;
  std::vector<std::string> additional_creators;
  std::optional<std::string> room_type;
  std::optional<std::string> join_rule;
  std::optional<std::string> tombstone_replacement;
  // Other members that name the room when it has no name (from the summary or computed).
  std::vector<std::string> heroes;
  // The heroes' display names as shown, disambiguated where needed.
  std::vector<std::string> hero_names;
  bool summary_counts = false;  // the counts come from the server's summary
  std::uint64_t joined_members = 0;
  std::uint64_t invited_members = 0;
  UnreadCounts unread;
  std::map<std::string, UnreadCounts> thread_unread;
  // The content of m.room.encryption, once the room is encrypted (it never goes back).
  std::optional<base::json::Value> encryption;
  std::optional<base::json::Value> power_levels;
  std::vector<std::string> direct_targets;
  std::optional<RoomNotificationMode> notification_mode;
  std::optional<std::string> inviter;
  std::optional<std::string> invite_reason;
  // The own invitation asks for a direct chat with the inviter (its `is_direct`).
  bool invite_is_direct = false;
  // receipt type -> thread ("" for unthreaded) -> receipt.
  std::map<std::string, std::map<std::string, ReceiptInfo>> own_receipts;
  bool members_synced = false;
  std::optional<std::string> prev_batch;
  RoomDisplayName display_name;
  std::optional<std::uint64_t> latest_event_ts;

  // A room m.direct lists, or an invitation to a direct chat.
  bool is_direct() const {
    return !direct_targets.empty() || (state == RoomState::Invited && invite_is_direct);
  }
  bool is_encrypted() const { return encryption.has_value(); }
  std::uint64_t active_members() const { return joined_members + invited_members; }
  PowerLevels power_levels_view() const;
  // Own receipt of this type in this thread ("" unthreaded, "main" for the main timeline).
  std::optional<ReceiptInfo> own_receipt(std::string_view type, std::string_view thread) const;
};

// The room name as "Calculating the display name for a room" defines it; `hero_names` are the
// disambiguated display names of the heroes (other users), `joined + invited` the members.
RoomDisplayName calculate_room_name(const std::optional<std::string>& name,
                                    const std::optional<std::string>& canonical_alias,
                                    const std::vector<std::string>& hero_names,
                                    std::uint64_t joined, std::uint64_t invited);

// The user's own choice for a room in the m.push_rules content.
std::optional<RoomNotificationMode> notification_mode_from_push_rules(
    const base::json::Value& push_rules, std::string_view room_id);

// room id -> the users it is a direct chat with, from the m.direct content.
std::map<std::string, std::vector<std::string>> direct_targets_from_m_direct(
    const base::json::Value& m_direct);

}  // namespace mxc

namespace base::json {

template <>
struct Codec<mxc::RoomState> : UnitEnum<mxc::RoomState> {
  static constexpr std::string_view name = "RoomState";
  static constexpr std::array texts = {
      text(mxc::RoomState::Joined, "joined"), text(mxc::RoomState::Invited, "invited"),
      text(mxc::RoomState::Left, "left"), text(mxc::RoomState::Knocked, "knocked"),
      text(mxc::RoomState::Banned, "banned")};
};
extern template struct UnitEnum<mxc::RoomState>;

template <>
struct Codec<mxc::RoomNotificationMode> : UnitEnum<mxc::RoomNotificationMode> {
  static constexpr std::string_view name = "RoomNotificationMode";
  static constexpr std::array texts = {
      text(mxc::RoomNotificationMode::AllMessages, "all_messages"),
      text(mxc::RoomNotificationMode::MentionsAndKeywordsOnly, "mentions_and_keywords_only"),
      text(mxc::RoomNotificationMode::Mute, "mute")};
};
extern template struct UnitEnum<mxc::RoomNotificationMode>;

template <>
struct Codec<mxc::DisplayNameKind> : UnitEnum<mxc::DisplayNameKind> {
  static constexpr std::string_view name = "DisplayNameKind";
  static constexpr std::array texts = {text(mxc::DisplayNameKind::Named, "named"),
                                       text(mxc::DisplayNameKind::Aliased, "aliased"),
                                       text(mxc::DisplayNameKind::Calculated, "calculated"),
                                       text(mxc::DisplayNameKind::EmptyWas, "empty_was"),
                                       text(mxc::DisplayNameKind::Empty, "empty")};
};
extern template struct UnitEnum<mxc::DisplayNameKind>;

template <>
struct Codec<mxc::RoomDisplayName> : Record<mxc::RoomDisplayName> {
  using R = mxc::RoomDisplayName;
  static constexpr std::string_view name = "RoomDisplayName";
  static constexpr auto fields =
      base::json::Fields{field("kind", &R::kind), field("text", &R::text)};
};
extern template struct Record<mxc::RoomDisplayName>;

template <>
struct Codec<mxc::ReceiptInfo> : Record<mxc::ReceiptInfo> {
  using R = mxc::ReceiptInfo;
  static constexpr std::string_view name = "ReceiptInfo";
  static constexpr auto fields =
      base::json::Fields{field("event_id", &R::event_id), field("ts", &R::ts, omit_when_absent)};
};
extern template struct Record<mxc::ReceiptInfo>;

template <>
struct Codec<mxc::RoomInfo> : Record<mxc::RoomInfo> {
  using R = mxc::RoomInfo;
  static constexpr std::string_view name = "RoomInfo";
  static constexpr auto A = omit_when_absent;
  static constexpr auto E = omit_when_empty | defaulted;
  static constexpr auto fields = base::json::Fields{
      field("room_id", &R::room_id),
      field("state", &R::state),
      field("name", &R::name, A),
      field("name_event_id", &R::name_event_id, A),
      field("topic", &R::topic, A),
      field("avatar_url", &R::avatar_url, A),
      field("canonical_alias", &R::canonical_alias, A),
      field("alt_aliases", &R::alt_aliases, E),
      field("room_version", &R::room_version, A),
      field("creator", &R::creator, A),
      field("additional_creators", &R::additional_creators, E),
      field("room_type", &R::room_type, A),
      field("join_rule", &R::join_rule, A),
      field("tombstone_replacement", &R::tombstone_replacement, A),
      field("heroes", &R::heroes, E),
      field("hero_names", &R::hero_names, E),
      field("summary_counts", &R::summary_counts, omit_when_false | defaulted),
      field("joined_members", &R::joined_members, defaulted),
      field("invited_members", &R::invited_members, defaulted),
      field("unread", &R::unread, defaulted),
      field("thread_unread", &R::thread_unread, E),
      field("encryption", &R::encryption, A),
      field("power_levels", &R::power_levels, A),
      field("direct_targets", &R::direct_targets, E),
      field("notification_mode", &R::notification_mode, A | lenient),
      field("inviter", &R::inviter, A),
      field("invite_reason", &R::invite_reason, A),
      field("invite_is_direct", &R::invite_is_direct, omit_when_false | defaulted),
      field("own_receipts", &R::own_receipts, E),
      field("members_synced", &R::members_synced, omit_when_false | defaulted),
      field("prev_batch", &R::prev_batch, A),
      field("display_name", &R::display_name, defaulted),
      field("latest_event_ts", &R::latest_event_ts, A),
  };
};
extern template struct Record<mxc::RoomInfo>;

}  // namespace base::json
