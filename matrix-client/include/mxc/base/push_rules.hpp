// The push rules of an account (the m.push_rules account data, or the server-default rules when
// the account has none yet) and their evaluation against one event: the first enabled rule that
// matches, in the order override (with .m.rule.master first), content, room, sender, underride,
// gives the actions. Pure computation: the caller supplies what the rules ask of the room. The
// rules are compiled once when the set is made (property paths split, patterns case-folded and
// sorted into literals and globs, actions read), so that an event costs no parsing of the rules.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "mxc/types/event.hpp"

namespace mxc {

struct PushActions {
  bool notify = false;
  bool highlight = false;
  std::optional<std::string> sound;
  // The matching rule's actions as given (unknown actions and tweaks included).
  base::json::Value raw = base::json::Value::array({});
  std::string rule_id;
  friend bool operator==(const PushActions&, const PushActions&) = default;
};

// What the conditions ask of the room the event is in.
struct PushContext {
  std::string own_user_id;
  // The own display name in this room (contains_display_name).
  std::optional<std::string> own_display_name;
  // Joined members (room_member_count).
  std::uint64_t member_count = 0;
  // The sender's power level and the levels of the room's `notifications` object
  // (sender_notification_permission); a key missing there needs 50.
  std::int64_t sender_power_level = 0;
  std::map<std::string, std::int64_t> notification_levels;
};

// A notification raised while processing a sync response.
struct Notification {
  std::string room_id;
  PushActions actions;
  Event event;
};

class PushRuleSet {
 public:
  // The server-default rules for this user.
  static PushRuleSet defaults(std::string_view own_user_id);
  // The rules of an m.push_rules content ({"global": {...}}); kinds it lacks have no rules.
  static PushRuleSet from_account_data(const base::json::Value& content);

  // The actions of the first enabled rule that matches; absent when none does.
  std::optional<PushActions> evaluate(const Event& event, std::string_view room_id,
                                      const PushContext& context) const;

  // Evaluates the events of one room against one context, with what the room and the context
  // give the rules (the own display name, case-folded; the rules that cannot match in this room,
  // by its id, member count or the name's absence, left out) prepared once. Keeps references to
  // the set and the context, which must outlive it and stay as they are.
  class RoomEvaluator {
   public:
    RoomEvaluator(const PushRuleSet& rules, std::string_view room_id, const PushContext& context);
    ~RoomEvaluator();
    RoomEvaluator(const RoomEvaluator&) = delete;
    RoomEvaluator& operator=(const RoomEvaluator&) = delete;

    // As PushRuleSet::evaluate, with the sender's power level given per event.
    std::optional<PushActions> evaluate(const Event& event, std::int64_t sender_power_level);
    // The same answer without a copy: the matching rule's actions, kept by the rule set (valid
    // as long as it lives); null when no rule matches.
    const PushActions* match(const Event& event, std::int64_t sender_power_level);

   private:
    struct State;
    std::unique_ptr<State> state_;
  };

  // The m.push_rules content form.
  const base::json::Value& content() const { return content_; }

 private:
  struct Compiled;
  explicit PushRuleSet(base::json::Value content);
  base::json::Value content_;
  std::shared_ptr<const Compiled> compiled_;
};

namespace push_limits {
// Patterns (and display names searched for) longer than this many code points match nothing.
inline constexpr std::size_t kMaxGlobLength = 512;
}  // namespace push_limits

// Glob matching with * and ?, case-insensitive for ASCII, over whole code points; with `words`,
// any substring of `text` that starts and ends at a word boundary may match. Takes time linear
// in the text; a pattern longer than push_limits::kMaxGlobLength matches nothing.
bool push_glob_match(std::string_view pattern, std::string_view text, bool words);
// The same answer through the general automaton alone, without the shortcuts for the common
// shapes (a literal, "*foo*", "foo*", "*foo"): what those shortcuts are checked against.
bool push_glob_match_general(std::string_view pattern, std::string_view text, bool words);

}  // namespace mxc
