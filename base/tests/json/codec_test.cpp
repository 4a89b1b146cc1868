#include "base/json/codec.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sample {

enum class Send { Sending, Sent, Failed, Unknown };

struct Workspace {
  std::string id;
  std::optional<std::string> name;
  bool is_dm = false;
  std::vector<std::string> tags;
  std::optional<std::uint32_t> unread;
  std::uint8_t level = 3;
  std::map<std::string, std::int16_t> counts;
  std::optional<base::json::Value> extra;
  Send state = Send::Sent;
  std::optional<std::int64_t> ts;
};

// Booleans and integers first and later in a record, at the edges of their ranges.
struct Scalars {
  bool first = false;
  std::uint64_t big = 0;
  std::int64_t small = 0;
  std::optional<std::int8_t> tiny;
  std::optional<bool> maybe;
  std::uint16_t mid = 0;
};

struct Text {
  std::string body;
};
struct Image {
  std::string url;
  std::optional<std::uint32_t> width;
};
struct Empty {};
struct Other {
  std::string tag;
};
using Body = std::variant<Text, Image, Empty, Other>;

struct Pair {
  std::string a;
  std::string b;
};
using Answer = std::variant<Pair, std::string, std::vector<std::string>>;

}  // namespace sample

namespace bj = base::json;

template <>
struct bj::Codec<sample::Send> : bj::UnitEnum<sample::Send> {
  static constexpr std::string_view name = "Send";
  static constexpr std::array texts = {text(sample::Send::Sending, "sending"),
                                       text(sample::Send::Sent, "sent"),
                                       text(sample::Send::Failed, "failed")};
};

template <>
struct bj::Codec<sample::Workspace> : bj::Record<sample::Workspace> {
  using W = sample::Workspace;
  static constexpr std::string_view name = "Workspace";
  static constexpr auto fields = std::tuple{
      field("id", &W::id),
      field("name", &W::name),
      field("isDm", &W::is_dm, omit_when_false | defaulted),
      field("tags", &W::tags, omit_when_empty | defaulted),
      field("unread", &W::unread, omit_when_absent | alias("unreadCount")),
      field("level", &W::level, defaulted),
      field("counts", &W::counts, omit_when_empty | defaulted),
      field("extra", &W::extra, omit_when_absent),
      field("state", &W::state, lenient | defaulted),
      field("ts", &W::ts, omit_when_absent),
  };
};

template <>
struct bj::Codec<sample::Scalars> : bj::Record<sample::Scalars> {
  using S = sample::Scalars;
  static constexpr std::string_view name = "Scalars";
  static constexpr auto fields = std::tuple{
      field("first", &S::first), field("big", &S::big),   field("small", &S::small),
      field("tiny", &S::tiny),   field("maybe", &S::maybe), field("mid", &S::mid),
  };
};

template <>
struct bj::Codec<sample::Text> : bj::Record<sample::Text> {
  static constexpr std::string_view name = "Text";
  static constexpr auto fields = std::tuple{field("body", &sample::Text::body)};
};
template <>
struct bj::Codec<sample::Image> : bj::Record<sample::Image> {
  static constexpr std::string_view name = "Image";
  static constexpr auto fields =
      std::tuple{field("url", &sample::Image::url), field("width", &sample::Image::width)};
};
template <>
struct bj::Codec<sample::Empty> : bj::Record<sample::Empty> {
  static constexpr std::string_view name = "Empty";
  static constexpr auto fields = std::tuple{};
};
template <>
struct bj::Codec<sample::Other> : bj::Record<sample::Other> {
  static constexpr std::string_view name = "Other";
  static constexpr auto fields = std::tuple{};
};
template <>
struct bj::Codec<sample::Body> : bj::TaggedEnum<sample::Body> {
  static constexpr std::string_view name = "Body";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 3> texts = {"text", "image", "empty"};
  static constexpr bool catch_all = true;
};

template <>
struct bj::Codec<sample::Pair> : bj::Record<sample::Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr auto fields = std::tuple{field("a", &sample::Pair::a), field("b", &sample::Pair::b)};
};
template <>
struct bj::Codec<sample::Answer> : bj::UntaggedEnum<sample::Answer> {
  static constexpr std::string_view name = "Answer";
  static constexpr std::array<bool, 3> objects_only = {true, false, false};
};

namespace base::json {
namespace {

using sample::Workspace;

// Reads through all three entry points; returns the error text of the text reader, or "" and
// checks that the three agree on the record.
template <class T>
std::string read_all(std::string_view text, T* out = nullptr) {
  auto a = read<T>(text);
  if (!a) return a.error().message;
  auto v = parse(text);
  EXPECT_TRUE(v.has_value());
  auto b = from_value<T>(*v);
  EXPECT_TRUE(b.has_value()) << b.error().message;
  if (out) *out = *a;
  return "";
}

TEST(JsonRecord, WritesKeysInTableOrderWithPresenceRules) {
  Workspace w;
  w.id = "w1";
  EXPECT_EQ(to_json(w), R"({"id":"w1","name":null,"level":3,"state":"sent"})");
  w.name = "N";
  w.is_dm = true;
  w.tags = {"a", "b\n"};
  w.unread = 7;
  w.counts = {{"z", -1}, {"a", 2}};
  w.extra = Value::object({{"y", 1}, {"x", 2.5}});
  w.state = sample::Send::Failed;
  w.ts = -5;
  std::string text = to_json(w);
  EXPECT_EQ(text,
            R"({"id":"w1","name":"N","isDm":true,"tags":["a","b\n"],"unread":7,"level":3,)"
            R"("counts":{"a":2,"z":-1},"extra":{"x":2.5,"y":1},"state":"failed","ts":-5})");
  Workspace back;
  ASSERT_EQ(read_all(text, &back), "");
  EXPECT_EQ(to_json(back), text);
}

TEST(JsonRecord, WritesScalarsWithTheirKeys) {
  sample::Scalars s;
  EXPECT_EQ(to_json(s),
            R"({"first":false,"big":0,"small":0,"tiny":null,"maybe":null,"mid":0})");
  s = {true, UINT64_MAX, INT64_MIN, std::int8_t{-128}, false, 65535};
  std::string text = to_json(s);
  EXPECT_EQ(text, R"({"first":true,"big":18446744073709551615,"small":-9223372036854775808,)"
                  R"("tiny":-128,"maybe":false,"mid":65535})");
  std::string appended = "[";
  write(s, appended);
  EXPECT_EQ(appended, "[" + text);
  sample::Scalars back;
  ASSERT_EQ(read_all(text, &back), "");
  EXPECT_EQ(to_json(back), text);
}

TEST(JsonRecord, ReadErrors) {
  struct Case {
    std::string in, error;
  };
  for (const Case& c : {
           Case{R"({"name":null})", "missing field `id` at line 1 column 13"},
           Case{R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
           Case{R"({"id":"a","name":null,"name":"x"})", "duplicate field `name` at line 1 column 28"},
           Case{R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
           Case{R"({"id":"a","level":256})",
                "invalid value: integer `256`, expected u8 at line 1 column 21"},
           Case{R"({"id":"a","level":-1})",
                "invalid value: integer `-1`, expected u8 at line 1 column 20"},
           Case{R"({"id":"a","level":1.5})",
                "invalid type: floating point `1.5`, expected u8 at line 1 column 21"},
           Case{R"({"id":"a","unread":4294967296})",
                "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
           Case{R"({"id":"a","tags":["x",1]})",
                "invalid type: integer `1`, expected a string at line 1 column 23"},
           Case{R"({"id":"a","isDm":"yes"})",
                "invalid type: string \"yes\", expected a boolean at line 1 column 22"},
           Case{R"("w")", "invalid type: string \"w\", expected struct Workspace at line 1 column 3"},
           Case{R"(null)", "invalid type: null, expected struct Workspace at line 1 column 4"},
           Case{R"(["a"])", "invalid length 1, expected struct Workspace with 10 elements at line 1 column 5"},
           Case{R"({"id":"a"} x)", "trailing characters at line 1 column 12"},
       }) {
    EXPECT_EQ(read_all<Workspace>(c.in), c.error) << c.in;
  }
}

TEST(JsonRecord, UnknownKeysSkippedEvenWhenDeep) {
  std::string deep = std::string(5000, '[') + std::string(5000, ']');
  Workspace w;
  auto r = read<Workspace>(R"({"x":)" + deep + R"(,"id":"a","y":{"k":[1,"\u00e9"]}})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_EQ(read_all<Workspace>(R"({"unreadCount":4,"id":"a"})", &w), "");
  EXPECT_EQ(w.unread, 4u);
}

TEST(JsonRecord, LenientFieldReadsBadValueAsDefault) {
  Workspace w;
  ASSERT_EQ(read_all<Workspace>(R"({"id":"a","state":"bogus"})", &w), "");
  EXPECT_EQ(w.state, sample::Send::Sent);
  ASSERT_EQ(read_all<Workspace>(R"({"id":"a","state":"sending"})", &w), "");
  EXPECT_EQ(w.state, sample::Send::Sending);
  EXPECT_EQ(read<Workspace>(R"({"id":"a","state":[})").error().reason(), "expected value");
}

TEST(JsonRecord, DuplicateKeysInValueVersusContent) {
  std::string text = R"({"id":"a","id":"b"})";
  auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(from_value<Workspace>(*v)->id, "b");
  Reader r(text);
  Content c;
  ASSERT_TRUE(Content::read(r, c));
  EXPECT_EQ(from_content<Workspace>(c).error().message, "duplicate field `id`");
}

TEST(JsonRecord, ArrayForm) {
  Workspace w;
  std::string full = R"(["a",null,true,["t"],null,9,{},null,"failed",null])";
  ASSERT_EQ(read_all<Workspace>(full, &w), "");
  EXPECT_EQ(w.level, 9);
  EXPECT_EQ(w.state, sample::Send::Failed);
  // Defaulted positions are passed over; optional ones are required in this form.
  EXPECT_EQ(read<Workspace>(R"(["a",null])").error().message,
            "invalid length 4, expected struct Workspace with 10 elements at line 1 column 10");
  EXPECT_EQ(read<Workspace>(R"(["a",null,true,["t"],null,9,{},null,"failed",null,1])").error().reason(),
            "trailing characters");
  EXPECT_EQ(read<Workspace>(R"(["a",null,true,["t"],null,9,{},null,"failed",null,])").error().reason(),
            "trailing comma");
  auto long_value = parse(R"(["a",null,true,["t"],null,9,{},null,"failed",null,1])");
  EXPECT_EQ(from_value<Workspace>(*long_value).error().message,
            "invalid length 11, expected fewer elements in array");
  Reader r(R"(["a",null,true,["t"],null,9,{},null,"failed",null,1])");
  Content c;
  ASSERT_TRUE(Content::read(r, c));
  EXPECT_EQ(from_content<Workspace>(c).error().message,
            "invalid length 11, expected 10 elements in sequence");
}

TEST(JsonUnitEnum, TextsObjectFormAndErrors) {
  EXPECT_EQ(*read<sample::Send>(R"("sent")"), sample::Send::Sent);
  EXPECT_EQ(*read<sample::Send>(R"({"failed":null})"), sample::Send::Failed);
  EXPECT_EQ(read<sample::Send>(R"("Sent")").error().message,
            "unknown variant `Sent`, expected one of `sending`, `sent`, `failed` at line 1 column 6");
  EXPECT_EQ(read<sample::Send>(R"({"sent":1})").error().reason(),
            "invalid type: integer `1`, expected unit variant");
  EXPECT_EQ(read<sample::Send>(R"(5)").error().message, "expected value at line 1 column 1");
  EXPECT_EQ(read<sample::Send>(R"({"sent":null,"x":null})").error().reason(), "expected value");
  EXPECT_EQ(from_value<sample::Send>(*parse("5")).error().message,
            "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(from_value<sample::Send>(*parse(R"({"a":null,"b":null})")).error().message,
            "invalid value: map, expected map with a single key");
}

TEST(JsonTaggedEnum, WritesTagFirstAndReadsAnyPosition) {
  sample::Body b = sample::Image{"u", 5};
  EXPECT_EQ(to_json(b), R"({"kind":"image","url":"u","width":5})");
  EXPECT_EQ(to_json(sample::Body{sample::Empty{}}), R"({"kind":"empty"})");
  auto r = read<sample::Body>(R"({"width":null,"url":"x","kind":"image"})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(std::get<sample::Image>(*r).url, "x");
  EXPECT_TRUE(std::holds_alternative<sample::Empty>(*read<sample::Body>(R"({"kind":"empty","z":1})")));
  auto other = read<sample::Body>(R"({"kind":"poll","q":1})");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(std::get<sample::Other>(*other).tag, "poll");
  EXPECT_EQ(to_json(*other), R"({"kind":"poll"})");
  EXPECT_EQ(std::get<sample::Text>(*read<sample::Body>(R"(["text","hi"])")).body, "hi");

  struct Case {
    std::string in, error;
  };
  for (const Case& c : {
           Case{R"({"body":"x"})", "missing field `kind`"},
           Case{R"({"kind":"text","kind":"text","body":"x"})", "duplicate field `kind`"},
           Case{R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
           Case{R"("text")", "invalid type: string \"text\", expected internally tagged enum Body"},
           Case{R"({"kind":"text"})", "missing field `body`"},
           Case{R"({"kind":"text","body":"a","body":"b"})", "duplicate field `body`"},
           Case{R"([])", "missing field `kind`"},
           Case{R"(["empty",1])", "invalid length 1, expected 0 elements in sequence"},
       }) {
    auto e = read<sample::Body>(c.in);
    ASSERT_FALSE(e.has_value()) << c.in;
    EXPECT_EQ(e.error().reason(), c.error) << c.in;
  }
}

TEST(JsonUntaggedEnum, TriesAlternativesInOrder) {
  EXPECT_EQ(std::get<sample::Pair>(*read<sample::Answer>(R"({"a":"1","b":"2"})")).b, "2");
  EXPECT_EQ(std::get<std::string>(*read<sample::Answer>(R"("x")")), "x");
  // The pair is matched against objects only, so a two-string array is a list.
  EXPECT_EQ(std::get<std::vector<std::string>>(*read<sample::Answer>(R"(["1","2"])")).size(), 2u);
  EXPECT_EQ(read<sample::Answer>("5").error().message,
            "data did not match any variant of untagged enum Answer at line 1 column 1");
  EXPECT_EQ(to_json(sample::Answer{std::string("q")}), R"("q")");
}

TEST(JsonRecord, NestingLimitCountsRecordsAndLists) {
  std::string text = R"({"id":"a","extra":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_TRUE(read<Workspace>(text).has_value());
  text = R"({"id":"a","extra":)" + std::string(128, '[') + std::string(128, ']') + "}";
  EXPECT_EQ(read<Workspace>(text).error().reason(), "recursion limit exceeded");
}

// However high a caller sets the limit, the readers stop at the cap instead of running out of
// stack: straight from text, through a buffered value (the tagged and untagged enumerations)
// and into parsed values.
TEST(JsonRecord, NestingLimitIsCappedForEveryReader) {
  const ReadOptions unbounded{.max_depth = 1'000'000};
  const int cap = ReadOptions::depth_cap;
  auto arrays = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  std::string deep = arrays(200'000);
  std::string error = "recursion limit exceeded at line 1 column " + std::to_string(cap + 1);
  EXPECT_EQ(parse(deep, unbounded).error().message, error);
  EXPECT_EQ(read<Value>(deep, unbounded).error().message, error);
  EXPECT_EQ(read<std::vector<Value>>(deep, unbounded).error().message, error);
  // The record and the enumerations count one level themselves.
  std::string in_record = R"({"id":"a","extra":)" + deep + "}";
  EXPECT_EQ(read<Workspace>(in_record, unbounded).error().reason(), "recursion limit exceeded");
  std::string in_tagged = R"({"url":)" + deep + R"(,"kind":"image"})";
  EXPECT_EQ(read<sample::Body>(in_tagged, unbounded).error().reason(),
            "recursion limit exceeded");
  EXPECT_EQ(read<sample::Answer>(deep, unbounded).error().reason(), "recursion limit exceeded");

  // Up to the cap every reader goes as deep as asked.
  EXPECT_TRUE(parse(arrays(cap), unbounded).has_value());
  std::string at_cap = R"({"id":"a","extra":)" + arrays(cap - 1) + "}";
  auto w = read<Workspace>(at_cap, unbounded);
  ASSERT_TRUE(w.has_value()) << w.error().message;
  EXPECT_NE(to_json(*w).find(R"("extra":)" + arrays(cap - 1)), std::string::npos);
}

}  // namespace
}  // namespace base::json
