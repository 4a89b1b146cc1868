// The default push rules and their evaluation, which the unread and highlight counts follow.

#include <algorithm>
#include <cctype>

#include "base/text/glob.hpp"
#include "core.hpp"

namespace testkit::hs {
namespace {

// Builds a user's push rules as a JSON value and decides from them whether one event notifies and
// highlights. push_rules_locked lays out the defaults, puts the user's own rules among them and
// applies the stored on and off switches. evaluate_push_locked then walks the kinds in a fixed
// order, and the first enabled rule that matches settles the outcome. The methods take no lock, so
// the caller must hold the one guarding the user and room passed in.
Value cond_match(std::string key, std::string pattern) {
  return Value::object({{"kind", "event_match"}, {"key", key}, {"pattern", pattern}});
}

// Makes a server default that starts enabled. Two callers adjust the result: the master rule is
// switched off, and the content rule trades its conditions for a pattern.
Value rule(std::string id, std::vector<Value> conditions, Value actions) {
  return Value::object({{"rule_id", id},
                        {"default", true},
                        {"enabled", true},
                        {"conditions", Value(base::json::Array(conditions))},
                        {"actions", actions}});
}

Value sound(std::string value) {
  return Value::object({{"set_tweak", "sound"}, {"value", value}});
}
Value highlight() {
  return Value::object({{"set_tweak", "highlight"}});
}

// Works byte by byte. Taking each byte as unsigned char keeps the bytes of UTF-8 text within the
// range std::tolower accepts.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether `pattern` matches a substring of `text` that starts and ends at word boundaries.
bool glob_words(std::string_view pattern, std::string_view text) {
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // A start is allowed at the beginning or after a non-word character, an end at the close or
    // before one. For "bob" in "hi bob!", i = 3 and j = 6 qualify and the pattern matches. In
    // "bobby" the end at 3 is refused because a word character follows.
    if (i > 0 && word_char(text[i - 1])) continue;
    for (std::size_t j = i; j <= text.size(); ++j) {
      if (j < text.size() && word_char(text[j])) continue;
      if (base::text::glob_match(pattern, text.substr(i, j - i), {.question_mark = true}))
        return true;
    }
  }
  return false;
}

// The value at a dot-separated property path ("content.m\.mentions.user_ids").
const Value* property(const Value& event, std::string_view path) {
  const Value* v = &event;
  std::string part;
  // Runs one step past the last character so that the final part is looked up as well. The path in
  // the example above gives three lookups: content, m.mentions and user_ids.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // A backslash makes the next character part of the name, so an escaped dot does not split. A
    // backslash at the very end has nothing to escape and is kept as it is.
    if (i < path.size() && path[i] == '\\' && i + 1 < path.size()) {
      part.push_back(path[++i]);
    } else if (i == path.size() || path[i] == '.') {
      v = v->find(part);
      if (v == nullptr) return nullptr;
      part.clear();
    } else {
      part.push_back(path[i]);
    }
  }
  return v;
}

// Splits a text such as ">=10" into its operator and number, then compares: a count of 12 gives
// true. A bare "2" means equality. A non-digit in the number or an unlisted operator such as "="
// gives false.
bool member_count_is(std::string_view is, std::size_t count) {
  std::string op;
  while (!is.empty() && (is.front() == '<' || is.front() == '>' || is.front() == '=')) {
    op.push_back(is.front());
    is.remove_prefix(1);
  }
  std::size_t n = 0;
  for (char c : is) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + std::size_t(c - '0');
  }
  if (op.empty() || op == "==") return count == n;
  if (op == "<") return count < n;
  if (op == ">") return count > n;
  if (op == "<=") return count <= n;
  if (op == ">=") return count >= n;
  return false;
}

}  // namespace

Value Core::push_rules_locked(const User& user) const {
  // For "@alice:example.org" the colon is at 6, so substr(1, 5) yields "alice". The id must start
  // with a one-character sigil.
  std::string localpart = user.id.substr(1, user.id.find(':') - 1);
  Value notify_sound = Value::array({"notify", sound("default")});
  std::vector<Value> override_rules = {
      rule(".m.rule.master", {}, Value::array({})),
      rule(".m.rule.suppress_notices", {cond_match("content.msgtype", "m.notice")},
           Value::array({})),
      rule(".m.rule.invite_for_me",
           {cond_match("type", "m.room.member"), cond_match("content.membership", "invite"),
            cond_match("state_key", user.id)},
           notify_sound),
      rule(".m.rule.member_event", {cond_match("type", "m.room.member")}, Value::array({})),
      rule(".m.rule.is_user_mention",
           {Value::object({{"kind", "event_property_contains"},
                           {"key", "content.m\\.mentions.user_ids"},
                           {"value", user.id}})},
           Value::array({"notify", sound("default"), highlight()})),
      rule(".m.rule.contains_display_name", {Value::object({{"kind", "contains_display_name"}})},
           Value::array({"notify", sound("default"), highlight()})),
      rule(".m.rule.is_room_mention",
           {Value::object({{"kind", "event_property_is"},
                           {"key", "content.m\\.mentions.room"},
                           {"value", true}}),
            Value::object({{"kind", "sender_notification_permission"}, {"key", "room"}})},
           Value::array({"notify", highlight()})),
      rule(".m.rule.tombstone",
           {cond_match("type", "m.room.tombstone"), cond_match("state_key", "")},
           Value::array({"notify", highlight()})),
      rule(".m.rule.reaction", {cond_match("type", "m.reaction")}, Value::array({})),
      rule(".m.rule.room.server_acl",
           {cond_match("type", "m.room.server_acl"), cond_match("state_key", "")},
           Value::array({})),
      rule(".m.rule.suppress_edits",
           {Value::object({{"kind", "event_property_is"},
                           {"key", "content.m\\.relates_to.rel_type"},
                           {"value", "m.replace"}})},
           Value::array({})),
  };
  // The master rule has no conditions, so once enabled it matches any event, and its empty action
  // list silences it. It must stay at index 0, both for this line and for the insertion point
  // below.
  override_rules[0].set("enabled", false);
  Value content_rule = rule(".m.rule.contains_user_name", {},
                            Value::array({"notify", sound("default"), highlight()}));
  // Content rules are judged by their pattern against the body, not by conditions.
  content_rule.erase("conditions");
  content_rule.set("pattern", localpart);
  Value one_to_one = Value::object({{"kind", "room_member_count"}, {"is", "2"}});
  std::vector<Value> underride = {
      rule(".m.rule.call", {cond_match("type", "m.call.invite")},
           Value::array({"notify", sound("ring")})),
      rule(".m.rule.encrypted_room_one_to_one",
           {one_to_one, cond_match("type", "m.room.encrypted")}, notify_sound),
      rule(".m.rule.room_one_to_one", {one_to_one, cond_match("type", "m.room.message")},
           notify_sound),
      rule(".m.rule.message", {cond_match("type", "m.room.message")}, Value::array({"notify"})),
      rule(".m.rule.encrypted", {cond_match("type", "m.room.encrypted")}, Value::array({"notify"})),
  };
  Value global = Value::object({{"override", Value(base::json::Array(override_rules))},
                                {"content", Value::array({content_rule})},
                                {"room", Value::array({})},
                                {"sender", Value::array({})},
                                {"underride", Value(base::json::Array(underride))}});
  for (const char* kind : {"override", "content", "room", "sender", "underride"}) {
    base::json::Array rules = *global.find(kind)->as_array();
    // The user's rules come before the server's defaults of their kind, except the master rule.
    if (auto it = user.user_push_rules.find(kind); it != user.user_push_rules.end()) {
      // Index 1 in the override kind leaves the master rule in front, so switching it on also
      // silences the user's own rules.
      auto at = rules.begin() + (std::string_view(kind) == "override" ? 1 : 0);
      rules.insert(at, it->second.begin(), it->second.end());
    }
    for (Value& r : rules) {
      // Switches are keyed by kind and rule id, such as "override/.m.rule.master". They cover the
      // user's rules as well as the defaults, and win over the enabled value inside the rule.
      auto it = user.push_rule_enabled.find(std::string(kind) + "/" + str_of(r, "rule_id"));
      if (it != user.push_rule_enabled.end()) r.set("enabled", it->second);
    }
    global.set(kind, Value(std::move(rules)));
  }
  return Value::object({{"global", global}});
}

// Builds the rules for a single event. The sender test comes first to spare that work; for many
// events, build the rules once and call the other overload.
Core::Actions Core::evaluate_push_locked(const User& user, const Room& room, const Event& e) const {
  if (e.sender() == user.id) return {};
  return evaluate_push_locked(user, push_rules_locked(user), room, e);
}

Core::Actions Core::evaluate_push_locked(const User& user, const Value& rules, const Room& room,
                                         const Event& e) const {
  if (e.sender() == user.id) return {};
  // The members are dereferenced without tests, so rules must have the shape push_rules_locked
  // returns: global, with an array for each of the five kinds.
  const Value& global = *rules.find("global");
  const Value& ev = e.json;
  // Events that say whom they mention are left to the mention rules.
  bool has_mentions = e.content().find("m.mentions") != nullptr;
  std::string body = lower(str_of(e.content(), "body"));
  std::size_t joined = room.members_with("join").size();

  auto holds = [&](const Value& c) {
    std::string kind = str_of(c, "kind");
    if (kind == "event_match") {
      const Value* v = property(ev, str_of(c, "key"));
      if (v == nullptr || !v->is_string()) return false;
      std::string pattern = lower(str_of(c, "pattern"));
      // The message body is searched word by word, while other properties must match the pattern
      // in full: "invite" does not match "invited". Both sides are lowered first.
      if (str_of(c, "key") == "content.body") return glob_words(pattern, lower(*v->as_string()));
      return base::text::glob_match(pattern, lower(*v->as_string()), {.question_mark = true});
    }
    if (kind == "event_property_is" || kind == "event_property_contains") {
      const Value* v = property(ev, str_of(c, "key"));
      const Value* want = c.find("value");
      if (v == nullptr || want == nullptr) return false;
      // These two kinds compare JSON values as they stand, so letter case counts and true differs
      // from the text "true".
      if (kind == "event_property_is") return *v == *want;
      if (!v->is_array()) return false;
      const auto& items = *v->as_array();
      return std::find(items.begin(), items.end(), *want) != items.end();
    }
    if (kind == "contains_display_name") {
      if (has_mentions || !user.displayname || user.displayname->empty()) return false;
      std::string name = lower(*user.displayname);
      // The name is literal text, not a pattern.
      std::erase_if(name, [](char ch) { return ch == '*' || ch == '?'; });
      return !name.empty() && glob_words(name, body);
    }
    if (kind == "room_member_count") return member_count_is(str_of(c, "is"), joined);
    if (kind == "sender_notification_permission") {
      // 50 applies when the room has no power levels event, no notifications entry for the key, or
      // a level that is not a number. The sender passes with a level equal to it.
      std::int64_t needed = 50;
      if (const Event* pl = room.state_event("m.room.power_levels", "")) {
        if (const Value* n = pl->content().find("notifications")) {
          if (const Value* level = n->find(str_of(c, "key"))) needed = level->as_i64().value_or(50);
        }
      }
      return power_level_locked(room, e.sender()) >= needed;
    }
    // A condition of an unknown kind does not hold, so a rule that carries one cannot match.
    return false;
  };

  // The order decides: an m.notice message stops at suppress_notices in override and does not
  // reach .m.rule.message in underride. A match with no actions still ends the search.
  for (const char* kind : {"override", "content", "room", "sender", "underride"}) {
    for (const Value& r : *global.find(kind)->as_array()) {
      const Value* enabled = r.find("enabled");
      if (enabled == nullptr || !*enabled->as_bool()) continue;
      std::string id = str_of(r, "rule_id");
      bool matches = true;
      if (std::string(kind) == "content") {
        matches = !has_mentions && glob_words(lower(str_of(r, "pattern")), body);
      } else if (std::string(kind) == "room") {
        // For room and sender rules the rule id itself is the room or user they apply to.
        matches = id == room.id;
      } else if (std::string(kind) == "sender") {
        matches = id == e.sender();
      } else if (const Value* conds = r.find("conditions")) {
        // The conditions must hold together. An empty list leaves matches true, which is how the
        // master rule takes effect.
        for (const Value& c : *conds->as_array()) {
          if (!holds(c)) {
            matches = false;
            break;
          }
        }
      }
      if (!matches) continue;
      Actions a;
      for (const Value& act : *r.find("actions")->as_array()) {
        if (act.is_string() && *act.as_string() == "notify") a.notify = true;
        if (str_of(act, "set_tweak") == "highlight") {
          const Value* v = act.find("value");
          // A highlight tweak without a value counts as on; a value of false turns it off.
          a.highlight = v == nullptr || (v->as_bool() != nullptr && *v->as_bool());
        }
      }
      // An event that does not notify is not highlighted either, whatever the tweaks say.
      a.highlight = a.highlight && a.notify;
      return a;
    }
  }
  // No rule matched, as for an m.room.topic event under the defaults: neither notify nor
  // highlight.
  return {};
}

}  // namespace testkit::hs
