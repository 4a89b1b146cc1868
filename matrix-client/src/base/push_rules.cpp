#include "mxc/base/push_rules.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace mxc {
namespace {

using base::json::Value;
using push_limits::kMaxGlobLength;

constexpr std::array<std::string_view, 5> kKinds = {"override", "content", "room", "sender",
                                                    "underride"};
constexpr std::int64_t kDefaultNotificationLevel = 50;

std::string_view str_of(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  const auto* s = m != nullptr ? m->as_string() : nullptr;
  return s != nullptr ? std::string_view(*s) : std::string_view();
}

// The next code point of `s` from `i` (advanced past it), ASCII letters lowered; a byte that does
// not start a valid sequence stands alone.
char32_t next_folded(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
  }
  std::size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  bool valid = len != 0 && i + len <= s.size();
  for (std::size_t k = 1; valid && k < len; ++k) {
    valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  }
  if (!valid) {
    ++i;
    return b;
  }
  char32_t cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
  i += len;
  return cp;
}

// The code points of `s`, ASCII letters lowered, into `out`.
void fold_into(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_folded(s, i));
}

std::vector<char32_t> folded(std::string_view s) {
  std::vector<char32_t> out;
  fold_into(s, out);
  return out;
}

bool word_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A dot-separated property path split into its keys; `\.` and `\\` stand for themselves.
using Path = std::vector<std::string>;

Path split_path(std::string_view path) {
  Path parts;
  std::string part;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] == '\\' && i + 1 < path.size() &&
        (path[i + 1] == '.' || path[i + 1] == '\\')) {
      part.push_back(path[++i]);
    } else if (i == path.size() || path[i] == '.') {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(path[i]);
    }
  }
  return parts;
}

// The value at a property path.
const Value* property(const Value& event, const Path& path) {
  const Value* v = &event;
  for (const auto& part : path) {
    if (!v->is_object()) return nullptr;
    v = v->find(part);
    if (v == nullptr) return nullptr;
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

// A room_member_count bound ("2", "==2", "<10", ">=3"), read once.
struct MemberCountBound {
  bool valid = false;
  std::string_view op = "==";
  std::uint64_t n = 0;

  static MemberCountBound parse(std::string_view is) {
    MemberCountBound b;
    for (std::string_view candidate : {"==", "<=", ">=", "<", ">"}) {
      if (is.starts_with(candidate)) {
        b.op = candidate;
        is.remove_prefix(candidate.size());
        break;
      }
    }
    if (is.empty() || is.size() > 18) return b;
    for (char c : is) {
      if (c < '0' || c > '9') return b;
      b.n = b.n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    b.valid = true;
    return b;
  }

  bool holds(std::uint64_t count) const {
    if (!valid) return false;
    if (op == "==") return count == n;
    if (op == "<") return count < n;
    if (op == ">") return count > n;
    if (op == "<=") return count <= n;
    return count >= n;
  }
};

// What one evaluation reuses between conditions: the folded text of the string last folded
// (the body is asked for by several rules) and the automaton's state sets.
struct Scratch {
  const std::string* folded_of = nullptr;
  std::vector<char32_t> text;
  std::vector<std::uint64_t> cur, next;

  const std::vector<char32_t>& fold(const std::string& s) {
    if (folded_of != &s) {
      fold_into(s, text);
      folded_of = &s;
    }
    return text;
  }
};

// A pattern compiled once into a bit-parallel automaton: bit k of a state set says that the
// first k pattern items match the text read so far. Each text character costs a few word
// operations per 64 pattern items, so a match takes time linear in the text whatever the
// pattern; patterns are bounded, so that cost stays small. The common shapes skip the automaton:
// a pattern without * or ? that must match the whole text (event types, room ids) is compared as
// text, and a literal with at most a * at either end (a word or a name searched for in the body,
// "*foo*", "foo*") is a linear substring search whose ends are checked as the automaton would.
class Glob {
 public:
  Glob() = default;
  // `wildcards` false: * and ? are plain characters (a display name searched for as text).
  // `shortcuts` false: every match goes through the automaton.
  Glob(std::string_view pattern, bool words, bool wildcards = true, bool shortcuts = true)
      : words_(words) {
    std::vector<char32_t> folded_pattern = folded(pattern);
    if (folded_pattern.size() > kMaxGlobLength) {
      never_ = true;
      return;
    }
    for (char32_t c : folded_pattern) {
      bool star = wildcards && c == U'*';
      // Consecutive stars match what one does.
      if (star && !items_.empty() && items_.back().star) continue;
      items_.push_back({c, star, wildcards && c == U'?'});
    }
    literal_ =
        std::none_of(items_.begin(), items_.end(), [](const Item& i) { return i.star || i.any; });
    if (shortcuts) compile_search();
    words_per_set_ = (items_.size() + 1 + 63) / 64;
    star_.assign(words_per_set_, 0);
    std::vector<std::uint64_t> any(words_per_set_, 0);
    for (std::size_t k = 0; k < items_.size(); ++k) {
      if (items_[k].star) star_[k / 64] |= bit(k);
      if (items_[k].any) any[k / 64] |= bit(k);
    }
    // One set per distinct character: the items it matches, '?' included.
    std::vector<char32_t> chars;
    for (const Item& i : items_) {
      if (!i.star && !i.any) chars.push_back(i.c);
    }
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    chars_ = chars;
    masks_.assign((chars.size() + 1) * words_per_set_, 0);
    for (std::size_t j = 0; j <= chars.size(); ++j) {
      for (std::size_t w = 0; w < words_per_set_; ++w) masks_[j * words_per_set_ + w] = any[w];
    }
    for (std::size_t k = 0; k < items_.size(); ++k) {
      if (items_[k].star || items_[k].any) continue;
      std::size_t j = static_cast<std::size_t>(
          std::lower_bound(chars.begin(), chars.end(), items_[k].c) - chars.begin());
      masks_[j * words_per_set_ + k / 64] |= bit(k);
    }
  }

  bool match(const std::string& text, Scratch& scratch) const {
    if (never_) return false;
    if (search_ && ascii_needle_) return search(FoldedBytes{text});
    if (search_) return search(scratch.fold(text));
    if (literal_ && !words_) {
      // The whole text, compared as it is decoded: most texts differ in their first bytes.
      std::size_t i = 0;
      for (const Item& item : items_) {
        if (i >= text.size() || next_folded(text, i) != item.c) return false;
      }
      return i == text.size();
    }
    return run(scratch.fold(text), scratch.cur, scratch.next);
  }

 private:
  struct Item {
    char32_t c = 0;
    bool star = false;
    bool any = false;
  };

  static std::uint64_t bit(std::size_t k) { return std::uint64_t{1} << (k % 64); }

  // A text read byte by byte, ASCII letters lowered. For a non-empty literal of ASCII characters
  // it answers as the decoded text does: a byte of a multi-byte or invalid sequence is never one
  // of the literal's characters and, as the code point it belongs to, never a word character, so
  // that a match starts and ends where code points do, next to the same characters.
  struct FoldedBytes {
    std::string_view s;
    std::size_t size() const { return s.size(); }
    char32_t operator[](std::size_t i) const {
      auto b = static_cast<unsigned char>(s[i]);
      return b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
    }
  };

  // A literal between optional stars at its ends becomes a substring search (whole-text literals
  // without words keep their direct comparison): `needle_` is the literal, `border_` its
  // Knuth-Morris-Pratt table, so that the search reads each text character a bounded number of
  // times whatever the text.
  void compile_search() {
    std::size_t first = 0, last = items_.size();
    bool lead = first < last && items_[first].star;
    if (lead) ++first;
    bool trail = first < last && items_[last - 1].star;
    if (trail) --last;
    for (std::size_t k = first; k < last; ++k) {
      if (items_[k].star || items_[k].any) return;
    }
    if (!lead && !trail && !words_) return;
    search_ = true;
    lead_star_ = lead;
    trail_star_ = trail;
    for (std::size_t k = first; k < last; ++k) needle_.push_back(items_[k].c);
    // An empty literal would also find places inside a multi-byte sequence: it reads code points.
    ascii_needle_ = !needle_.empty() && std::all_of(needle_.begin(), needle_.end(),
                                                    [](char32_t c) { return c < 0x80; });
    border_.assign(needle_.size(), 0);
    for (std::size_t k = 1, b = 0; k < needle_.size(); ++k) {
      while (b > 0 && needle_[k] != needle_[b]) b = border_[b - 1];
      if (needle_[k] == needle_[b]) ++b;
      border_[k] = b;
    }
  }

  // Where the literal may start and end: anywhere next to a star; otherwise at the text's ends,
  // or, with `words`, at a word boundary (as the automaton starts and accepts). `Text` is the
  // decoded text (a vector of code points) or FoldedBytes.
  template <class Text>
  bool may_start(const Text& t, std::size_t at) const {
    return lead_star_ || at == 0 || (words_ && !word_char(t[at - 1]));
  }
  template <class Text>
  bool may_end(const Text& t, std::size_t at) const {
    return trail_star_ || at == t.size() || (words_ && !word_char(t[at]));
  }

  template <class Text>
  bool equal_at(const Text& t, std::size_t at) const {
    for (std::size_t k = 0; k < needle_.size(); ++k) {
      if (t[at + k] != needle_[k]) return false;
    }
    return true;
  }

  template <class Text>
  bool search(const Text& t) const {
    const std::size_t m = needle_.size();
    if (m == 0) {
      // "*" matches every text; "" (in words) an empty text or an empty word between boundaries.
      for (std::size_t at = 0; at <= t.size(); ++at) {
        if (may_start(t, at) && may_end(t, at)) return true;
      }
      return false;
    }
    if (!lead_star_ && !words_) {
      // Only at the start: a prefix (the trailing star takes the rest).
      return t.size() >= m && equal_at(t, 0);
    }
    if (!trail_star_ && !words_) {
      // Only at the end: a suffix.
      return t.size() >= m && equal_at(t, t.size() - m);
    }
    for (std::size_t i = 0, b = 0; i < t.size(); ++i) {
      const char32_t c = t[i];
      while (b > 0 && c != needle_[b]) b = border_[b - 1];
      if (c == needle_[b]) ++b;
      if (b == m) {
        if (may_start(t, i + 1 - m) && may_end(t, i + 1)) return true;
        b = border_[b - 1];
      }
    }
    return false;
  }

  // The items character `c` matches (the '?' items for a character the pattern lacks).
  const std::uint64_t* mask_of(char32_t c) const {
    auto it = std::lower_bound(chars_.begin(), chars_.end(), c);
    std::size_t j = it != chars_.end() && *it == c ? static_cast<std::size_t>(it - chars_.begin())
                                                   : chars_.size();
    return &masks_[j * words_per_set_];
  }

  // A star item reached is also passed: it may match nothing.
  void close(std::vector<std::uint64_t>& s) const {
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words_per_set_; ++w) {
      std::uint64_t stars = s[w] & star_[w];
      std::uint64_t shifted = (stars << 1) | carry;
      carry = stars >> 63;
      s[w] |= shifted;
    }
  }

  bool accepting(const std::vector<std::uint64_t>& s) const {
    std::size_t m = items_.size();
    return (s[m / 64] & bit(m)) != 0;
  }

  bool run(const std::vector<char32_t>& t, std::vector<std::uint64_t>& cur,
           std::vector<std::uint64_t>& next) const {
    const std::size_t n = t.size();
    cur.assign(words_per_set_, 0);
    next.assign(words_per_set_, 0);
    for (std::size_t i = 0;; ++i) {
      // With `words`, a match may start at every word boundary, otherwise only at the start.
      if (i == 0 || (words_ && !word_char(t[i - 1]))) {
        cur[0] |= 1;
        close(cur);
      }
      if (accepting(cur) && (i == n || (words_ && !word_char(t[i])))) return true;
      if (i == n) return false;
      const std::uint64_t* mask = mask_of(t[i]);
      std::uint64_t carry = 0;
      bool any = false;
      for (std::size_t w = 0; w < words_per_set_; ++w) {
        // A star item stays where it is; a matching item moves on by one.
        std::uint64_t stepped = cur[w] & mask[w];
        next[w] = (cur[w] & star_[w]) | (stepped << 1) | carry;
        carry = stepped >> 63;
        any = any || next[w] != 0;
      }
      close(next);
      cur.swap(next);
      if (!any && !words_) return false;
    }
  }

  std::vector<Item> items_;
  bool never_ = false;
  bool literal_ = false;
  bool words_ = false;
  bool search_ = false;
  // The literal is all ASCII: searched for in the text's bytes, without decoding it.
  bool ascii_needle_ = false;
  bool lead_star_ = false;
  bool trail_star_ = false;
  std::vector<char32_t> needle_;
  std::vector<std::size_t> border_;
  std::size_t words_per_set_ = 1;
  std::vector<std::uint64_t> star_;
  std::vector<char32_t> chars_;
  std::vector<std::uint64_t> masks_;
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
  Scratch scratch;
  return Glob(pattern_text, words).match(std::string(text_in), scratch);
}

bool push_glob_match_general(std::string_view pattern_text, std::string_view text_in, bool words) {
  Scratch scratch;
  return Glob(pattern_text, words, true, false).match(std::string(text_in), scratch);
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

// ---- the compiled form ----

namespace {

enum class ConditionKind {
  kEventMatch,
  kPropertyIs,
  kPropertyContains,
  kDisplayName,
  kMemberCount,
  kSenderPermission,
  // A condition this client does not know (or a malformed one) never holds, so the rule does
  // not apply.
  kNever,
};

// The property paths of a rule set, each kept once, so that an event looks each up once however
// many rules ask for it.
struct Paths {
  std::vector<Path> paths;

  std::size_t intern(Path path) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (paths[i] == path) return i;
    }
    paths.push_back(std::move(path));
    return paths.size() - 1;
  }
};

struct Condition {
  ConditionKind kind = ConditionKind::kNever;
  std::size_t path = 0;
  Glob glob;
  Value value;
  MemberCountBound bound;
  std::string key;
};

Condition compile_condition(const Value& c, Paths& paths) {
  Condition out;
  std::string_view kind = str_of(c, "kind");
  std::string_view key = str_of(c, "key");
  if (kind == "event_match") {
    const Value* pattern = c.find("pattern");
    if (pattern == nullptr || !pattern->is_string()) return out;
    out.kind = ConditionKind::kEventMatch;
    out.path = paths.intern(split_path(key));
    out.glob = Glob(*pattern->as_string(), key == "content.body");
  } else if (kind == "event_property_is" || kind == "event_property_contains") {
    const Value* want = c.find("value");
    if (want == nullptr) return out;
    out.kind =
        kind == "event_property_is" ? ConditionKind::kPropertyIs : ConditionKind::kPropertyContains;
    out.path = paths.intern(split_path(key));
    out.value = *want;
  } else if (kind == "contains_display_name") {
    out.kind = ConditionKind::kDisplayName;
  } else if (kind == "room_member_count") {
    out.kind = ConditionKind::kMemberCount;
    out.bound = MemberCountBound::parse(str_of(c, "is"));
  } else if (kind == "sender_notification_permission") {
    if (key.empty()) return out;
    out.kind = ConditionKind::kSenderPermission;
    out.key = std::string(key);
  }
  return out;
}

enum class RuleMatch { kConditions, kAlways, kNever, kContent, kRoom, kSender };

struct CompiledRule {
  RuleMatch match = RuleMatch::kNever;
  std::string rule_id;
  std::vector<Condition> conditions;
  Glob content;
  PushActions actions;
};

CompiledRule compile_rule(std::string_view kind, const Value& rule, Paths& paths) {
  CompiledRule out;
  out.rule_id = std::string(str_of(rule, "rule_id"));
  out.actions = actions_of(rule);
  if (kind == "content") {
    const Value* pattern = rule.find("pattern");
    if (pattern != nullptr && pattern->is_string()) {
      out.match = RuleMatch::kContent;
      out.content = Glob(*pattern->as_string(), true);
    }
  } else if (kind == "room") {
    out.match = RuleMatch::kRoom;
  } else if (kind == "sender") {
    out.match = RuleMatch::kSender;
  } else if (const Value* conditions = rule.find("conditions"); conditions == nullptr) {
    out.match = RuleMatch::kAlways;
  } else if (const auto* list = conditions->as_array()) {
    out.match = RuleMatch::kConditions;
    for (const Value& c : *list) out.conditions.push_back(compile_condition(c, paths));
  }
  return out;
}

}  // namespace

struct PushRuleSet::Compiled {
  bool valid = false;
  Paths paths;
  std::size_t body = paths.intern({"content", "body"});
  std::size_t sender = paths.intern({"sender"});
  std::size_t room_id = paths.intern({"room_id"});
  // The enabled .m.rule.master overrides, tried before every other rule.
  std::vector<CompiledRule> master;
  // Every enabled rule, in evaluation order.
  std::vector<CompiledRule> rules;
};

PushRuleSet::PushRuleSet(Value content) : content_(std::move(content)) {
  auto compiled = std::make_shared<Compiled>();
  const Value* global = content_.find("global");
  if (global != nullptr && global->is_object()) {
    compiled->valid = true;
    if (const Value* overrides = global->find("override"); overrides && overrides->is_array()) {
      for (const Value& r : *overrides->as_array()) {
        if (str_of(r, "rule_id") == ".m.rule.master" && enabled(r)) {
          compiled->master.push_back(compile_rule("override", r, compiled->paths));
        }
      }
    }
    for (std::string_view kind : kKinds) {
      const Value* rules = global->find(kind);
      if (rules == nullptr || !rules->is_array()) continue;
      for (const Value& r : *rules->as_array()) {
        if (r.is_object() && enabled(r)) {
          compiled->rules.push_back(compile_rule(kind, r, compiled->paths));
        }
      }
    }
  }
  compiled_ = std::move(compiled);
}

struct PushRuleSet::RoomEvaluator::State {
  const Compiled& rules;
  std::string_view room_id;
  const PushContext& ctx;
  // The own display name as text searched for in words; none when there is no name.
  std::optional<Glob> name;
  std::int64_t sender_level = 0;
  const Value* event = nullptr;
  // The event's value at each of the set's paths, looked up on first use.
  std::vector<const Value*> found;
  std::vector<char> looked;
  std::optional<Value> room_id_value;
  Scratch scratch;
  // The rules that may match in this room, in order: without the room rules of other rooms and
  // the rules whose conditions on the room (its member count, the own name, a condition this
  // client does not know) fail here. `own_room` also leaves out the rules whose room_id
  // pattern fails on this room, for the events that carry no room id of their own (as in a
  // sync response); an event with its own room id is held to the other list.
  std::vector<const CompiledRule*> in_room, own_room;

  // Whether `r` may match an event of this room; with `room_of_event`, also when the event's
  // room id is this room's.
  bool may_match(const CompiledRule& r, bool room_of_event) {
    if (r.match == RuleMatch::kNever) return false;
    if (r.match == RuleMatch::kRoom) return r.rule_id == room_id;
    for (const Condition& c : r.conditions) {
      switch (c.kind) {
        case ConditionKind::kMemberCount:
        case ConditionKind::kNever:
          if (!holds(c)) return false;
          break;
        case ConditionKind::kDisplayName:
          if (!name) return false;
          break;
        case ConditionKind::kEventMatch:
          if (room_of_event && c.path == rules.room_id) {
            if (!room_id_value) room_id_value.emplace(room_id);
            if (!c.glob.match(*room_id_value->as_string(), scratch)) return false;
          }
          break;
        default:
          break;
      }
    }
    return true;
  }

  void select_rules() {
    for (const CompiledRule& r : rules.rules) {
      if (may_match(r, false)) in_room.push_back(&r);
      if (may_match(r, true)) own_room.push_back(&r);
    }
    scratch.folded_of = nullptr;
  }

  void start(const Value& ev) {
    event = &ev;
    looked.assign(rules.paths.paths.size(), 0);
    found.resize(rules.paths.paths.size());
    scratch.folded_of = nullptr;
  }

  const Value* at(std::size_t path) {
    if (!looked[path]) {
      const Path& p = rules.paths.paths[path];
      found[path] = property(*event, p);
      // Events of a sync response carry no room id of their own, yet per-room rules (a muted
      // room is an override rule on "room_id") must still see the room they belong to.
      if (found[path] == nullptr && p.size() == 1 && p[0] == "room_id") {
        if (!room_id_value) room_id_value.emplace(room_id);
        found[path] = &*room_id_value;
      }
      looked[path] = 1;
    }
    return found[path];
  }

  const base::json::String* string_at(std::size_t path) {
    const Value* v = at(path);
    return v != nullptr ? v->as_string() : nullptr;
  }

  bool holds(const Condition& c) {
    switch (c.kind) {
      case ConditionKind::kEventMatch: {
        const auto* v = string_at(c.path);
        return v != nullptr && c.glob.match(*v, scratch);
      }
      case ConditionKind::kPropertyIs: {
        const Value* v = at(c.path);
        return v != nullptr && scalar_equal(*v, c.value);
      }
      case ConditionKind::kPropertyContains: {
        const Value* v = at(c.path);
        const auto* items = v != nullptr ? v->as_array() : nullptr;
        if (items == nullptr) return false;
        for (const Value& item : *items) {
          if (scalar_equal(item, c.value)) return true;
        }
        return false;
      }
      case ConditionKind::kDisplayName: {
        if (!name) return false;
        const auto* body = string_at(rules.body);
        return body != nullptr && name->match(*body, scratch);
      }
      case ConditionKind::kMemberCount:
        return c.bound.holds(ctx.member_count);
      case ConditionKind::kSenderPermission: {
        auto it = ctx.notification_levels.find(c.key);
        std::int64_t needed =
            it == ctx.notification_levels.end() ? kDefaultNotificationLevel : it->second;
        return sender_level >= needed;
      }
      case ConditionKind::kNever:
        return false;
    }
    return false;
  }

  bool matches(const CompiledRule& r) {
    switch (r.match) {
      case RuleMatch::kAlways:
        return true;
      case RuleMatch::kNever:
        return false;
      case RuleMatch::kContent: {
        const auto* body = string_at(rules.body);
        return body != nullptr && r.content.match(*body, scratch);
      }
      case RuleMatch::kRoom:
        return r.rule_id == room_id;
      case RuleMatch::kSender: {
        const auto* sender = string_at(rules.sender);
        return sender != nullptr && !sender->empty() && r.rule_id == *sender;
      }
      case RuleMatch::kConditions:
        for (const Condition& c : r.conditions) {
          if (!holds(c)) return false;
        }
        return true;
    }
    return false;
  }
};

PushRuleSet::RoomEvaluator::RoomEvaluator(const PushRuleSet& rules, std::string_view room_id,
                                          const PushContext& context)
    : state_(
          new State{*rules.compiled_, room_id, context, {}, 0, nullptr, {}, {}, {}, {}, {}, {}}) {
  // The name is text, not a pattern: its * and ? match only themselves.
  if (context.own_display_name && !context.own_display_name->empty()) {
    state_->name.emplace(*context.own_display_name, true, false);
  }
  state_->select_rules();
}

PushRuleSet::RoomEvaluator::~RoomEvaluator() = default;

const PushActions* PushRuleSet::RoomEvaluator::match(const Event& event,
                                                     std::int64_t sender_power_level) {
  State& s = *state_;
  if (!s.rules.valid) return nullptr;
  s.start(event.json());
  s.sender_level = sender_power_level;
  // The master rule comes before every other, user-defined overrides included.
  for (const CompiledRule& r : s.rules.master) {
    if (s.matches(r)) return &r.actions;
  }
  // An event of a sync response carries no room id: the room's own selection holds for it.
  const Value* own_room_id = s.event->find("room_id");
  const auto& candidates = own_room_id == nullptr ? s.own_room : s.in_room;
  for (const CompiledRule* r : candidates) {
    if (s.matches(*r)) return &r->actions;
  }
  return nullptr;
}

std::optional<PushActions> PushRuleSet::RoomEvaluator::evaluate(const Event& event,
                                                                std::int64_t sender_power_level) {
  const PushActions* actions = match(event, sender_power_level);
  if (actions == nullptr) return std::nullopt;
  return *actions;
}

std::optional<PushActions> PushRuleSet::evaluate(const Event& event, std::string_view room_id,
                                                 const PushContext& context) const {
  RoomEvaluator evaluator(*this, room_id, context);
  return evaluator.evaluate(event, context.sender_power_level);
}

}  // namespace mxc
