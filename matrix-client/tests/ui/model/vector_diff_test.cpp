/*
 * Checks the two halves of the list diffs against each other: apply_diffs changes a list step by
 * step, and diff_lists finds the steps that lead from one list to another. The first test fixes
 * the rules of applying by hand, the second relies on them to check random diffs by their result,
 * and the third looks at which kinds of diff are chosen.
 */
#include "mxc/ui/vector_diff.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace mxc::ui {
namespace {

using Diff = VectorDiff<std::string>;
using List = std::vector<std::string>;

TEST(ApplyDiff, EachKindFollowsTheListRulesAtTheEdges) {
  struct Case {
    const char* what;
    List start;
    DiffBatch<std::string> batch;
    List want;
  };
  // The steps of a batch apply in order, each to the result of the one before: A, then B A, then B
  // C A, as index 1 lies between them. Pops on an empty list and a set or remove at index 1 of a
  // one-element list change nothing.
  const Case cases[] = {
      {"push back, push front, insert",
       {},
       {Diff::push_back("A"), Diff::push_front("B"), Diff::insert(1, "C")},
       {"B", "C", "A"}},
      {"pops on an empty list", {}, {Diff::pop_front(), Diff::pop_back()}, {}},
      {"set and remove at the length", {"a"}, {Diff::set(1, "x"), Diff::remove(1)}, {"a"}},
      {"truncate longer, then to zero", {"a", "b"}, {Diff::truncate(5)}, {"a", "b"}},
      {"truncate to zero", {"a", "b"}, {Diff::truncate(0)}, {}},
      {"reset then append", {"a"}, {Diff::reset({"r"}), Diff::append({"s", "t"})}, {"r", "s", "t"}},
      {"empty reset", {"a"}, {Diff::reset({})}, {}},
      {"insert past the end appends", {"a"}, {Diff::insert(7, "z")}, {"a", "z"}},
      {"clear", {"a", "b"}, {Diff::clear(), Diff::push_back("c")}, {"c"}},
  };
  for (const auto& c : cases) {
    List l = c.start;
    apply_diffs(l, c.batch);
    EXPECT_EQ(l, c.want) << c.what;
  }
}

// Lists of distinct ids; the same id may carry a changed value ("id" or "id'").
TEST(DiffLists, AppliedToTheOldListTheyAlwaysGiveTheNewOne) {
  // A fixed seed repeats the same random numbers in each run, so a failing round can be run again.
  std::mt19937 rng(7);
  auto key = [](const std::string& s) -> std::string_view {
    // Without a mark, find gives npos and substr takes the whole text; i4 and i4' share the key
    // i4.
    return std::string_view(s).substr(0, s.find('\''));
  };
  auto same = [](const std::string& a, const std::string& b) { return a == b; };
  for (int round = 0; round < 3000; ++round) {
    List from, to;
    int universe = 1 + static_cast<int>(rng() % 30);
    std::vector<int> ids(universe);
    for (int i = 0; i < universe; ++i) ids[i] = i;
    std::shuffle(ids.begin(), ids.end(), rng);
    for (int id : ids) {
      if (rng() % 3) from.push_back("i" + std::to_string(id));
    }
    // Mostly the same order with a few moves, changes, removals and insertions.
    for (const auto& s : from) {
      if (rng() % 6 == 0) continue;
      to.push_back(rng() % 5 == 0 ? s + "'" : s);
    }
    for (int i = 0; i < 3; ++i) {
      if (!to.empty() && rng() % 2) std::swap(to[rng() % to.size()], to[rng() % to.size()]);
    }
    // Ids dropped above may return here at another place. The check by key keeps the ids of the
    // new list distinct, and the position may also be the very end.
    for (int id : ids) {
      std::string s = "i" + std::to_string(id);
      bool present = false;
      for (const auto& t : to) present |= key(t) == s;
      if (!present && rng() % 4 == 0) to.insert(to.begin() + rng() % (to.size() + 1), s);
    }
    List applied = from;
    apply_diffs(applied, diff_lists(from, to, key, same));
    ASSERT_EQ(applied, to) << "round " << round;
  }
}

TEST(DiffLists, GrowthAtTheEndsAndChangesInPlaceStayCheap) {
  auto key = [](const std::string& s) -> std::string_view { return s; };
  auto never_same = [](const std::string&, const std::string&) { return false; };
  auto same = [](const std::string& a, const std::string& b) { return a == b; };
  // One PushFront for a and one Append for d and e together. The element type is spelled out
  // because it cannot be deduced from braced lists.
  auto d = diff_lists<std::string>({"b", "c"}, {"a", "b", "c", "d", "e"}, key, same);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].kind, DiffKind::PushFront);
  EXPECT_EQ(d[1].kind, DiffKind::Append);
  d = diff_lists<std::string>({"a", "b"}, {"a", "b"}, key, never_same);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].kind, DiffKind::Set);
  // With no key in common, one Reset replaces the whole list instead of two removals and an
  // insertion.
  d = diff_lists<std::string>({"a", "b"}, {"x"}, key, same);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, DiffKind::Reset);
  d = diff_lists<std::string>({"a", "b", "c"}, {"a"}, key, same);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, DiffKind::Truncate);
}

}  // namespace
}  // namespace mxc::ui
