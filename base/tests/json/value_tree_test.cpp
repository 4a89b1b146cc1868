// Trees read from text keep their nodes in memory their root owns: what is moved or copied out of
// them, what is changed in them and what they are moved into must all stand on their own. The
// sanitizer build turns a use after free or a leak here into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace base::json {
namespace {

// Strings longer than a string holds in place, so that they live in the tree's memory.
constexpr std::string_view kDoc =
    R"({"events":[{"event_id":"$first-event-id-that-is-long","content":{"body":"a body long enough to be kept apart"}},)"
    R"({"event_id":"$second-event-id-that-is-long","content":{"body":"short"}}],"empty":[],"none":{},)"
    R"("name":"the room with a long name"})";

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. Text that does not parse therefore marks the test as failed and gives a default Value, so
// the failed result is not dereferenced.
Value read(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : Value();
}

TEST(JsonReadTree, WhatLeavesATreeOutlivesIt) {
  // These three are declared outside the block so that they are still there when root and the
  // other locals in it are gone; the checks come after that.
  std::vector<Value> kept;
  Value copied;
  String key;
  {
    Value root = read(kDoc);
    const Array& events = *root.find("events")->as_array();
    copied = *events[0].find("content");
    // Members are sorted by key, so the front one is "empty" although "events" comes first in the
    // text.
    key = root.as_object()->front().key;
    // A copy, so moving its items out leaves root whole for the copy taken from it below.
    Value events_value = *root.find("events");
    for (Value& e : *events_value.as_array()) kept.push_back(std::move(e));
    Value whole = root;
    kept.push_back(std::move(whole));
  }
  // Two events and the whole tree. The assertion ends the test before the indexing below could run
  // past the end.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(*kept[0].find("event_id")->as_string(), "$first-event-id-that-is-long");
  EXPECT_EQ(*kept[1].find("content")->find("body")->as_string(), "short");
  EXPECT_EQ(*copied.find("body")->as_string(), "a body long enough to be kept apart");
  EXPECT_EQ(key, "empty");
  EXPECT_EQ(kept[2].to_string(), read(kDoc).to_string());
}

TEST(JsonReadTree, MovingANodeOutOfATreeCopiesIt) {
  Value root = read(R"([["a string of more than fifteen bytes"],{"k":"another long string value"}])");
  Array& items = *root.as_array();
  Value first = std::move(items[0]);
  Value second = std::move(items[1]);
  // The tree still holds its nodes: what was moved out is a copy.
  EXPECT_EQ(root.to_string(),
            R"([["a string of more than fifteen bytes"],{"k":"another long string value"}])");
  // Frees the tree, and with it the list that items refers to, so items must not be used from here
  // on. Text still held in the old tree would be read after its end by the checks that follow.
  root = Value();
  EXPECT_EQ(first.to_string(), R"(["a string of more than fifteen bytes"])");
  EXPECT_EQ(second.to_string(), R"({"k":"another long string value"})");
}

TEST(JsonReadTree, ChangesToATreeAreKeptAndFreedWithIt) {
  Value root = read(kDoc);
  root.set("added", Value("a value set after the read, long"));
  root.set("name", Value(std::string("a new name for the room, long")));
  root.erase("none");
  // The new value is the very member it replaces, so it has to be taken before the old one goes.
  // The reference returned is to the member inside root, and the changes below reach the tree
  // through it.
  Value& events = root.set("events", *root.find("events"));
  for (int k = 0; k < 20; ++k) events.push_back(Value::object({{"n", k}, {"text", "grown past the read size"}}));
  Array& list = *events.as_array();
  list[0] = Value("replaced by a long string value");
  // Of 2 + 20 = 22 items this leaves 21. The second event goes, so index 1 becomes the first item
  // pushed, the one with n = 0.
  list.erase(list.begin() + 1);
  // The empty lists of a read tree grow like any other.
  Value& empty = root.set("empty", *root.find("empty"));
  empty.push_back(Value("now holds a long string element"));

  const Value& got = root;
  EXPECT_EQ(*got.find("added")->as_string(), "a value set after the read, long");
  EXPECT_EQ(*got.find("name")->as_string(), "a new name for the room, long");
  EXPECT_EQ(got.find("none"), nullptr);
  ASSERT_EQ(got.find("events")->as_array()->size(), 21u);
  EXPECT_EQ(*got.find("events")->as_array()->front().as_string(), "replaced by a long string value");
  EXPECT_EQ(got.find("events")->as_array()->at(1).find("n")->as_i64(), 0);
  EXPECT_EQ(got.find("empty")->to_string(), R"(["now holds a long string element"])");
}

TEST(JsonReadTree, ListsOfATreeGrowInPlace) {
  Value root = read(R"([[],{},[1,"a long string in a short list"]])");
  // Stays valid through the test because only the lists and the object inside the items grow, not
  // the outer list itself.
  Array& items = *root.as_array();
  for (int k = 0; k < 100; ++k) items[0].push_back(Value(std::string(20, static_cast<char>('a' + k % 26))));
  items[1].set("zeta", Value("the last key, long enough to be apart"));
  // Set after "zeta" but sorted before it, so the member already there has to make room.
  items[1].set("alpha", Value(1));
  items[2].push_back(Value::array({Value("a nested long string value")}));
  ASSERT_EQ(items[0].as_array()->size(), 100u);
  // The last step is k = 99, and 99 % 26 = 21 gives the letter v.
  EXPECT_EQ(*items[0].as_array()->back().as_string(), std::string(20, 'v'));
  EXPECT_EQ(items[1].to_string(), R"({"alpha":1,"zeta":"the last key, long enough to be apart"})");
  EXPECT_EQ(items[2].to_string(),
            R"([1,"a long string in a short list",["a nested long string value"]])");
}

TEST(JsonReadTree, AListOfATreeGivenOtherItemsStaysInTheTree) {
  Value root = read(R"(["a string longer than fifteen bytes",[3],"b"])");
  // Shorter than the three items it replaces, and still needed as a source of its own: assigning
  // from it copies.
  Array other{Value("a replacement longer than fifteen"), Value(2)};
  *root.as_array() = other;
  EXPECT_EQ(root.to_string(), R"(["a replacement longer than fifteen",2])");
  *root.as_array() = Array{Value("moved in, longer than fifteen")};
  EXPECT_EQ(root.to_string(), R"(["moved in, longer than fifteen"])");
  Array swapped{Value("swapped in, a long string value")};
  // Three swaps, through the member and through std::swap, exchange the two lists an odd number of
  // times. So root ends with the "swapped in" item and the local list with the "moved in" one,
  // both of which are checked.
  root.as_array()->swap(swapped);
  std::swap(*root.as_array(), swapped);
  root.as_array()->swap(swapped);
  EXPECT_EQ(root.to_string(), R"(["swapped in, a long string value"])");
  EXPECT_EQ(Value(std::move(swapped)).to_string(), R"(["moved in, longer than fifteen"])");
  // A list given a part of itself.
  Value nested = read(R"([["inner item, longer than fifteen"],"x"])");
  *nested.as_array() = *(*nested.as_array())[0].as_array();
  // The source lay inside the first item of the list being assigned to, so it had to be taken
  // before the old items were dropped.
  EXPECT_EQ(nested.to_string(), R"(["inner item, longer than fifteen"])");
}

TEST(JsonReadTree, ATreeMovedIntoAnotherIsOwnedThere) {
  Value outer = read(R"({"a":"an outer string that is long"})");
  Value inner = read(kDoc);
  // Taken before the move, as inner must not be relied on afterwards.
  std::string inner_text = inner.to_string();
  outer.set("inner", std::move(inner));
  std::vector<Value> list;
  list.push_back(read(kDoc));
  list.push_back(read(R"(["a second tree, long string"])"));
  // Erasing the front moves the second tree into the slot of the first, whose memory has to be
  // released at that point.
  list.erase(list.begin());
  // Moves out a root that owns its tree, unlike a node within one; it has to last after the list
  // is cleared.
  Value taken = std::move(list.front());
  list.clear();
  EXPECT_EQ(outer.find("inner")->to_string(), inner_text);
  EXPECT_EQ(taken.to_string(), R"(["a second tree, long string"])");
  // A tree put in a list of a plain value.
  Value plain = Value::array({});
  plain.push_back(read(kDoc));
  Value moved_plain = std::move(plain);
  EXPECT_EQ(moved_plain.as_array()->front().to_string(), inner_text);
}

TEST(JsonReadTree, AValueTakesAPartOfItself) {
  Value root = read(kDoc);
  // The right side lives in the tree that the assignment drops. Freeing the old tree first would
  // leave nothing to copy; the string and the moved list below test the same order.
  root = (*root.find("events")->as_array())[0];
  EXPECT_EQ(*root.find("event_id")->as_string(), "$first-event-id-that-is-long");
  Value again = read(kDoc);
  again = *again.find("name");
  EXPECT_EQ(*again.as_string(), "the room with a long name");
  Value list = read(R"([["inner list holding a long string"]])");
  list = std::move((*list.as_array())[0]);
  EXPECT_EQ(list.to_string(), R"(["inner list holding a long string"])");
}

TEST(JsonReadTree, SortingItemsOfATreeMovesThemCorrectly) {
  Value root = read(R"(["delta value that is long","alpha value that is long","charlie","bravo value long"])");
  Array& items = *root.as_array();
  // Sorting moves items to a temporary and back, so it mixes moves out of the tree with moves into
  // it. "charlie" is short enough to be held in place while the other three are not, so both forms
  // change places.
  std::sort(items.begin(), items.end(),
            [](const Value& a, const Value& b) { return *a.as_string() < b.as_string()->view(); });
  EXPECT_EQ(root.to_string(),
            R"(["alpha value that is long","bravo value long","charlie","delta value that is long"])");
}

TEST(JsonString, KeepsShortStringsInPlaceAndLongOnesApart) {
  // The sizes lie on both sides of fifteen bytes, the most that is held in place, with the empty
  // string and a clearly long one added.
  for (std::size_t n : {0u, 1u, 14u, 15u, 16u, 17u, 100u}) {
    std::string text(n, 'x');
    // The guard keeps the write inside the string, as sizes 0 and 1 have no index 1.
    if (n > 2) text[1] = '\0';  // an inner zero byte is part of the string
    String s(text);
    EXPECT_EQ(s.size(), n);
    EXPECT_EQ(s.view(), text);
    // The terminator lies just past the size, so it needs room of its own even at fifteen bytes.
    EXPECT_EQ(s.c_str()[n], '\0');
    String copy = s;
    String moved = std::move(copy);
    EXPECT_EQ(moved, text);
    EXPECT_EQ(std::string(moved), text);
    // The same lengths once more, this time for strings that the parser makes.
    Value v = read("\"" + std::string(n, 'y') + "\"");
    EXPECT_EQ(*v.as_string(), std::string(n, 'y'));
    EXPECT_EQ(v.as_string()->c_str()[n], '\0');
  }
  String a("abc"), b("abd");
  EXPECT_LT(a, b.view());
  EXPECT_EQ(a + "def", "abcdef");
  EXPECT_EQ(std::string("x") + a, "xabc");
  EXPECT_TRUE(String("@alice:example.org").starts_with('@'));
}

}  // namespace
}  // namespace base::json
