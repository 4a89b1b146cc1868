/*
 * Turns room members into contact candidates, merges candidates from several origins into one
 * sorted list, and decides which contacts and rooms still need an avatar. Candidates are meant to
 * be merged first, so that a user id occurs once, then filtered for avatar lookups, with the
 * answers written back into the same list. These rules work purely on their arguments; the
 * exception is the process-wide avatar cache at the end, which guards its entries with a mutex and
 * checks expiry whenever it is read.
 */
#include "matrix_core/client/contact_rules/contact_rules.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text/text.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core {
namespace {

// Gives null for a non-object, a missing key and a non-string value alike. The pointer refers into
// the object, so it must not outlive it.
const base::json::String* text_of(const base::json::Value& object, std::string_view key) {
  const auto* v = object.is_object() ? object.find(key) : nullptr;
  return v ? v->as_string() : nullptr;
}

bool is_service_account(std::string_view user_id) {
  auto parsed = mxc::UserId::parse(user_id);
  return parsed && parsed->localpart() == "_service_notification";
}

// Both conditions count: the id prefix, and a source that is either unset or one of the two
// assistant sources. A prefixed id with another source is treated like an ordinary contact.
bool is_platform_assistant(const ContactCandidate& c) {
  bool prefixed = c.user_id.starts_with("@_wexel_") || c.user_id.starts_with("@_tovra_");
  return prefixed && (!c.agent_source || *c.agent_source == "wexel_assistant" ||
                      *c.agent_source == "tovra_assistant");
}

std::string sort_key(const std::string& name) {
  auto lower = base::text::to_lower(name);
  return lower ? *lower : name;
}

}  // namespace

// Drops leading '@' signs and keeps the text before the first colon, so "@ann:host" gives "ann".
// Without a colon, find returns npos and the whole rest is kept.
std::string fallback_display_name(std::string_view user_id) {
  while (user_id.starts_with('@')) user_id.remove_prefix(1);
  return std::string(user_id.substr(0, user_id.find(':')));
}

std::string display_name_for(std::string_view user_id, const std::optional<std::string>& name) {
  if (name && !base::text::is_blank(*name)) return std::string(base::text::trim(*name));
  return fallback_display_name(user_id);
}

// When a profile event is given, its content replaces the member's entirely: a profile without a
// display name leads to the id-based fallback, even if the member event carries a name. A member
// without a state key yields a candidate with an empty user id.
ContactCandidate contact_candidate_from_sdk_member(const mxc::Event& member,
                                                   const mxc::Event* profile) {
  ContactCandidate c;
  c.user_id = std::string(member.state_key().value_or(""));
  std::optional<std::string> name;
  if (const auto* n = text_of((profile ? *profile : member).content(), "displayname")) name = *n;
  c.display_name = display_name_for(c.user_id, name);
  c.kind = ContactKind::Human;
  if (c.user_id.size() >= 8 && c.user_id.starts_with("@_wexel_")) {
    c.kind = ContactKind::Agent;
    c.agent_source = "wexel_assistant";
  } else if (c.user_id.size() >= 8 && c.user_id.starts_with("@_tovra_")) {
    c.kind = ContactKind::Agent;
    c.agent_source = "tovra_assistant";
  }
  return c;
}

// Takes the candidates by value because their contents are moved into the result. The order of the
// input matters: the first entry for a user id is the base, and later duplicates just fill its
// gaps.
std::vector<ContactCandidate> merge_contact_candidates(
    std::vector<ContactCandidate> candidates, const std::optional<std::string>& own_user_id) {
  std::vector<ContactCandidate> kept;
  std::map<std::string, std::size_t> index;
  for (auto& c : candidates) {
    if ((own_user_id && c.user_id == *own_user_id) || c.user_id.starts_with("@_dingtalk_") ||
        is_service_account(c.user_id) || (c.agent_source && *c.agent_source == "static")) {
      continue;
    }
    // The index stores the position the candidate is about to take, so kept.size() has to be read
    // before the push_back. Positions stay valid when the vector grows, whereas references would
    // not.
    auto [it, fresh] = index.try_emplace(c.user_id, kept.size());
    if (fresh) {
      kept.push_back(std::move(c));
      continue;
    }
    auto& k = kept[it->second];
    // A kept name equal to the id-based fallback counts as no name. For "@ann:host", a kept "ann"
    // gives way to a later "Ann Lee", but "Ann Lee" is not replaced by another real name.
    auto fallback = fallback_display_name(k.user_id);
    if (k.display_name == fallback && c.display_name != fallback) k.display_name = c.display_name;
    if (!k.avatar_url && c.avatar_url) k.avatar_url = c.avatar_url;
    // The kind changes in one direction: one agent entry turns the merged contact into an agent,
    // and a later human entry does not turn it back.
    if (c.kind == ContactKind::Agent) {
      k.kind = ContactKind::Agent;
      if (!k.agent_source) k.agent_source = c.agent_source;
      if (!k.assistant_scope) k.assistant_scope = c.assistant_scope;
    }
  }
  // Lower-cased keys are built once per contact instead of during each comparison. The user id
  // breaks ties between equal names, which makes the order independent of the input order.
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < kept.size(); ++i)
    keys.emplace_back(sort_key(kept[i].display_name), i);
  std::ranges::stable_sort(keys, [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return kept[a.second].user_id < kept[b.second].user_id;
  });
  std::vector<ContactCandidate> out;
  out.reserve(kept.size());
  // The comparison reads user ids from kept, so the contacts can be moved out only after sorting
  // has finished.
  for (const auto& [key, i] : keys) out.push_back(std::move(kept[i]));
  return out;
}

// Lists user ids without an avatar, once each and in input order. An absent restrict_to means no
// restriction, while an empty set excludes everyone.
std::vector<std::string> contact_avatar_enrichment_candidates(
    const std::vector<ContactCandidate>& candidates,
    const std::optional<std::set<std::string>>& restrict_to) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& c : candidates) {
    if (c.avatar_url || is_platform_assistant(c) || !mxc::UserId::parse(c.user_id)) continue;
    if (!seen.insert(c.user_id).second) continue;
    if (restrict_to && !restrict_to->contains(c.user_id)) continue;
    out.push_back(c.user_id);
  }
  return out;
}

// Returns true only if a candidate was changed. A missing avatar or an unlisted user leaves the
// waiting set as it was, so a later answer can still be applied.
bool apply_contact_avatar(std::vector<ContactCandidate>& candidates, std::set<std::string>& waiting,
                          const std::string& user_id, const std::optional<std::string>& avatar) {
  if (!avatar || !waiting.contains(user_id)) return false;
  auto it = std::ranges::find_if(candidates, [&](const auto& c) { return c.user_id == user_id; });
  if (it == candidates.end()) return false;
  it->avatar_url = avatar;
  waiting.erase(user_id);
  return true;
}

std::vector<std::string> intersect_shared_room_users(const std::vector<std::string>& users,
                                                     const std::set<std::string>& in_rooms) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& u : users) {
    if (in_rooms.contains(u) && seen.insert(u).second) out.push_back(u);
  }
  return out;
}

// A room qualifies if its summary has no avatar but one could be resolved: from the room itself,
// from a direct target with a valid user id, or because the summary marks it as direct.
bool room_missing_resolved_avatar(const RoomSummary& summary,
                                  const std::optional<mxc::RoomInfo>& room) {
  if (summary.avatar_url) return false;
  const auto& id = summary.room_id;
  if (id.empty() || !id.starts_with('!') || id.find('\0') != std::string::npos) return false;
  if (!room) return false;
  if (room->avatar_url) return true;
  bool has_target = std::ranges::any_of(
      room->direct_targets, [](const std::string& t) { return mxc::UserId::parse(t).has_value(); });
  return has_target || summary.is_direct;
}

ProfileAvatarCache& ProfileAvatarCache::instance() {
  static ProfileAvatarCache cache;
  return cache;
}

// An empty result means nothing usable is cached. An entry whose path is empty is a remembered
// absence of an avatar and is returned as a hit.
std::optional<CachedProfileAvatar> ProfileAvatarCache::get(const std::string& user_id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(user_id);
  if (it == entries_.end()) return std::nullopt;
  if (clock_->monotonic_now() >= it->second.expires_at) {
    entries_.erase(it);
    return std::nullopt;
  }
  // The file may have been deleted since it was remembered, so the entry is dropped if the file is
  // gone or its status can't be read.
  if (it->second.path) {
    std::error_code ec;
    auto status = std::filesystem::status(*it->second.path, ec);
    if (ec || !std::filesystem::exists(status)) {
      entries_.erase(it);
      return std::nullopt;
    }
  }
  return it->second;
}

void ProfileAvatarCache::remember(std::string user_id, std::optional<std::string> path) {
  std::lock_guard lock(mu_);
  auto now = clock_->monotonic_now();
  // Must be decided before path is moved into the entry below.
  auto lifetime = path ? kProfileAvatarLifetime : kMissingProfileAvatarLifetime;
  // At the limit, expired entries go first; if that frees nothing, the whole cache is emptied. The
  // map therefore stays bounded without tracking which entries were used last.
  if (entries_.size() >= kMaxCachedProfileAvatars) {
    std::erase_if(entries_, [&](const auto& e) { return now >= e.second.expires_at; });
    if (entries_.size() >= kMaxCachedProfileAvatars) entries_.clear();
  }
  entries_.insert_or_assign(std::move(user_id), CachedProfileAvatar{.path = std::move(path),
                                                                    .expires_at = now + lifetime});
}

std::size_t ProfileAvatarCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace matrix_core
