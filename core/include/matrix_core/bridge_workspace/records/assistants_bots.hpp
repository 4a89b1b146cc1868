// The bridge workspace service's answers about platform assistants and bots (Wexel or Tovra):
// a workspace's assistants, the outcome of ensuring and of inviting them, the category counts of
// bridge workspaces and the answer of connecting a platform bot, with the bot record itself.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

// An assistant as listed for a workspace. Its codec insists on id, name and user id; a missing
// description, avatar or connected flag falls back to the values set here.
struct WorkspaceAssistantDto {
  std::string id;
  std::string name;
  std::string description;
  std::optional<std::string> avatar_url;
  std::string user_id;
  bool connected = false;
};

struct WorkspaceAssistantListResponseDto {
  std::vector<WorkspaceAssistantDto> assistants;
};

// There is no Unknown member, so a reader of this status has exactly two cases to handle.
enum class WorkspaceAssistantEnsureStatus { Ready, Failed };

// The outcome for one assistant. Name and description are optional here, unlike in the listing, so
// a result can be reported with little more than its ids and status.
struct WorkspaceAssistantEnsureResultDto {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> avatar_url;
  std::string user_id;
  // Ready is only the value of a freshly built record. The codec does not mark the key as
  // defaulted, so an answer without a status is not taken for success.
  WorkspaceAssistantEnsureStatus status = WorkspaceAssistantEnsureStatus::Ready;
  // Not tied to status by the codec: a Failed result may come without a text, so callers need
  // wording of their own for that case.
  std::optional<std::string> error;
};

struct WorkspaceAssistantEnsureResponseDto {
  std::vector<WorkspaceAssistantEnsureResultDto> assistants;
};

// Neither value stands for a failure: inviting an assistant that is already in the workspace is
// reported as an outcome of its own.
enum class WorkspaceAssistantInviteStatus { Invited, AlreadyJoined };

struct WorkspaceAssistantInviteResponseDto {
  WorkspaceAssistantInviteStatus status = WorkspaceAssistantInviteStatus::Invited;
};

struct BridgeWorkspaceCategoryDto {
  std::string name;
  std::uint64_t count = 0;
};

// The three parts are taken as sent and never checked against each other. With categories of 3 and
// 4, uncategorized 2 and no total key, total reads as 0, not 9.
struct BridgeWorkspaceCategoryListDto {
  std::vector<BridgeWorkspaceCategoryDto> categories;
  std::uint64_t uncategorized = 0;
  std::uint64_t total = 0;
};

// An empty name is possible, because the codec lets the key be missing: {} gives a category with
// the name "", which is not the same as a bot with no category.
struct WexelCategoryDto {
  std::string name;
};

// A platform bot. Its name, description and connected flag take null as their empty value, and its
// tags accept any JSON value (only the non-blank strings of an array are kept, trimmed).
struct WexelBotDto {
  std::string id;
  std::string name;
  std::string description;
  std::optional<WexelCategoryDto> category;
  bool connected = false;
  std::optional<std::string> assistant_scope;
  std::optional<std::string> avatar_url;
  std::vector<std::string> tags;
};

// The bot inside is read by its own codec, so the tolerance for null texts and odd tags holds here
// too. bot_user_id is a separate value from the bot's id.
struct WexelBotConnectResponseDto {
  WexelBotDto bot;
  std::string bot_user_id;
};

// Reads a bot's `tags` from whatever JSON value stands at the reader's position: the string
// elements of an array, trimmed of Unicode white space, blank ones dropped and other elements
// skipped; any other value gives no tags. Fails only on malformed JSON or the nesting limit.
bool deserialize_bot_tags(base::json::Reader& reader, std::vector<std::string>& tags);

// The same rule applied to a value that is already parsed (a bot given in array form inside a
// buffered value, or a tree read).
std::vector<std::string> bot_tags_from(const base::json::Value& value);

// Reads the category of a bots-page entry from a parsed value: null gives none.
std::expected<std::optional<WexelCategoryDto>, base::json::Error> wexel_category_from_value(
    const base::json::Value& value);

namespace detail {

// Field types of the bot's wire form that carry its null-tolerant rules.
struct BotText {
  // A type of its own, so that null can be accepted for chosen fields by picking another codec,
  // while ordinary strings elsewhere keep the strict one.
  std::string value;
};
struct BotFlag {
  bool value = false;
};
struct BotTags {
  std::vector<std::string> value;
};

// Mirrors WexelBotDto member for member, with the wrappers in place of the tolerant fields. The
// order matters: the conversions further down fill both structs by position.
struct WexelBotWire {
  std::string id;
  BotText name;
  BotText description;
  std::optional<WexelCategoryDto> category;
  BotFlag connected;
  std::optional<std::string> assistant_scope;
  std::optional<std::string> avatar_url;
  BotTags tags;
};

}  // namespace detail

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::WorkspaceAssistantDto>
    : base::json::Record<matrix_core::WorkspaceAssistantDto> {
  using R = matrix_core::WorkspaceAssistantDto;
  static constexpr std::string_view name = "WorkspaceAssistantDto";
  // alias admits the snake_case spelling as a second key on reading, so "avatar_url" and
  // "avatarUrl" reach the same member. defaulted lets a key be missing, which is a different
  // matter from the key being present with null.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("description", &R::description, defaulted),
      field("avatarUrl", &R::avatar_url, alias("avatar_url") | defaulted),
      field("userId", &R::user_id, alias("user_id")),
      field("connected", &R::connected, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::WorkspaceAssistantDto>;

template <>
struct base::json::Codec<matrix_core::WorkspaceAssistantListResponseDto>
    : base::json::Record<matrix_core::WorkspaceAssistantListResponseDto> {
  using R = matrix_core::WorkspaceAssistantListResponseDto;
  static constexpr std::string_view name = "WorkspaceAssistantListResponseDto";
  static constexpr auto fields = Fields{field("assistants", &R::assistants)};
};
extern template struct base::json::Record<matrix_core::WorkspaceAssistantListResponseDto>;

template <>
struct base::json::Codec<matrix_core::WorkspaceAssistantEnsureStatus>
    : base::json::UnitEnum<matrix_core::WorkspaceAssistantEnsureStatus> {
  using E = matrix_core::WorkspaceAssistantEnsureStatus;
  static constexpr std::string_view name = "WorkspaceAssistantEnsureStatus";
  // With no catch_all, any other text, for example "pending", fails the read instead of turning
  // into one of these two.
  static constexpr std::array texts = {text(E::Ready, "ready"), text(E::Failed, "failed")};
};
extern template struct base::json::UnitEnum<matrix_core::WorkspaceAssistantEnsureStatus>;

template <>
struct base::json::Codec<matrix_core::WorkspaceAssistantEnsureResultDto>
    : base::json::Record<matrix_core::WorkspaceAssistantEnsureResultDto> {
  using R = matrix_core::WorkspaceAssistantEnsureResultDto;
  static constexpr std::string_view name = "WorkspaceAssistantEnsureResultDto";
  // Only error is marked defaulted. The name, description and avatar accept null through their
  // optional type, and status has to be given.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("description", &R::description),
      field("avatarUrl", &R::avatar_url, alias("avatar_url")),
      field("userId", &R::user_id, alias("user_id")),
      field("status", &R::status),
      field("error", &R::error, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::WorkspaceAssistantEnsureResultDto>;

template <>
struct base::json::Codec<matrix_core::WorkspaceAssistantEnsureResponseDto>
    : base::json::Record<matrix_core::WorkspaceAssistantEnsureResponseDto> {
  using R = matrix_core::WorkspaceAssistantEnsureResponseDto;
  static constexpr std::string_view name = "WorkspaceAssistantEnsureResponseDto";
  static constexpr auto fields = Fields{field("assistants", &R::assistants)};
};
extern template struct base::json::Record<matrix_core::WorkspaceAssistantEnsureResponseDto>;

template <>
struct base::json::Codec<matrix_core::WorkspaceAssistantInviteStatus>
    : base::json::UnitEnum<matrix_core::WorkspaceAssistantInviteStatus> {
  using E = matrix_core::WorkspaceAssistantInviteStatus;
  static constexpr std::string_view name = "WorkspaceAssistantInviteStatus";
  // The value is in snake_case although the keys of these records are camelCase, so don't adjust
  // it to match them.
  static constexpr std::array texts = {text(E::Invited, "invited"),
                                       text(E::AlreadyJoined, "already_joined")};
};
extern template struct base::json::UnitEnum<matrix_core::WorkspaceAssistantInviteStatus>;

template <>
struct base::json::Codec<matrix_core::WorkspaceAssistantInviteResponseDto>
    : base::json::Record<matrix_core::WorkspaceAssistantInviteResponseDto> {
  using R = matrix_core::WorkspaceAssistantInviteResponseDto;
  static constexpr std::string_view name = "WorkspaceAssistantInviteResponseDto";
  static constexpr auto fields = Fields{field("status", &R::status)};
};
extern template struct base::json::Record<matrix_core::WorkspaceAssistantInviteResponseDto>;

template <>
struct base::json::Codec<matrix_core::BridgeWorkspaceCategoryDto>
    : base::json::Record<matrix_core::BridgeWorkspaceCategoryDto> {
  using R = matrix_core::BridgeWorkspaceCategoryDto;
  static constexpr std::string_view name = "BridgeWorkspaceCategoryDto";
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("count", &R::count),
  };
};
extern template struct base::json::Record<matrix_core::BridgeWorkspaceCategoryDto>;

template <>
struct base::json::Codec<matrix_core::BridgeWorkspaceCategoryListDto>
    : base::json::Record<matrix_core::BridgeWorkspaceCategoryListDto> {
  using R = matrix_core::BridgeWorkspaceCategoryListDto;
  static constexpr std::string_view name = "BridgeWorkspaceCategoryListDto";
  // Everything is defaulted, so {} is a valid answer and reads as no categories with both counters
  // at 0.
  static constexpr auto fields = Fields{
      field("categories", &R::categories, defaulted),
      field("uncategorized", &R::uncategorized, defaulted),
      field("total", &R::total, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::BridgeWorkspaceCategoryListDto>;

template <>
struct base::json::Codec<matrix_core::WexelCategoryDto>
    : base::json::Record<matrix_core::WexelCategoryDto> {
  using R = matrix_core::WexelCategoryDto;
  static constexpr std::string_view name = "WexelCategoryDto";
  static constexpr auto fields = Fields{field("name", &R::name, defaulted)};
};
extern template struct base::json::Record<matrix_core::WexelCategoryDto>;

// A string, or null as the empty string.
template <>
struct base::json::Codec<matrix_core::detail::BotText> {
  using T = matrix_core::detail::BotText;
  // Null does not survive a round trip: it was read as the empty string and goes out as "", so
  // receivers always find a string here.
  static void write(std::string& out, const T& v) { write_string(out, v.value); }
  static bool read(Reader& r, T& out) {
    std::optional<std::string> v;
    // Going through the optional codec is what admits null; a number or an object still fails the
    // read.
    if (!Codec<std::optional<std::string>>::read(r, v)) return false;
    // Assigned in both cases, so a null also clears whatever text the target held before.
    out.value = v ? std::move(*v) : std::string();
    return true;
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, T& out) {
    // Null leaves the target as it is, so the caller must pass a freshly built one, as the bot
    // codec does with its local wire record.
    if (n.is_null()) return true;
    return Codec<std::string>::read_tree(ctx, n, out.value);
  }
};

// A boolean, or null as false.
template <>
struct base::json::Codec<matrix_core::detail::BotFlag> {
  using T = matrix_core::detail::BotFlag;
  static void write(std::string& out, const T& v) { write_bool(out, v.value); }
  static bool read(Reader& r, T& out) {
    std::optional<bool> v;
    // As with the texts, only null gets special treatment: a string such as "true" is still
    // refused.
    if (!Codec<std::optional<bool>>::read(r, v)) return false;
    out.value = v.value_or(false);
    return true;
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, T& out) {
    // Relies on the target still holding its initial false.
    if (n.is_null()) return true;
    return Codec<bool>::read_tree(ctx, n, out.value);
  }
};

// Tags never make a bot unreadable because of their type: "tags": 7 gives an empty list, and ["  a
// ", "", 5] gives just "a". On output they are an ordinary array of strings.
template <>
struct base::json::Codec<matrix_core::detail::BotTags> {
  using T = matrix_core::detail::BotTags;
  static void write(std::string& out, const T& v) {
    Codec<std::vector<std::string>>::write(out, v.value);
  }
  // The one tags path that can fail, since here the JSON text itself is still being parsed.
  static bool read(Reader& r, T& out) { return matrix_core::deserialize_bot_tags(r, out.value); }
  // The value is already parsed, so nothing is left to go wrong and the result is always true.
  static bool read_tree(TreeContext&, const Value& n, T& out) {
    out.value = matrix_core::bot_tags_from(n);
    return true;
  }
  // Buffered content is first turned into a plain value, so that one function holds the tag rule
  // for both kinds of tree.
  static bool read_tree(TreeContext&, const Content& n, T& out) {
    out.value = matrix_core::bot_tags_from(n.to_value());
    return true;
  }
};

template <>
struct base::json::Codec<matrix_core::detail::WexelBotWire>
    : base::json::Record<matrix_core::detail::WexelBotWire> {
  using R = matrix_core::detail::WexelBotWire;
  // Bears the public record's name, not that of the helper struct, so the wire form stays an
  // internal detail wherever this name is used.
  static constexpr std::string_view name = "WexelBotDto";
  // Missing and null are handled in two places: defaulted covers the missing key, the wrapper
  // types cover null. So {"id": "b1", "name": null, "category": null} reads as a bot with an empty
  // name, no category, not connected and without tags. The id has no such fallback.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name, defaulted),
      field("description", &R::description, defaulted),
      field("category", &R::category),
      field("connected", &R::connected, defaulted),
      field("assistantScope", &R::assistant_scope, alias("assistant_scope") | defaulted),
      field("avatarUrl", &R::avatar_url, alias("avatar_url") | defaulted),
      field("tags", &R::tags, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::detail::WexelBotWire>;

// The bot is read through its wire form and written in the same key order.
template <>
struct base::json::Codec<matrix_core::WexelBotDto> {
  using T = matrix_core::WexelBotDto;
  using Wire = matrix_core::detail::WexelBotWire;
  // Filled by position, so the order must follow the struct. Swapping two members of the same
  // type, such as name and description, would compile and silently exchange their values.
  static Wire to_wire(const T& v) {
    return Wire{v.id,          {v.name},          {v.description}, v.category,
                {v.connected}, v.assistant_scope, v.avatar_url,    {v.tags}};
  }
  // Takes the wire record apart by moving, so it must not be used afterwards. A new bot field has
  // to be added to both structs, the field list and both conversions; one left out at the end here
  // would compile and just lose its value.
  static T from_wire(Wire&& w) {
    return T{std::move(w.id),         std::move(w.name.value), std::move(w.description.value),
             std::move(w.category),   w.connected.value,       std::move(w.assistant_scope),
             std::move(w.avatar_url), std::move(w.tags.value)};
  }
  static void write(std::string& out, const T& v) { Codec<Wire>::write(out, to_wire(v)); }
  static bool read(Reader& r, T& out) {
    // Reading into a local record means that a failure halfway leaves the caller's bot untouched;
    // out is replaced only once everything has been read.
    Wire w;
    if (!Codec<Wire>::read(r, w)) return false;
    out = from_wire(std::move(w));
    return true;
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, T& out) {
    // Must be new for each call: the tree readers of the wrapped fields skip null and count on
    // finding the initial empty values.
    Wire w;
    if (!Codec<Wire>::read_tree(ctx, n, w)) return false;
    out = from_wire(std::move(w));
    return true;
  }
};

// Needs the bot codec above to be declared first, because the bot field is read and written
// through that specialization.
template <>
struct base::json::Codec<matrix_core::WexelBotConnectResponseDto>
    : base::json::Record<matrix_core::WexelBotConnectResponseDto> {
  using R = matrix_core::WexelBotConnectResponseDto;
  static constexpr std::string_view name = "WexelBotConnectResponseDto";
  static constexpr auto fields = Fields{
      field("bot", &R::bot),
      field("botUserId", &R::bot_user_id, alias("bot_user_id")),
  };
};
extern template struct base::json::Record<matrix_core::WexelBotConnectResponseDto>;
