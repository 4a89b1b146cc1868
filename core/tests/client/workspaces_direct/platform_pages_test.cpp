/*
 * Checks how two list replies, one of bots and one of workspaces, are read from JSON and turned
 * into typed entries. Reading takes two stages: the envelope reader is strict about the outer
 * shape but keeps list entries as raw JSON, and into_bots or into_page then converts those
 * entries, dropping the ones that do not fit. A bad entry therefore costs only itself, while a bad
 * envelope fails the read. Error wording is pinned exactly, and the read_text cases pin the column
 * too.
 */
#include "matrix_core/client/workspaces_direct/platform_pages.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace matrix_core::client::workspaces_direct {
namespace {

using testing::check_cases;
using testing::read_text;

TEST(BotsEnvelope, DataIsRequiredAndTheListDefaultsToEmpty) {
  // `data` must be present, but `list` has a default, so {"data":{}} reads as an empty list. The
  // default covers absence only: an explicit null for `list` is a type error. Structs may also
  // come as arrays with fields taken by position, so [{"list":[]}] is an envelope and [[null]] is
  // a payload whose list holds one null.
  check_cases<BotsEnvelope>({
      {R"({"data":{}})", R"({"data":{"list":[]}})"},
      {R"({"code":0,"data":{"list":[1,"x",{"id":"b"}],"more":true}})",
       R"({"data":{"list":[1,"x",{"id":"b"}]}})"},
      {R"([{"list":[]}])", R"({"data":{"list":[]}})"},
      {R"({"data":[[null]]})", R"({"data":{"list":[null]}})"},
      {R"({"list":[]})", "error: missing field `data`"},
      {"[]", "error: invalid length 0, expected struct BotsEnvelope with 1 element"},
      {R"({"data":null})", "error: invalid type: null, expected struct BotsPagePayload"},
      {R"({"data":{"list":null}})", "error: invalid type: null, expected a sequence"},
      {R"({"data":{"list":{}}})", "error: invalid type: map, expected a sequence"},
      {R"("x")", "error: invalid type: string \"x\", expected struct BotsEnvelope"},
  });
  // A repeated key is refused once its name has been read: the second "data" ends at column 17,
  // before its value starts.
  EXPECT_EQ(read_text<BotsEnvelope>(R"({"data":{},"data":{}})"),
            "error: duplicate field `data` at line 1 column 17");
  // The array form of this payload has one position, the list, so the extra 1 at column 13 counts
  // as trailing input.
  EXPECT_EQ(read_text<BotsEnvelope>(R"({"data":[[],1]})"),
            "error: trailing characters at line 1 column 13");
  EXPECT_EQ(read_text<BotsEnvelope>(R"({"data":{}} x)"),
            "error: trailing characters at line 1 column 13");
}

TEST(WorkspacePageEnvelope, TotalIsACountOrNothingButNeverAnError) {
  // A `total` of the wrong type becomes null instead of failing the page. 12.0 is dropped as well,
  // because the number must be written as an integer, while 18446744073709551615, the largest
  // unsigned 64-bit value, still fits.
  check_cases<WorkspacePageEnvelope>({
      {R"({"data":{"list":[],"total":12}})", R"({"data":{"list":[],"total":12}})"},
      {R"({"data":{"total":18446744073709551615}})",
       R"({"data":{"list":[],"total":18446744073709551615}})"},
      {R"({"data":{"list":[],"total":"12"}})", R"({"data":{"list":[],"total":null}})"},
      {R"({"data":{"list":[],"total":-1}})", R"({"data":{"list":[],"total":null}})"},
      {R"({"data":{"list":[],"total":12.5}})", R"({"data":{"list":[],"total":null}})"},
      {R"({"data":{"list":[],"total":12.0}})", R"({"data":{"list":[],"total":null}})"},
      {R"({"data":{"list":[],"total":null}})", R"({"data":{"list":[],"total":null}})"},
      {R"({"data":{"list":[],"total":{"n":[1]}}})", R"({"data":{"list":[],"total":null}})"},
      {R"({"data":{"list":[]}})", R"({"data":{"list":[],"total":null}})"},
      {R"({"data":[[{"id":"w"}],3]})", R"({"data":{"list":[{"id":"w"}],"total":3}})"},
      {R"({"list":[],"total":1})", "error: missing field `data`"},
  });
  // Tolerance for `total` ends where the JSON itself is broken. These three inputs stop in
  // mid-object, leave a string open so that the brace becomes part of it, and give a minus sign
  // without digits; each fails the whole read.
  EXPECT_EQ(read_text<WorkspacePageEnvelope>(R"({"data":{"list":[],"total":12)"),
            "error: EOF while parsing an object at line 1 column 29");
  EXPECT_EQ(read_text<WorkspacePageEnvelope>(R"({"data":{"list":[],"total":"12})"),
            "error: EOF while parsing a string at line 1 column 31");
  EXPECT_EQ(read_text<WorkspacePageEnvelope>(R"({"data":{"list":[],"total":-}})"),
            "error: invalid number at line 1 column 29");
  EXPECT_EQ(read_text<WorkspacePageEnvelope>(R"({"data":{"list":[],"list":[]}})"),
            "error: duplicate field `list` at line 1 column 25");
  // Here the array form has two positions, list and total, so the first surplus element is the 2
  // at column 15.
  EXPECT_EQ(read_text<WorkspacePageEnvelope>(R"({"data":[[],1,2]})"),
            "error: trailing characters at line 1 column 15");
}

TEST(JsonValueListField, GivesACountOnlyForNonNegativeIntegers) {
  // The form of the number decides, not its value: 1e2 equals 100 yet gives no count, just as 1.0
  // does.
  struct {
    std::string_view value;
    std::optional<std::uint64_t> count;
  } cases[] = {{"0", 0},     {"18446744073709551615", 18446744073709551615u},
               {"-1", {}},   {"1.0", {}},
               {"1e2", {}},  {R"("5")", {}},
               {"true", {}}, {"null", {}},
               {"[1]", {}},  {R"({"a":1})", {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(json_value_list_field(*base::json::parse(c.value)), c.count) << c.value;
    // The page reader gives the same count.
    auto page = base::json::read<WorkspacePagePayload>(R"({"total":)" + std::string(c.value) + "}");
    ASSERT_TRUE(page) << c.value;
    EXPECT_EQ(page->total, c.count) << c.value;
  }
}

TEST(IntoBots, SkipsEntriesThatDoNotReadAndKeepsTheOrder) {
  // Four of these nine entries survive: a, c, d and the array form ["e","E"]. An entry needs `id`
  // and `name` as strings, so b, the one without an id and the one with the numeric id 7 are
  // dropped along with the bare string and 42.
  auto page = base::json::read<BotsEnvelope>(R"({"data":{"list":[
      {"id":"a","name":"A","description":"d","isPublished":true,"category":{"name":"Coding"},"tags":["x",1],"icon":"i.png"},
      "plain string", 42, {"id":"b"}, {"name":"no id"}, {"id":7,"name":"N"},
      {"id":"c","name":"C","description":5,"isPublished":"yes","category":{"name":3},"tags":"t","icon":null},
      {"id":"d","name":"D","category":{}},
      ["e","E"]
  ]}})");
  ASSERT_TRUE(page);
  auto bots = into_bots(std::move(page->data));
  ASSERT_EQ(bots.size(), 4u);
  EXPECT_EQ(
      base::json::to_json(bots[0]),
      R"({"id":"a","name":"A","description":"d","isPublished":true,"category":{"name":"Coding"},"tags":["x",1],"icon":"i.png"})");
  // Optional fields of the wrong type turn to null without costing the entry. A category whose
  // name is a number is lost as a whole.
  EXPECT_EQ(
      base::json::to_json(bots[1]),
      R"({"id":"c","name":"C","description":null,"isPublished":null,"category":null,"tags":null,"icon":null})");
  // An absent category name is different from a wrong one: {} keeps the category and gives it an
  // empty name.
  EXPECT_EQ(
      base::json::to_json(bots[2]),
      R"({"id":"d","name":"D","description":null,"isPublished":null,"category":{"name":""},"tags":null,"icon":null})");
  EXPECT_EQ(bots[3].id, "e");
}

TEST(IntoPage, SkipsEntriesThatDoNotReadAndCarriesTheTotal) {
  auto page = base::json::read<WorkspacePageEnvelope>(R"({"data":{"list":[
      {"id":"w1","name":"One","createdBy":"u","updatedAt":"t","lastVisitedAt":null,"memberCount":3,"visibility":"public","category":"dev"},
      {"id":"w2"}, null,
      {"id":"w3","name":"Three","memberCount":-2,"category":["x"]},
      {"id":"w4","name":"Four","memberCount":2.5}
  ],"total":"9"}})");
  ASSERT_TRUE(page);
  WorkspacePage result = into_page(std::move(page->data));
  // The string "9" already became no count when the envelope was read, so into_page has nothing to
  // carry over.
  EXPECT_EQ(result.total, std::nullopt);
  ASSERT_EQ(result.workspaces.size(), 3u);
  EXPECT_EQ(
      base::json::to_json(result.workspaces[0]),
      R"({"id":"w1","name":"One","visibility":"public","category":"dev","updatedAt":"t","lastVisitedAt":null,"memberCount":3,"createdBy":"u"})");
  // Neither -2 nor 2.5 is a usable member count, but w3 and w4 stay in the list; only w2, which
  // lacks a name, and the null entry are gone.
  EXPECT_EQ(result.workspaces[1].member_count, std::nullopt);
  EXPECT_EQ(result.workspaces[1].category, std::nullopt);
  EXPECT_EQ(result.workspaces[2].id, "w4");
  EXPECT_EQ(result.workspaces[2].member_count, std::nullopt);

  WorkspacePagePayload counted;
  counted.total = 12;
  EXPECT_EQ(into_page(std::move(counted)).total, 12u);
}

}  // namespace
}  // namespace matrix_core::client::workspaces_direct
