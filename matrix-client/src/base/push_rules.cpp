#include "mxc/base/push_rules.hpp"

#include <array>
#include <vector>

namespace mxc {
namespace {

using base::json::Value;

constexpr std::array<std::string_view, 5> kKinds = {"override", "content", "room", "sender",
                                                    "underride"};
constexpr std::int64_t kDefaultNotificationLevel = 50;

std::string_view str_of(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  const std::string* s = m != nullptr ? m->as_string() : nullptr;
  return s != nullptr ? std::string_view(*s) : std::string_view();
}

// Code points, ASCII letters lowered; a byte that does not start a valid sequence stands alone.
std::vector<char32_t> folded(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80           ? 1
                      : (b >> 5) == 0x6  ? 2
                      : (b >> 4) == 0xE  ? 3
                      : (b >> 3) == 0x1E ? 4
                                         : 0;
    bool valid = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool word_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The value at a dot-separated property path; `\.` and `\\` stand for themselves.
const Value* property(const Value& event, std::string_view path) {
  const Value* v = &event;
  std::string part;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] == '\\' && i + 1 < path.size() &&
        (path[i + 1] == '.' || path[i + 1] == '\\')) {
      part.push_back(path[++i]);
    } else if (i == path.size() || path[i] == '.') {
      if (!v->is_object()) return nullptr;
      v = v->find(part);
      if (v == nullptr) return nullptr;
      part.clear();
    } else {
      part.push_back(path[i]);
    }
  }
  return v;
}

// Exact equality of the non-compound values the rules compare: strings, integers, booleans and
// null; numbers compare by value whatever their stored kind, without casts between types.
bool scalar_equal(const Value& a, const Value& b) {
  if (a.is_string() && b.is_string()) return *a.as_string() == *b.as_string();
  if (a.is_bool() && b.is_bool()) return *a.as_bool() == *b.as_bool();
  if (a.is_null() && b.is_null()) return true;
  if ((a.is_u64() || a.is_i64()) && (b.is_u64() || b.is_i64())) {
    auto x = a.as_i64();
    auto y = b.as_i64();
    return x && y && *x == *y;
  }
  return false;
}

bool member_count_is(std::string_view is, std::uint64_t count) {
  std::string_view op = "==";
  for (std::string_view candidate : {"==", "<=", ">=", "<", ">"}) {
    if (is.starts_with(candidate)) {
      op = candidate;
      is.remove_prefix(candidate.size());
      break;
    }
  }
  if (is.empty() || is.size() > 18) return false;
  std::uint64_t n = 0;
  for (char c : is) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (op == "==") return count == n;
  if (op == "<") return count < n;
  if (op == ">") return count > n;
  if (op == "<=") return count <= n;
  return count >= n;
}

struct Evaluation {
  const Value& event;
  std::string_view room_id;
  const PushContext& ctx;

  bool holds(const Value& c) const {
    std::string_view kind = str_of(c, "kind");
    std::string_view key = str_of(c, "key");
    if (kind == "event_match") {
      const Value* v = property(event, key);
      const Value* pattern = c.find("pattern");
      if (v == nullptr || !v->is_string() || pattern == nullptr || !pattern->is_string()) {
        return false;
      }
      return push_glob_match(*pattern->as_string(), *v->as_string(), key == "content.body");
    }
    if (kind == "event_property_is" || kind == "event_property_contains") {
      const Value* v = property(event, key);
      const Value* want = c.find("value");
      if (v == nullptr || want == nullptr) return false;
      if (kind == "event_property_is") return scalar_equal(*v, *want);
      const auto* items = v->as_array();
      if (items == nullptr) return false;
      for (const Value& item : *items) {
        if (scalar_equal(item, *want)) return true;
      }
      return false;
    }
    if (kind == "contains_display_name") {
      if (!ctx.own_display_name || ctx.own_display_name->empty()) return false;
      const Value* body = property(event, "content.body");
      if (body == nullptr || !body->is_string()) return false;
      // The name is text, not a pattern: its * and ? match only themselves.
      return contains_words(*ctx.own_display_name, *body->as_string());
    }
    if (kind == "room_member_count") return member_count_is(str_of(c, "is"), ctx.member_count);
    if (kind == "sender_notification_permission") {
      if (key.empty()) return false;
      auto it = ctx.notification_levels.find(std::string(key));
      std::int64_t needed =
          it == ctx.notification_levels.end() ? kDefaultNotificationLevel : it->second;
      return ctx.sender_power_level >= needed;
    }
    // A condition this client does not know never holds, so the rule does not apply.
    return false;
  }

  static bool contains_words(std::string_view needle, std::string_view text) {
    auto n = folded(needle);
    auto t = folded(text);
    if (n.empty() || n.size() > t.size()) return false;
    for (std::size_t i = 0; i + n.size() <= t.size(); ++i) {
      if (i > 0 && word_char(t[i - 1])) continue;
      std::size_t end = i + n.size();
      if (end < t.size() && word_char(t[end])) continue;
      if (std::equal(n.begin(), n.end(), t.begin() + static_cast<std::ptrdiff_t>(i))) return true;
    }
    return false;
  }

  bool matches(std::string_view kind, const Value& rule) const {
    if (kind == "content") {
      const Value* pattern = rule.find("pattern");
      const Value* body = property(event, "content.body");
      return pattern != nullptr && pattern->is_string() && body != nullptr && body->is_string() &&
             push_glob_match(*pattern->as_string(), *body->as_string(), true);
    }
    if (kind == "room") return str_of(rule, "rule_id") == room_id;
    if (kind == "sender") {
      return !str_of(event, "sender").empty() && str_of(rule, "rule_id") == str_of(event, "sender");
    }
    const Value* conditions = rule.find("conditions");
    if (conditions == nullptr) return true;
    const auto* list = conditions->as_array();
    if (list == nullptr) return false;
    for (const Value& c : *list) {
      if (!holds(c)) return false;
    }
    return true;
  }
};

PushActions actions_of(const Value& rule) {
  PushActions a;
  a.rule_id = std::string(str_of(rule, "rule_id"));
  const Value* actions = rule.find("actions");
  if (actions == nullptr || !actions->is_array()) return a;
  a.raw = *actions;
  for (const Value& act : *actions->as_array()) {
    if (act.is_string()) {
      // dont_notify and coalesce are obsolete and mean nothing.
      if (*act.as_string() == "notify") a.notify = true;
      continue;
    }
    std::string_view tweak = str_of(act, "set_tweak");
    const Value* value = act.find("value");
    if (tweak == "highlight") {
      a.highlight = value == nullptr || (value->is_bool() && *value->as_bool());
    } else if (tweak == "sound" && value != nullptr && value->is_string()) {
      a.sound = *value->as_string();
    }
  }
  return a;
}

bool enabled(const Value& rule) {
  const Value* e = rule.find("enabled");
  return e != nullptr && e->is_bool() && *e->as_bool();
}

Value match(std::string_view key, std::string_view pattern) {
  return Value::object({{"kind", "event_match"}, {"key", key}, {"pattern", pattern}});
}

Value rule(std::string_view id, std::initializer_list<Value> conditions, Value actions,
           bool on = true) {
  return Value::object({{"rule_id", id},
                        {"default", true},
                        {"enabled", on},
                        {"conditions", Value::array(conditions)},
                        {"actions", std::move(actions)}});
}

}  // namespace

bool push_glob_match(std::string_view pattern_text, std::string_view text_in, bool words) {
  auto p = folded(pattern_text);
  auto t = folded(text_in);
  const std::size_t m = p.size();
  const std::size_t n = t.size();
  // A set of pattern positions run over the text once; with `words` a match may start at every
  // word boundary, otherwise only at the start.
  std::vector<char> cur(m + 1, 0), next(m + 1, 0);
  auto close = [&](std::vector<char>& s) {
    for (std::size_t k = 0; k < m; ++k) {
      if (s[k] && p[k] == U'*') s[k + 1] = 1;
    }
  };
  for (std::size_t i = 0;; ++i) {
    if (i == 0 || (words && !word_char(t[i - 1]))) {
      cur[0] = 1;
      close(cur);
    }
    if (cur[m] && (i == n || (words && !word_char(t[i])))) return true;
    if (i == n) return false;
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t k = 0; k < m; ++k) {
      if (!cur[k]) continue;
      if (p[k] == U'*') {
        next[k] = 1;
        any = true;
      } else if (p[k] == U'?' || p[k] == t[i]) {
        next[k + 1] = 1;
        any = true;
      }
    }
    close(next);
    cur.swap(next);
    if (!any && !words) return false;
  }
}

PushRuleSet PushRuleSet::defaults(std::string_view own_user_id) {
  Value notify_sound =
      Value::array({"notify", Value::object({{"set_tweak", "sound"}, {"value", "default"}})});
  Value highlight = Value::object({{"set_tweak", "highlight"}});
  Value one_to_one = Value::object({{"kind", "room_member_count"}, {"is", "2"}});
  Value override_rules = Value::array({
      rule(".m.rule.master", {}, Value::array({}), false),
      rule(".m.rule.suppress_notices", {match("content.msgtype", "m.notice")}, Value::array({})),
      rule(".m.rule.invite_for_me",
           {match("type", "m.room.member"), match("content.membership", "invite"),
            match("state_key", own_user_id)},
           notify_sound),
      rule(".m.rule.member_event", {match("type", "m.room.member")}, Value::array({})),
      rule(".m.rule.is_user_mention",
           {Value::object({{"kind", "event_property_contains"},
                           {"key", "content.m\\.mentions.user_ids"},
                           {"value", own_user_id}})},
           Value::array({"notify", Value::object({{"set_tweak", "sound"}, {"value", "default"}}),
                         highlight})),
      rule(".m.rule.is_room_mention",
           {Value::object({{"kind", "event_property_is"},
                           {"key", "content.m\\.mentions.room"},
                           {"value", true}}),
            Value::object({{"kind", "sender_notification_permission"}, {"key", "room"}})},
           Value::array({"notify", highlight})),
      rule(".m.rule.tombstone", {match("type", "m.room.tombstone"), match("state_key", "")},
           Value::array({"notify", highlight})),
      rule(".m.rule.reaction", {match("type", "m.reaction")}, Value::array({})),
      rule(".m.rule.room.server_acl", {match("type", "m.room.server_acl"), match("state_key", "")},
           Value::array({})),
      rule(".m.rule.suppress_edits",
           {Value::object({{"kind", "event_property_is"},
                           {"key", "content.m\\.relates_to.rel_type"},
                           {"value", "m.replace"}})},
           Value::array({})),
  });
  Value underride = Value::array({
      rule(".m.rule.call", {match("type", "m.call.invite")},
           Value::array({"notify", Value::object({{"set_tweak", "sound"}, {"value", "ring"}})})),
      rule(".m.rule.encrypted_room_one_to_one", {one_to_one, match("type", "m.room.encrypted")},
           notify_sound),
      rule(".m.rule.room_one_to_one", {one_to_one, match("type", "m.room.message")}, notify_sound),
      rule(".m.rule.message", {match("type", "m.room.message")}, Value::array({"notify"})),
      rule(".m.rule.encrypted", {match("type", "m.room.encrypted")}, Value::array({"notify"})),
  });
  Value global = Value::object({{"override", std::move(override_rules)},
                                {"content", Value::array({})},
                                {"room", Value::array({})},
                                {"sender", Value::array({})},
                                {"underride", std::move(underride)}});
  return PushRuleSet(Value::object({{"global", std::move(global)}}));
}

PushRuleSet PushRuleSet::from_account_data(const Value& content) {
  return PushRuleSet(content);
}

std::optional<PushActions> PushRuleSet::evaluate(const Event& event, std::string_view room_id,
                                                 const PushContext& context) const {
  const Value* global = content_.find("global");
  if (global == nullptr || !global->is_object()) return std::nullopt;
  Evaluation eval{event.json(), room_id, context};
  // The master rule comes before every other, user-defined overrides included.
  if (const Value* overrides = global->find("override"); overrides && overrides->is_array()) {
    for (const Value& r : *overrides->as_array()) {
      if (str_of(r, "rule_id") == ".m.rule.master" && enabled(r) && eval.matches("override", r)) {
        return actions_of(r);
      }
    }
  }
  for (std::string_view kind : kKinds) {
    const Value* rules = global->find(kind);
    if (rules == nullptr || !rules->is_array()) continue;
    for (const Value& r : *rules->as_array()) {
      if (!r.is_object() || !enabled(r)) continue;
      if (eval.matches(kind, r)) return actions_of(r);
    }
  }
  return std::nullopt;
}

}  // namespace mxc
