/*
 * Checks the glob matcher behind push rules, then the rule sets built on it. The glob tests
 * compare push_glob_match with fixed answers, with a plain table-based definition and with
 * push_glob_match_general, and feed it long inputs that a slow algorithm would choke on. The rule
 * tests build a PushRuleSet from the defaults or from account data and evaluate events in a given
 * room and PushContext, either directly or through a RoomEvaluator that is reused over several
 * events. The helpers event() and context() supply the inputs, and the generated cases use fixed
 * seeds, so a failure comes back on the next run.
 */
#include "mxc/base/push_rules.hpp"

#include <gtest/gtest.h>

namespace mxc {
namespace {

using base::json::Value;

// A parse error is recorded with the offending text but does not stop the test: an Event over an
// empty Value is returned, so the cases that follow still run.
Event event(std::string_view json) {
  auto v = base::json::parse(json);
  EXPECT_TRUE(v) << json;
  return Event(v ? std::move(*v) : Value());
}

// The defaults describe a group of five whose sender has level 0, so rules for one-to-one rooms or
// for privileged senders come into play only when a test asks for them.
PushContext context(std::uint64_t members = 5, std::int64_t sender_level = 0) {
  PushContext c;
  c.own_user_id = "@me:x";
  c.own_display_name = "Me Myself";
  c.member_count = members;
  c.sender_power_level = sender_level;
  return c;
}

// Without words the pattern has to cover the whole text; with words it is enough that it covers a
// stretch that starts and ends at word boundaries.
TEST(PushGlob, MatchesWholeValuesOrWordsCaseInsensitively) {
  struct Case {
    std::string_view pattern, text;
    bool words, expected;
  };
  // "lunc?*" needs at least one character after "lunc", so "lunc" itself fails, and the leading
  // space makes " lunch" fail. In word mode a star may run across spaces: "ex*ple" covers
  // "exciting triple" and ends at the hyphen, whereas in "examples" the s that follows is part of
  // the same word.
  const Case cases[] = {
      {"lunc?*", "Lunch plans", false, true},
      {"lunc?*", "LUNCH", false, true},
      {"lunc?*", " lunch", false, false},
      {"lunc?*", "lunc", false, false},
      {"m.notice", "m.notice", false, true},
      {"m.notice", "m.noticed", false, false},
      {"*", "", false, true},
      {"ex*ple", "An example event.", true, true},
      {"ex*ple", "exple", true, true},
      {"ex*ple", "An exciting triple-whammy", true, true},
      {"ex*ple", "examples", true, false},
      {"tea", "steam", true, false},
      {"tea", "time for tea!", true, true},
      {"caf?", "un café noir", true, true},  // ? is one code point, not one byte
      {"ü*", "Über", false, false},          // only ASCII letters fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(push_glob_match(c.pattern, c.text, c.words), c.expected)
        << c.pattern << " / " << c.text << " words=" << c.words;
  }
}

// The plain definition of the glob, for comparison: whole text, ASCII only, no word mode.
bool reference_glob(std::string_view p, std::string_view t) {
  // m[i][j] is 1 when the first i pattern characters match exactly the first j text characters.
  // The extra row and column stand for the empty prefixes, and the only match known at the start
  // is empty against empty.
  std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(t.size() + 1, 0));
  m[0][0] = 1;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    // j starts at 0 because a pattern made of stars matches the empty text.
    for (std::size_t j = 0; j <= t.size(); ++j) {
      if (p[i - 1] == '*') {
        // A star either takes nothing, which leaves the answer of the shorter pattern, or takes
        // one more character after a match that already ended in it. For "a*" and "ab", m[2][1]
        // comes from m[1][1], and m[2][2] from m[2][1].
        m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
      } else {
        // Any other item uses up exactly one character, so it cannot match an empty prefix;
        // testing j > 0 first also keeps j - 1 from wrapping around.
        m[i][j] = j > 0 && m[i - 1][j - 1] && (p[i - 1] == '?' || p[i - 1] == t[j - 1]);
      }
    }
  }
  return m[p.size()][t.size()];
}

// Compares the matcher with reference_glob on 400 generated pairs, with patterns of 1 to 150
// characters and, in odd rounds, texts of 0 to 199.
TEST(PushGlob, AgreesWithTheDefinitionAcrossLongPatterns) {
  // Patterns past 64 items run over several machine words of state.
  std::uint32_t seed = 12345;
  // The unsigned arithmetic wraps by definition, which makes this a generator modulo 2^32. The
  // lowest bits of such a generator repeat after a few steps, so the letters below are picked from
  // bits 8 and up.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const char alphabet[] = {'a', 'b', '*', '?'};
  for (int round = 0; round < 400; ++round) {
    std::string p, t;
    std::size_t plen = 1 + next() % 150, tlen = next() % 200;
    for (std::size_t i = 0; i < plen; ++i) p.push_back(alphabet[(next() >> 8) % 4]);
    for (std::size_t i = 0; i < tlen; ++i) t.push_back("ab"[(next() >> 8) % 2]);
    // Texts made from the pattern, so that many of them match.
    if (round % 2 == 0) {
      // The random text is replaced by one that fits the pattern piece by piece: a letter stays, ?
      // becomes b and a star becomes zero to three letters. "a*?" can give "ab" or "abab", for
      // example. The odd rounds keep their unrelated text, which covers mismatches too.
      t.clear();
      for (char c : p) {
        if (c == '*') {
          for (std::uint32_t k = next() % 4; k > 0; --k) t.push_back("ab"[(next() >> 8) % 2]);
        } else {
          t.push_back(c == '?' ? 'b' : c);
        }
      }
    }
    // ASSERT ends the test at the first difference, and the message holds the pattern and the text
    // needed to repeat it.
    ASSERT_EQ(push_glob_match(p, t, false), reference_glob(p, t)) << p << " / " << t;
  }
}

TEST(PushGlob, HostilePatternsAreBoundedAndTakeLinearTime) {
  using push_limits::kMaxGlobLength;
  // One character longer than the limit. Without its first character it has exactly one character
  // for each ? of the longest accepted pattern. The next check uses the whole text with equally
  // many ?, which would match by the plain definition, so a false answer can only come from the
  // length limit.
  const std::string text(kMaxGlobLength + 1, 'x');
  EXPECT_TRUE(push_glob_match(std::string(kMaxGlobLength, '?'), text.substr(1), false));
  EXPECT_FALSE(push_glob_match(std::string(kMaxGlobLength + 1, '?'), text, false))
      << "a longer pattern matches nothing";

  // The worst case of a backtracking matcher: many stars, a body of many words that almost
  // match. Linear time makes this a moment's work.
  std::string pattern;
  while (pattern.size() + 2 <= kMaxGlobLength) pattern += "*a";
  std::string body;
  while (body.size() < 200'000) body += "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa ";
  // The stars may run over the spaces, so one match can begin in the first word and end in a much
  // later one.
  EXPECT_TRUE(push_glob_match(pattern, body, true));
  EXPECT_FALSE(push_glob_match(pattern + "b", body, true));
  EXPECT_FALSE(push_glob_match(pattern + "b", body, false));

  // The same through a content rule: the pattern of 2001 items is refused, the body not read.
  Value long_rule = Value::object({{"rule_id", "long"},
                                   {"default", false},
                                   {"enabled", true},
                                   {"pattern", std::string(2001, '*') + "a"},
                                   {"actions", Value::array({"notify"})}});
  Value global = Value::object({{"content", Value::array({long_rule})}});
  // The rule goes in the way account data delivers it, under "global" and its kind, so the pattern
  // takes the same path as one set by a user.
  auto rules = PushRuleSet::from_account_data(Value::object({{"global", global}}));
  PushContext ctx = context();
  PushRuleSet::RoomEvaluator evaluator(rules, "!r:x", ctx);
  Value ev = Value::object({{"type", "m.room.message"},
                            {"sender", "@b:x"},
                            {"content", Value::object({{"body", body}})}});
  auto actions = evaluator.evaluate(Event(ev), 0);
  // Both no answer and the answer of another rule are accepted; what counts is that the overlong
  // rule did not decide.
  EXPECT_FALSE(actions && actions->rule_id == "long");
}

// The shortcuts for literals with at most a star at either end give the automaton's answer:
// word boundaries, case, code points, overlapping occurrences, empty patterns and texts, and
// ASCII literals (searched for in the bytes) next to multi-byte and broken sequences.
TEST(PushGlob, LiteralShortcutsGiveTheGeneralAnswer) {
  // Literals with no star, a star at one end or a star at both ends, plus patterns that are empty
  // or only stars. "aa", "aab" and "abab" can overlap themselves, so a search that skips too far
  // after a partial match would miss an occurrence.
  const std::string_view patterns[] = {
      "alex",        "*alex*", "alex*", "*alex", "",         "*",         "**",    "***alex**",
      "a",           "aa",     "aab",   "*aab*", "abab",     "*abab",     "abab*", "Me Myself",
      "*me myself*", "café",   "*é*",   "caf",   "m.room.*", "*.message", "@me:x", "研发",
      "*研发*",      "x y",    "_a",    "a_",    "\xff"};
  // Near misses for the patterns above: the literal inside a longer word, beside an underscore,
  // beside punctuation or next to incomplete UTF-8. When adding a text, note that a hex escape
  // swallows every hex digit after it: "\x80LEX" ends at the L, but an a in that place would
  // become part of the escape.
  const std::string_view texts[] = {"",
                                    "alex",
                                    "ALEX",
                                    "Alex!",
                                    "alexander",
                                    "hi alex",
                                    "hi alex.",
                                    "xalex",
                                    "alex_",
                                    "_alex",
                                    "alex alex",
                                    "aaab",
                                    "aaaab aab",
                                    "ab abab",
                                    "ababab",
                                    "abababab x",
                                    "hey Me Myself!",
                                    "me myselfish",
                                    "un café noir",
                                    "cafés",
                                    "caf",
                                    "m.room.message",
                                    "m.room.",
                                    "m.room",
                                    "org.x.message",
                                    "@me:x",
                                    "@me:xy",
                                    "研发进度",
                                    "进度 研发",
                                    "x y",
                                    "xx y",
                                    "x yy",
                                    "_a_",
                                    "a",
                                    "aa",
                                    "a a",
                                    "\xc3 alex",
                                    "alex\xc3",
                                    "\xff",
                                    "caf\xc3",
                                    "caf\xc3\xa9",
                                    "\u00e9alex",
                                    "alex\xc3\xa9",
                                    "\xc3\x80LEX alex\xe2\x80\x8b",
                                    "\xe2\x80\x41lex\xa9",
                                    "x\xc3\xa9 \xc3\xa9y"};
  for (std::string_view p : patterns) {
    for (std::string_view t : texts) {
      for (bool words : {false, true}) {
        // No expected value is listed, since the general matcher supplies it. EXPECT lets the
        // loops go on, so one run shows every pair that differs.
        EXPECT_EQ(push_glob_match(p, t, words), push_glob_match_general(p, t, words))
            << "\"" << p << "\" / \"" << t << "\" words=" << words;
      }
    }
  }
}

TEST(PushGlob, LiteralShortcutsAgreeWithTheAutomatonOnGeneratedTexts) {
  // A small alphabet with a word break, a capital and the bytes of "é" (whole, halved or
  // reversed), so that occurrences overlap and sit next to boundaries of every kind.
  std::uint32_t seed = 777;
  // The shift is inside the generator here, so lengths, letters and positions are all drawn from
  // the better mixed upper bits.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  const char alphabet[] = {'a', 'b', 'A', ' ', '.', '_', '\xc3', '\xa9'};
  for (int round = 0; round < 3000; ++round) {
    std::string literal, t;
    // Zero to five characters from the first three entries of the alphabet, so the literal holds
    // only a, b and A, while the text below draws from all eight.
    for (std::size_t i = next() % 6; i > 0; --i) literal.push_back(alphabet[next() % 3]);
    for (std::size_t i = next() % 24; i > 0; --i) t.push_back(alphabet[next() % 8]);
    // A random text seldom contains a literal of several letters, so every third round plants one.
    // The modulus is size + 1 because inserting at the very end is allowed, and it also keeps the
    // modulus above zero for an empty text.
    if (round % 3 == 0 && !literal.empty()) t.insert(next() % (t.size() + 1), literal);
    // A star or nothing at each end gives the four shapes "ab", "*ab", "ab*" and "*ab*"; an empty
    // literal leaves "", "*" or "**".
    std::string p = std::string(next() % 2, '*') + literal + std::string(next() % 2, '*');
    for (bool words : {false, true}) {
      ASSERT_EQ(push_glob_match(p, t, words), push_glob_match_general(p, t, words))
          << "\"" << p << "\" / \"" << t << "\" words=" << words;
    }
  }
}

TEST(PushGlob, LiteralSearchStaysLinearOnRepetitiveText) {
  // A word of a's ending in b against a body of a's: a naive search would compare the whole
  // pattern at every place.
  std::string word(push_limits::kMaxGlobLength - 3, 'a');
  word += 'b';
  std::string body(300'000, 'a');
  EXPECT_FALSE(push_glob_match(word, body, true));
  EXPECT_FALSE(push_glob_match("*" + word + "*", body, false));
  // Now the word occurs once, at the very end, with another a right before it. Word mode rejects
  // that, whereas a leading star simply takes the a's in front.
  body += "b";
  EXPECT_FALSE(push_glob_match(word, body, true)) << "the match must start at a boundary";
  EXPECT_TRUE(push_glob_match("*" + word, body, false));
  // Puts a space over the character just before the occurrence, which makes it a word of its own.
  // With the word "aab" and the body "aaaab" the index is 5 - 3 - 1 = 1, and the body becomes "a
  // aab".
  body.replace(body.size() - word.size() - 1, 1, " ");
  EXPECT_TRUE(push_glob_match(word, body, true));
}

TEST(PushRules, DefaultRulesGiveTheActionsOfTheFirstMatchingRule) {
  // A rule that matches but has no actions is still an answer and has to be named in its row;
  // leaving rule out means that evaluate() returns nothing.
  struct Case {
    std::string_view name, json;
    std::uint64_t members;
    std::int64_t sender_level;
    std::optional<std::string_view> rule;  // absent: no rule matches or no notification
    bool highlight = false;
    std::optional<std::string_view> sound = std::nullopt;
  };
  // Several rows differ in one input only. The same message gives .m.rule.message with 5 members
  // and .m.rule.room_one_to_one with 2; the same room mention counts at sender level 50 but not at
  // 0. The string "true" is no mention even at level 100, and the edit shows that suppression
  // comes before the one-to-one rule.
  const Case cases[] = {
      {"message in a group", R"({"type":"m.room.message","sender":"@b:x","content":{"body":"hi"}})",
       5, 0, ".m.rule.message"},
      {"message one to one", R"({"type":"m.room.message","sender":"@b:x","content":{"body":"hi"}})",
       2, 0, ".m.rule.room_one_to_one", false, "default"},
      {"encrypted one to one", R"({"type":"m.room.encrypted","sender":"@b:x","content":{}})", 2, 0,
       ".m.rule.encrypted_room_one_to_one", false, "default"},
      {"notice", R"({"type":"m.room.message","sender":"@b:x","content":{"msgtype":"m.notice"}})", 2,
       0, ".m.rule.suppress_notices"},
      {"user mention",
       R"({"type":"m.room.message","sender":"@b:x",
           "content":{"body":"x","m.mentions":{"user_ids":["@me:x"]}}})",
       5, 0, ".m.rule.is_user_mention", true, "default"},
      {"room mention without the level",
       R"({"type":"m.room.message","sender":"@b:x","content":{"body":"x","m.mentions":{"room":true}}})",
       5, 0, ".m.rule.message"},
      {"room mention with the level",
       R"({"type":"m.room.message","sender":"@b:x","content":{"body":"x","m.mentions":{"room":true}}})",
       5, 50, ".m.rule.is_room_mention", true},
      {"room mention as a string is no mention",
       R"({"type":"m.room.message","sender":"@b:x","content":{"body":"x","m.mentions":{"room":"true"}}})",
       5, 100, ".m.rule.message"},
      {"edit",
       R"({"type":"m.room.message","sender":"@b:x",
           "content":{"body":"x","m.relates_to":{"rel_type":"m.replace","event_id":"$e"}}})",
       2, 0, ".m.rule.suppress_edits"},
      {"invite for me",
       R"({"type":"m.room.member","state_key":"@me:x","sender":"@b:x","content":{"membership":"invite"}})",
       5, 0, ".m.rule.invite_for_me", false, "default"},
      {"invite for another", R"({"type":"m.room.member","state_key":"@c:x","sender":"@b:x",
           "content":{"membership":"invite"}})",
       5, 0, ".m.rule.member_event"},
      {"tombstone", R"({"type":"m.room.tombstone","state_key":"","sender":"@b:x","content":{}})", 5,
       0, ".m.rule.tombstone", true},
      {"call", R"({"type":"m.call.invite","sender":"@b:x","content":{}})", 5, 0, ".m.rule.call",
       false, "ring"},
      {"reaction", R"({"type":"m.reaction","sender":"@b:x","content":{}})", 2, 0,
       ".m.rule.reaction"},
      {"unknown type", R"({"type":"org.example","sender":"@b:x","content":{}})", 2, 0,
       std::nullopt},
  };
  // The rules are built for the same user id that context() sets, which the mention and invite
  // rows rely on.
  auto rules = PushRuleSet::defaults("@me:x");
  for (const auto& c : cases) {
    auto a = rules.evaluate(event(c.json), "!r:x", context(c.members, c.sender_level));
    if (!c.rule) {
      EXPECT_FALSE(a) << c.name;
      continue;
    }
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->rule_id, *c.rule) << c.name;
    EXPECT_EQ(a->highlight, c.highlight) << c.name;
    // A row without a sound demands that none is set, so an unexpected sound fails as well as a
    // wrong one.
    EXPECT_EQ(a->sound, c.sound ? std::optional<std::string>(*c.sound) : std::nullopt) << c.name;
    // Suppressing rules have no actions; notifying ones notify.
    bool suppressing = c.rule->starts_with(".m.rule.suppress") || *c.rule == ".m.rule.reaction" ||
                       *c.rule == ".m.rule.member_event";
    EXPECT_EQ(a->notify, !suppressing) << c.name;
  }
}

TEST(PushRules, AccountRulesDecideInKindOrderAndMasterComesFirst) {
  // Two rules are there to stay silent: "unknown" has a condition of a kind that is not known, and
  // "rest" has no conditions but is disabled. Either would answer for nearly any event if it were
  // let through, and the rows without a rule would fail. The master rule stands last among the
  // overrides and is disabled at first.
  const std::string text = R"({"global":{
    "override":[
      {"rule_id":"mine","default":false,"enabled":true,
       "conditions":[{"kind":"event_property_is","key":"content.level","value":3}],
       "actions":["notify",{"set_tweak":"highlight","value":false},"dont_notify"]},
      {"rule_id":"names","default":false,"enabled":true,
       "conditions":[{"kind":"contains_display_name"}],
       "actions":["notify",{"set_tweak":"highlight"}]},
      {"rule_id":"big","default":false,"enabled":true,
       "conditions":[{"kind":"room_member_count","is":">=10"},
                     {"kind":"event_property_contains","key":"content.tags","value":"x"}],
       "actions":["notify"]},
      {"rule_id":"unknown","default":false,"enabled":true,
       "conditions":[{"kind":"org.example.new"}],"actions":["notify"]},
      {"rule_id":".m.rule.master","default":true,"enabled":false,"conditions":[],"actions":[]}],
    "content":[{"rule_id":"coffee","default":false,"enabled":true,"pattern":"coff?e",
                "actions":["notify",{"set_tweak":"sound","value":"cup"}]}],
    "room":[{"rule_id":"!quiet:x","default":false,"enabled":true,"actions":[]}],
    "sender":[{"rule_id":"@loud:x","default":false,"enabled":true,"actions":["notify"]}],
    "underride":[{"rule_id":"rest","default":false,"enabled":false,"actions":["notify"]}]}})";
  auto content = base::json::parse(text);
  ASSERT_TRUE(content);
  auto rules = PushRuleSet::from_account_data(*content);
  struct Case {
    std::string_view name, room, json;
    std::uint64_t members;
    std::optional<std::string_view> rule;
  };
  // Rows about order use events that fit two rules. "COFFEE time" in !quiet:x fits the content
  // rule and the room rule, and content wins; @loud:x writing there fits room and sender, and room
  // wins. "big" needs both its conditions: 10 members satisfy ">=10", and 9 do not, although the
  // tag is present.
  const Case cases[] = {
      {"integer property", "!r:x", R"({"type":"t","sender":"@b:x","content":{"level":3}})", 2,
       "mine"},
      {"no cast from a string", "!r:x", R"({"type":"t","sender":"@b:x","content":{"level":"3"}})",
       2, std::nullopt},
      {"display name as words", "!r:x",
       R"({"type":"t","sender":"@b:x","content":{"body":"hey me myself!"}})", 2, "names"},
      {"display name inside a word", "!r:x",
       R"({"type":"t","sender":"@b:x","content":{"body":"hey me myselfish"}})", 2, std::nullopt},
      {"member count and array", "!r:x",
       R"({"type":"t","sender":"@b:x","content":{"tags":["y","x"]}})", 10, "big"},
      {"too few members", "!r:x", R"({"type":"t","sender":"@b:x","content":{"tags":["x"]}})", 9,
       std::nullopt},
      {"content before room", "!quiet:x",
       R"({"type":"t","sender":"@b:x","content":{"body":"COFFEE time"}})", 2, "coffee"},
      {"room before sender", "!quiet:x", R"({"type":"t","sender":"@loud:x","content":{}})", 2,
       "!quiet:x"},
      {"sender", "!r:x", R"({"type":"t","sender":"@loud:x","content":{}})", 2, "@loud:x"},
  };
  for (const auto& c : cases) {
    auto a = rules.evaluate(event(c.json), c.room, context(c.members));
    if (!c.rule) {
      EXPECT_FALSE(a) << c.name;
      continue;
    }
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->rule_id, *c.rule) << c.name;
  }
  auto mine = rules.evaluate(event(R"({"type":"t","content":{"level":3}})"), "!r:x", context());
  // The rule lists "notify", a highlight tweak of false and "dont_notify": the last does not undo
  // the first, and the explicit false keeps the highlight off.
  EXPECT_TRUE(mine->notify);
  EXPECT_FALSE(mine->highlight);
  auto coffee =
      rules.evaluate(event(R"({"type":"t","content":{"body":"coffee"}})"), "!r:x", context());
  EXPECT_EQ(coffee->sound, "cup");

  // Enabled, the master rule wins over the user's own overrides, and it has no actions.
  std::string master_on = text;
  // This has to occur in the text above character for character. If the spacing or the key order
  // there changes, find() returns npos and replace() throws std::out_of_range. The rule id is
  // included because "rest" is disabled as well.
  const std::string off = R"("rule_id":".m.rule.master","default":true,"enabled":false)";
  master_on.replace(master_on.find(off), off.size(),
                    R"("rule_id":".m.rule.master","default":true,"enabled":true)");
  auto muted = PushRuleSet::from_account_data(*base::json::parse(master_on))
                   .evaluate(event(R"({"type":"t","content":{"level":3}})"), "!r:x", context());
  // The event would also fit "mine", which stands first in the list, so the master rule wins by
  // its id and not by its position. Its answer is present but empty, unlike the missing answer
  // when no rule matches.
  ASSERT_TRUE(muted);
  EXPECT_EQ(muted->rule_id, ".m.rule.master");
  EXPECT_FALSE(muted->notify);
}

// A muted room is an override rule on "room_id"; events of a sync response have no room id of
// their own, so the rule must match on the room the event arrived in.
// One evaluator per room and context, reused over events of every kind: the rules it leaves out
// for the room (other rooms' rules, failing member counts, a name it does not have) never
// change an answer, and an event that names its own room is held to that room.
TEST(PushRules, ARoomEvaluatorGivesEachEventTheAnswerOfItsRoom) {
  // One rule for each reason a rule can be left out for a room: another room's id, a member count
  // that does not hold, a display name, an unknown kind. "msg" is the fallback that shows when
  // none of the earlier ones answers.
  auto content = base::json::parse(R"({"global":{
    "override":[
      {"rule_id":"!a:x","enabled":true,
       "conditions":[{"kind":"event_match","key":"room_id","pattern":"!a:x"}],"actions":[]},
      {"rule_id":"dm","enabled":true,
       "conditions":[{"kind":"room_member_count","is":"2"}],"actions":["notify"]},
      {"rule_id":"name","enabled":true,
       "conditions":[{"kind":"contains_display_name"}],"actions":["notify"]},
      {"rule_id":"odd","enabled":true,
       "conditions":[{"kind":"no_such_kind"}],"actions":["notify"]}],
    "room":[{"rule_id":"!b:x","enabled":true,"actions":["notify"]}],
    "underride":[{"rule_id":"msg","enabled":true,
       "conditions":[{"kind":"event_match","key":"type","pattern":"m.room.message"}],
       "actions":["notify"]}]}})");
  ASSERT_TRUE(content);
  auto rules = PushRuleSet::from_account_data(*content);
  struct Case {
    std::string_view room;
    std::uint64_t members;
    bool named;
    std::string_view event, rule;  // "" for no rule
  };
  // A room_id in the event decides the event_match on "room_id": arriving in !c:x but naming !a:x
  // gives the rule for !a:x, and the reverse gives "msg". Rules of the room kind go by the
  // evaluator's room instead, so the event that names !c:x still gets "!b:x" when it arrives in
  // !b:x.
  const Case cases[] = {
      {"!a:x", 5, true, R"({"type":"m.room.message","content":{"body":"hi"}})", "!a:x"},
      {"!c:x", 5, true, R"({"type":"m.room.message","content":{"body":"hi"}})", "msg"},
      {"!c:x", 5, true, R"({"type":"m.room.message","room_id":"!a:x","content":{}})", "!a:x"},
      {"!a:x", 5, true, R"({"type":"m.room.message","room_id":"!c:x","content":{}})", "msg"},
      {"!c:x", 2, true, R"({"type":"m.room.message","content":{"body":"hi"}})", "dm"},
      {"!c:x", 5, true, R"({"type":"m.room.message","content":{"body":"hi Me Myself"}})", "name"},
      {"!c:x", 5, false, R"({"type":"m.room.message","content":{"body":"hi Me Myself"}})", "msg"},
      {"!b:x", 5, true, R"({"type":"m.room.message","content":{"body":"hi"}})", "!b:x"},
      {"!b:x", 5, true, R"({"type":"m.room.message","room_id":"!c:x","content":{}})", "!b:x"},
      {"!c:x", 5, true, R"({"type":"m.room.topic","content":{"topic":"t"}})", ""},
  };
  // Every event of the table through the evaluator of each case's room, in turn.
  for (const Case& c : cases) {
    PushContext ctx = context(c.members);
    // Without a name the contains_display_name rule cannot match, so the same body falls through
    // to "msg".
    if (!c.named) ctx.own_display_name.reset();
    PushRuleSet::RoomEvaluator evaluator(rules, c.room, ctx);
    for (const Case& other : cases) {
      // Only rows with the same room, count and name setting have answers valid for this
      // evaluator. For !c:x with 5 members and a name that is four events, so one evaluator gives
      // "msg", "!a:x", "name" and no answer in turn.
      if (other.room != c.room || other.members != c.members || other.named != c.named) continue;
      auto got = evaluator.evaluate(event(other.event), 0);
      EXPECT_EQ(got ? got->rule_id : "", other.rule)
          << other.event << " in " << other.room << " members=" << other.members;
      // The uncopied answer is the same rule's actions, held by the rule set.
      const PushActions* held = evaluator.match(event(other.event), 0);
      EXPECT_EQ(held != nullptr, got.has_value()) << other.event;
      // The expectation above does not stop the test, so both are checked before they are
      // dereferenced.
      if (held && got) {
        EXPECT_EQ(*held, *got) << other.event;
      }
    }
  }
}

// Uses evaluate() on the rule set directly, with the room given as an argument, and a single
// override rule so that no other rule can supply an answer.
TEST(PushRules, RoomIdConditionsMatchTheRoomTheEventArrivedIn) {
  auto content = base::json::parse(R"({"global":{"override":[
    {"rule_id":"!muted:x","default":false,"enabled":true,
     "conditions":[{"kind":"event_match","key":"room_id","pattern":"!muted:x"}],
     "actions":[]}]}})");
  ASSERT_TRUE(content);
  auto rules = PushRuleSet::from_account_data(*content);
  const auto message = R"({"type":"m.room.message","sender":"@b:x","content":{"body":"hi"}})";

  auto in_muted = rules.evaluate(event(message), "!muted:x", context());
  // An answer has to be present even though it does not notify: the empty actions of the matching
  // rule are what mutes the room.
  ASSERT_TRUE(in_muted);
  EXPECT_EQ(in_muted->rule_id, "!muted:x");
  EXPECT_FALSE(in_muted->notify);

  // This rule set has nothing else, so elsewhere no rule matches at all.
  EXPECT_FALSE(rules.evaluate(event(message), "!other:x", context()));

  // An event that does name its room keeps its own value.
  auto named = rules.evaluate(
      event(R"({"type":"m.room.message","room_id":"!other:x","sender":"@b:x","content":{}})"),
      "!muted:x", context());
  // The event arrived in !muted:x but names !other:x, so the pattern is compared with !other:x and
  // fails.
  EXPECT_FALSE(named);
}

}  // namespace
}  // namespace mxc
