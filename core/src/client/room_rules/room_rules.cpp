/*
 * Holds the rules for rooms bound to a bridge workspace, for the user ids, aliases and initial
 * state of new rooms, and for who can be removed when a room is dissolved. The functions keep no
 * state: they work on values, JSON content and a client passed in, and report bad input as
 * CoreError. Workspace arguments are trimmed and validated first, compared by kind and identity
 * key, and merged into the stored state content last. For a dissolve, member events become
 * candidates, which are then split into members that can be kicked and members that block it.
 */
#include "matrix_core/client/room_rules/room_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/crypto/sha256.hpp"
#include "base/text/text.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core {
namespace {

using base::json::Value;

constexpr std::string_view kBridgeSuffix = "-bridge";

// Trimmed; none when blank or absent.
std::optional<std::string> present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = base::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The suffix has seven characters, so "foo-bridge" gives "foo" while the bare "-bridge" gives an
// empty text, which validate_bridge_provider then refuses. The result is a view into the argument.
std::string_view without_bridge_suffix(std::string_view provider) {
  if (provider.size() > 6 && provider.ends_with(kBridgeSuffix)) {
    provider.remove_suffix(kBridgeSuffix.size());
  }
  return provider;
}

std::string_view trim_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Writes the snake_case key and drops the camelCase spelling in every case, so an entry never ends
// up with two values for one field. An absent value removes both, or an old stored value would
// survive the update.
void set_or_erase(Value& object, std::string_view key, std::string_view camel,
                  const std::optional<std::string>& value) {
  if (value) {
    object.set(key, *value);
  } else {
    object.erase(key);
  }
  object.erase(camel);
}

// Null when the value is no object, the key is missing or its value is not a string. The pointer
// refers into `object` and is good only while that lives unchanged.
const base::json::String* text_of(const Value& object, std::string_view key) {
  const Value* v = object.is_object() ? object.find(key) : nullptr;
  return v ? v->as_string() : nullptr;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "type/subtype" in lower case, parameters dropped; an error text for anything else.
std::expected<std::string, std::string> parse_mime_essence(std::string_view text) {
  // Cuts the parameters before trimming, so "Image/PNG ; q=1" becomes "Image/PNG" here and
  // "image/png" at the end.
  auto essence = base::text::trim(text.substr(0, text.find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) return std::unexpected("missing '/'");
  auto type = essence.substr(0, slash);
  auto subtype = essence.substr(slash + 1);
  if (type.empty() || subtype.empty()) return std::unexpected("empty type or subtype");
  if (!std::ranges::all_of(type, is_token_char) || !std::ranges::all_of(subtype, is_token_char)) {
    return std::unexpected("invalid character");
  }
  std::string out(essence);
  // Lowers ASCII letters only and independently of the locale: 'P' is 80, and 80 + 32 is 'p'.
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

}  // namespace

// An empty object is treated like a value that is no object: neither is a workspace. Anything else
// is left to the deserializer.
std::optional<RoomWorkspace> read_room_workspace(const Value& entry) {
  if (!entry.is_object() || entry.as_object()->empty()) return std::nullopt;
  return mapping::room_workspace::deserialize(entry);
}

// An entry without a source type gets its kind from the tunnel id, so it compares equal to one
// that names "tunnel" or "hosted" outright.
std::string workspace_kind(const RoomWorkspace& workspace) {
  if (workspace.source_type) return *workspace.source_type;
  return workspace.tunnel_id ? "tunnel" : "hosted";
}

// The first one present wins: source id, tunnel id, then the provider without its suffix. An entry
// with only tunnel id "t1" thus has the same key as one with source id "t1".
std::optional<std::string> workspace_identity_key(const RoomWorkspace& workspace) {
  if (workspace.source_id) return workspace.source_id;
  if (workspace.tunnel_id) return workspace.tunnel_id;
  if (workspace.bridge_provider)
    return std::string(without_bridge_suffix(*workspace.bridge_provider));
  return std::nullopt;
}

// Checks what is left after blanks, outer slashes and the suffix are gone: " /foo-bridge/ " is
// judged as "foo". A slash inside the name is refused, as is a name with nothing left.
CoreResult<void> validate_bridge_provider(std::string_view provider) {
  auto rest = without_bridge_suffix(trim_slashes(base::text::trim(provider)));
  bool valid = !rest.empty() && std::ranges::all_of(rest, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
  if (!valid) return std::unexpected(CoreError::invalid_argument("invalid bridge provider"));
  return {};
}

// Unlike the check above, this keeps the "-bridge" suffix: "/foo-bridge/" gives "foo-bridge".
std::string bridge_provider_segment(std::string_view provider) {
  return std::string(trim_slashes(base::text::trim(provider)));
}

CoreResult<std::optional<RoomWorkspace>> room_workspace_from_args(
    const std::optional<std::string>& workspace_id, const std::optional<std::string>& name,
    const std::optional<std::string>& bridge_provider, const std::optional<std::string>& tunnel_id,
    const std::optional<std::string>& source_type, const std::optional<std::string>& source_id) {
  // An absent id, name or provider means that no workspace was asked for, which is a success
  // without a value. Present but blank ones are errors further down.
  if (!workspace_id || !name || !bridge_provider) return std::nullopt;
  RoomWorkspace w;
  w.id = std::string(base::text::trim(*workspace_id));
  w.name = std::string(base::text::trim(*name));
  std::string provider(trim_slashes(base::text::trim(*bridge_provider)));
  if (w.id.empty()) return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  if (w.name.empty()) {
    return std::unexpected(CoreError::invalid_argument("workspace name is required"));
  }
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  w.bridge_provider = std::move(provider);
  // Blank optional fields become absent. Otherwise a blank source id would win over a real tunnel
  // id in workspace_identity_key.
  w.tunnel_id = present(tunnel_id);
  w.source_type = present(source_type);
  w.source_id = present(source_id);
  return w;
}

// Kind and key are compared in their derived form, so an older entry with only tunnel id "t1"
// equals one with source type "tunnel" and source id "t1". The name is left out, so a renamed
// workspace stays the same one.
bool same_bridge_workspace_identity(const RoomWorkspace& a, const RoomWorkspace& b) {
  return a.id == b.id && a.bridge_provider == b.bridge_provider &&
         workspace_kind(a) == workspace_kind(b) &&
         workspace_identity_key(a) == workspace_identity_key(b);
}

// The id is required, and a removal without one matches nothing. The other fields only narrow the
// match, and blank ones are ignored.
bool workspace_matches_removal(const RoomWorkspace& workspace, const WorkspaceRemoval& removal) {
  auto id = present(removal.workspace_id);
  if (!id || *id != workspace.id) return false;
  if (auto provider = present(removal.bridge_provider);
      provider && workspace.bridge_provider != provider) {
    return false;
  }
  if (auto type = present(removal.source_type); type && workspace_kind(workspace) != *type) {
    return false;
  }
  // The source id takes precedence over the tunnel id, in the same order as
  // workspace_identity_key, so both sides compare the same kind of key.
  auto key = present(removal.source_id);
  if (!key) key = present(removal.tunnel_id);
  if (key && workspace_identity_key(workspace) != key) return false;
  return true;
}

std::vector<RoomWorkspace> workspaces_after_removal(const std::vector<RoomWorkspace>& workspaces,
                                                    const WorkspaceRemoval& removal) {
  std::vector<RoomWorkspace> out;
  for (const auto& w : workspaces) {
    if (!workspace_matches_removal(w, removal)) out.push_back(w);
  }
  return out;
}

// Keeps one workspace for each provider: the new one takes the place of the first with its
// provider and later duplicates go. For providers [b, a, c, a] and a new a, the place is 1,
// erasing leaves [b, c], and the result is [b, new a, c].
std::vector<RoomWorkspace> upsert_bridge_workspace(std::vector<RoomWorkspace> workspaces,
                                                   RoomWorkspace workspace) {
  auto same_provider = [&](const RoomWorkspace& w) {
    return w.bridge_provider == workspace.bridge_provider;
  };
  auto first = std::ranges::find_if(workspaces, same_provider);
  std::optional<std::size_t> at;
  // Kept as an index because erasing invalidates the iterator. The index stays right, since
  // nothing before the first match is erased.
  if (first != workspaces.end()) at = static_cast<std::size_t>(first - workspaces.begin());
  std::erase_if(workspaces, same_provider);
  // When nothing follows the erased entries the place equals the new size: [b, a] leaves [b] with
  // place 1, and the new one is appended.
  if (at && *at < workspaces.size()) {
    workspaces.insert(workspaces.begin() + static_cast<std::ptrdiff_t>(*at), std::move(workspace));
  } else {
    workspaces.push_back(std::move(workspace));
  }
  return workspaces;
}

// The pointer refers into `event`, which must outlive its use. Null when the event is no object or
// has no content.
const Value* stored_workspaces_content(const Value& event) {
  return event.is_object() ? event.find("content") : nullptr;
}

// Rewrites the workspace list but keeps what else is stored: other keys of the content, and
// unknown fields of entries that match a given workspace. Stored entries that match none are
// dropped, and the order is that of `workspaces`.
Value room_bridge_workspace_state_content_with_existing(
    const Value* current, const std::vector<RoomWorkspace>& workspaces) {
  Value content = current && current->is_object() ? *current : Value::empty_object();
  std::vector<const Value*> existing;
  if (const Value* list = content.find("workspaces"); list && list->as_array()) {
    // These pointers refer into the list inside `content`, so `content` must not change until the
    // loop below is done. The new list is therefore built apart and set last.
    for (const auto& e : *list->as_array()) existing.push_back(&e);
  }
  std::vector<bool> used(existing.size(), false);
  Value out = Value::array({});
  for (const auto& w : workspaces) {
    Value entry = Value::empty_object();
    for (std::size_t i = 0; i < existing.size(); ++i) {
      // Each stored entry serves one workspace at most, so two equal workspaces do not both
      // inherit the same extra fields.
      if (used[i]) continue;
      auto read = read_room_workspace(*existing[i]);
      if (!read || !same_bridge_workspace_identity(*read, w)) continue;
      used[i] = true;
      entry = *existing[i];
      break;
    }
    entry.set("id", w.id);
    entry.set("name", w.name);
    set_or_erase(entry, "bridge_provider", "bridgeProvider", w.bridge_provider);
    set_or_erase(entry, "tunnel_id", "tunnelId", w.tunnel_id);
    set_or_erase(entry, "source_type", "sourceType", w.source_type);
    set_or_erase(entry, "source_id", "sourceId", w.source_id);
    out.push_back(std::move(entry));
  }
  content.set("workspaces", std::move(out));
  return content;
}

// Looser than same_bridge_workspace_identity: with equal ids, either the same provider or the same
// source type is enough. Absent and blank count as equal, so two entries without a provider match
// by id alone.
bool workspace_binding_matches(const RoomWorkspace& existing, const RoomWorkspace& requested) {
  if (base::text::trim(existing.id) != base::text::trim(requested.id)) return false;
  if (present(existing.bridge_provider) == present(requested.bridge_provider)) return true;
  return present(existing.source_type) == present(requested.source_type);
}

CoreResult<std::string> parse_user_id(std::string_view text) {
  auto trimmed = base::text::trim(text);
  if (trimmed.empty()) return std::unexpected(CoreError::invalid_argument("user id is required"));
  auto parsed = mxc::UserId::parse(trimmed);
  if (!parsed) {
    return std::unexpected(
        CoreError::invalid_argument(fmt::format("user id: {}", mxc::text(parsed.error()))));
  }
  return std::string(trimmed);
}

// Keeps the first of each id in the order given, compared after trimming, and skips blanks. One
// malformed id fails the whole list, so no partial list is returned.
CoreResult<std::vector<std::string>> normalize_invitees(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& text : texts) {
    std::string trimmed(base::text::trim(text));
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    auto id = parse_user_id(trimmed);
    if (!id) return std::unexpected(std::move(id.error()));
    out.push_back(std::move(*id));
  }
  return out;
}

// Takes the name with or without its '@': "alice" and "@alice" on example.org both give
// "@alice:example.org". A colon is refused, since "alice:other.org" would carry a second server
// name.
CoreResult<std::string> user_id_for_localpart(std::string_view localpart,
                                              std::string_view server_name) {
  auto trimmed = base::text::trim(localpart);
  if (trimmed.empty() || trimmed == "@") {
    return std::unexpected(CoreError::invalid_argument("user id localpart is required"));
  }
  if (trimmed.starts_with('@')) trimmed.remove_prefix(1);
  if (trimmed.find(':') != std::string_view::npos) {
    return std::unexpected(
        CoreError::invalid_argument("user id localpart must not include a server name"));
  }
  return parse_user_id(fmt::format("@{}:{}", trimmed, server_name));
}

// The room gets a new Megolm session after 604800000 ms, which is seven days, or after 100
// messages, whichever comes first. An unencrypted room gets no event at all.
std::vector<Value> encryption_initial_state(bool encrypted) {
  if (!encrypted) return {};
  auto content = Value::object({{"algorithm", "m.megolm.v1.aes-sha2"},
                                {"rotation_period_ms", std::uint64_t{604800000}},
                                {"rotation_period_msgs", std::uint64_t{100}}});
  return {Value::object(
      {{"type", "m.room.encryption"}, {"content", std::move(content)}, {"state_key", ""}})};
}

Value guests_forbidden_initial_state() {
  return Value::object({{"type", "m.room.guest_access"},
                        {"content", Value::object({{"guest_access", "forbidden"}})},
                        {"state_key", ""}});
}

std::optional<std::string> normalize_group_room_name(std::string_view name) {
  auto trimmed = base::text::trim(name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

CoreResult<Value> custom_initial_state_event(std::string_view type, std::string_view state_key,
                                             const Value& content) {
  // A value built here always serialises; the round trip checks what the request will carry.
  auto event = Value::object({{"type", type}, {"state_key", state_key}, {"content", content}});
  auto reparsed = base::json::parse(event.to_string());
  if (!reparsed) {
    return std::unexpected(
        CoreError::invalid_argument("initial state event: " + reparsed.error().message));
  }
  return std::move(*reparsed);
}

// The same provider, id and type always give the same alias, so changing the trimming, the
// separator or the digest length would give existing workspaces a different one. The workspace's
// name, tunnel id and source id play no part.
std::string workspace_group_alias_localpart(const RoomWorkspace& workspace) {
  std::string type(base::text::trim(workspace.source_type.value_or("")));
  std::ranges::transform(type, type.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  std::string prefix = type == "wexel" ? "wexel-ws-" : type == "tovra" ? "tovra-ws-" : "ws-";
  std::string material(trim_slashes(base::text::trim(workspace.bridge_provider.value_or(""))));
  // The newline keeps the two parts apart: without it, provider "ab" with id "c" and provider "a"
  // with id "bc" would hash alike.
  material.push_back('\n');
  material += base::text::trim(workspace.id);
  auto digest = base::crypto::sha256(material);
  std::string out = prefix;
  // Sixteen digest bytes make 32 hex digits, so with the prefix "ws-" the localpart is 35
  // characters long.
  for (std::size_t i = 0; i < 16; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

CoreResult<std::string> workspace_group_alias(const mxc::Client& client,
                                              const RoomWorkspace& workspace) {
  auto own = client.user_id();
  auto parsed = mxc::UserId::parse(own.value_or(""));
  if (!own || !parsed) {
    return std::unexpected(CoreError::matrix("create group room: no signed-in user"));
  }
  // The alias lives on the signed-in user's own server, so the same workspace has a different full
  // alias for users of different servers.
  auto alias =
      fmt::format("#{}:{}", workspace_group_alias_localpart(workspace), parsed->server_name());
  if (auto valid = mxc::RoomAliasId::parse(alias); !valid) {
    return std::unexpected(CoreError::invalid_argument(
        fmt::format("workspace room alias: {}", mxc::text(valid.error()))));
  }
  return alias;
}

RoomDissolveCandidate candidate_from_member(const mxc::Event& member,
                                            const mxc::PowerLevels& levels,
                                            const mxc::Event* profile) {
  RoomDissolveCandidate c;
  c.user_id = std::string(member.state_key().value_or(""));
  // A privileged creator has no number to compare, so the level stays empty here, and
  // dissolve_member turns that into the largest integer.
  if (!levels.is_privileged_creator(c.user_id)) c.power_level = levels.user_level(c.user_id);
  const auto* membership = text_of(member.content(), "membership");
  c.membership = membership ? *membership : "";
  // A given profile event replaces the member event as the source of the name: when it has no
  // displayname the candidate has none, even if the member event does.
  const auto* name = text_of((profile ? *profile : member).content(), "displayname");
  if (name) c.display_name = *name;
  return c;
}

RoomDissolveMember dissolve_member(const RoomDissolveCandidate& candidate) {
  return RoomDissolveMember{
      .user_id = candidate.user_id,
      .display_name = candidate.display_name,
      .membership = room_membership_from(candidate.membership),
      .power_level = candidate.power_level.value_or(std::numeric_limits<std::int64_t>::max())};
}

Value dissolve_member_json(const RoomDissolveMember& member) {
  return Value::object(
      {{"userId", member.user_id},
       {"displayName", member.display_name ? Value(*member.display_name) : Value(nullptr)},
       {"membership", std::string(*base::json::Codec<RoomMembership>::text_of(member.membership))},
       {"powerLevel", member.power_level}});
}

// The first list holds the members the own user can kick, the second those who block the dissolve.
// The own user and anyone neither invited nor joined are in neither, and both lists keep the order
// of the candidates.
std::pair<std::vector<RoomDissolveMember>, std::vector<RoomDissolveMember>>
partition_dissolve_candidates(std::string_view own_user_id, const mxc::PowerLevels& levels,
                              std::vector<RoomDissolveCandidate> candidates) {
  std::pair<std::vector<RoomDissolveMember>, std::vector<RoomDissolveMember>> out;
  for (const auto& c : candidates) {
    if (c.user_id == own_user_id || (c.membership != "invite" && c.membership != "join")) continue;
    auto& list = levels.can_kick(own_user_id, c.user_id) ? out.first : out.second;
    list.push_back(dissolve_member(c));
  }
  return out;
}

// Falls back to the user id for a missing or blank display name, as in "Ann, @bob:example.org".
// Callers pass at least one member, or the text ends after the colon.
std::string blocked_message(const std::vector<RoomDissolveMember>& blocking) {
  std::string names;
  for (const auto& m : blocking) {
    if (!names.empty()) names += ", ";
    bool named = m.display_name && !base::text::is_blank(*m.display_name);
    names += named ? *m.display_name : m.user_id;
  }
  return "other administrators must leave or be demoted first: " + names;
}

// Finds members who were not in the expected set. An expected user who is gone by now is not
// reported.
std::vector<RoomDissolveMember> unexpected_dissolve_members(
    const std::vector<RoomDissolveMember>& members, const std::set<std::string>& expected) {
  std::vector<RoomDissolveMember> out;
  for (const auto& m : members) {
    if (!expected.contains(m.user_id)) out.push_back(m);
  }
  return out;
}

// Looks only at the leading '!' and for a NUL character. Other faults are left to the full parse
// in joined_room.
CoreResult<void> check_room_id_form(std::string_view room_id) {
  if (room_id.empty() || room_id.front() != '!') {
    return std::unexpected(CoreError::invalid_argument(
        fmt::format("room id: {}", mxc::text(mxc::IdError::MissingSigil))));
  }
  if (room_id.find('\0') != std::string_view::npos) {
    return std::unexpected(CoreError::invalid_argument(
        fmt::format("room id: {}", mxc::text(mxc::IdError::InvalidCharacters))));
  }
  return {};
}

CoreResult<mxc::RoomInfo> joined_room(const mxc::Client& client, std::string_view room_id) {
  if (auto form = check_room_id_form(room_id); !form) return std::unexpected(form.error());
  auto parsed = mxc::RoomId::parse(room_id);
  // An id that passes the form check but does not parse is answered as an unknown room, not as a
  // bad argument. Rooms the user has left or is only invited to get the same answer.
  if (!parsed) return std::unexpected(CoreError::room_not_found(std::string(room_id)));
  auto room = client.room(*parsed);
  if (!room || room->state != mxc::RoomState::Joined) {
    return std::unexpected(CoreError::room_not_found(std::string(room_id)));
  }
  return std::move(*room);
}

// Returns the normalized type for the upload, not the text given: "IMAGE/PNG; q=1" becomes
// "image/png". The image check runs on that form, so letter case does not matter.
CoreResult<std::string> validate_avatar_upload(std::size_t size, std::string_view mime_type) {
  if (size == 0) return std::unexpected(CoreError::invalid_argument("avatar image is empty"));
  if (size > kMaxAvatarBytes) {
    return std::unexpected(CoreError::invalid_argument("avatar image must be 10 MiB or smaller"));
  }
  auto essence = parse_mime_essence(mime_type);
  if (!essence) {
    return std::unexpected(CoreError::invalid_argument("avatar mime type: " + essence.error()));
  }
  if (!essence->starts_with("image/")) {
    return std::unexpected(
        CoreError::invalid_argument(fmt::format("unsupported avatar mime type: {}", mime_type)));
  }
  return std::move(*essence);
}

// True only when the event itself is an edit of `event_id`. Missing or wrongly typed fields make
// it false, and other relations to the same event do not count.
bool is_direct_replacement_source(const Value& event, std::string_view event_id) {
  const Value* content = event.is_object() ? event.find("content") : nullptr;
  const Value* relates = content && content->is_object() ? content->find("m.relates_to") : nullptr;
  if (!relates || !relates->is_object()) return false;
  const auto* rel_type = text_of(*relates, "rel_type");
  const auto* target = text_of(*relates, "event_id");
  return rel_type && *rel_type == "m.replace" && target && *target == event_id;
}

}  // namespace matrix_core
