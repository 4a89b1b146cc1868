/*
 * Checks how search answers and the cached media request are read from JSON and written back. Each
 * table row pairs an input with its full written form or its error text. The checks after the
 * tables use one reader at a time, since reading text directly and reading a value parsed
 * beforehand report surplus elements differently. The direct reader also gives the line and column
 * where it stopped.
 */
#include "matrix_core/message_search/search_records.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace matrix_core::message_search {
namespace {

using testing::check_cases;
using testing::read_parsed;
using testing::read_text;

// A result with just its four required members, as written back: absent optional members appear as
// null, and the keys follow a fixed order that is not alphabetical.
constexpr std::string_view kBare =
    R"({"eventId":"$e","sender":"@u:x","originServerTs":1,"body":"b","msgtype":null,"filename":null,"mimetype":null,"media":null})";

TEST(SearchServiceResult, RequiredAndOptionalKeys) {
  // An array may stop after its four required elements, but three are too few. An absent or null
  // media stays null, whereas an empty object or array gives a media object full of nulls. A value
  // of the wrong type is reported before any missing field, which is why rows such as the one with
  // only originServerTs name the type. The largest accepted integer is 9223372036854775807, and
  // one more is out of range.
  check_cases<SearchServiceResult>({
      {R"({"eventId":"$e","sender":"@u:x","originServerTs":1,"body":"b"})", kBare},
      {R"(["$e","@u:x",1,"b"])", kBare},
      {R"({"eventId":"$e","sender":"@u:x","originServerTs":1,"body":"b","media":null,"other":{"a":[]}})",
       kBare},
      {R"({"eventId":"$e","sender":"@u:x","originServerTs":-1,"body":"b","msgtype":"m.file","filename":"f.pdf","mimetype":"application/pdf","media":{}})",
       R"({"eventId":"$e","sender":"@u:x","originServerTs":-1,"body":"b","msgtype":"m.file","filename":"f.pdf","mimetype":"application/pdf","media":{"url":null,"thumbnailUrl":null,"size":null,"width":null,"height":null,"durationMs":null}})"},
      {R"(["$e","@u:x",1,"b",null,null,null,[]])",
       R"({"eventId":"$e","sender":"@u:x","originServerTs":1,"body":"b","msgtype":null,"filename":null,"mimetype":null,"media":{"url":null,"thumbnailUrl":null,"size":null,"width":null,"height":null,"durationMs":null}})"},
      {R"({"media":{"url":"mxc://a","size":0,"width":null,"height":-1,"durationMs":9223372036854775807},"eventId":"$e","sender":"@u:x","originServerTs":1,"body":"b"})",
       R"({"eventId":"$e","sender":"@u:x","originServerTs":1,"body":"b","msgtype":null,"filename":null,"mimetype":null,"media":{"url":"mxc://a","thumbnailUrl":null,"size":0,"width":null,"height":-1,"durationMs":9223372036854775807}})"},
      {R"({"sender":"@u:x","body":"b"})", "error: missing field `eventId`"},
      {R"({"eventId":"$e","body":"b"})", "error: missing field `sender`"},
      {R"({"originServerTs":9223372036854775808})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"originServerTs":2.5})", "error: invalid type: floating point `2.5`, expected i64"},
      {R"({"originServerTs":"1"})", "error: invalid type: string \"1\", expected i64"},
      {R"({"originServerTs":null})", "error: invalid type: null, expected i64"},
      {R"({"body":null})", "error: invalid type: null, expected a string"},
      {R"({"media":{"size":18446744073709551615}})",
       "error: invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"media":{"width":1.5}})", "error: invalid type: floating point `1.5`, expected i64"},
      {R"({"media":{"height":"3"}})", "error: invalid type: string \"3\", expected i64"},
      {R"(["$e","@u:x",1])",
       "error: invalid length 3, expected struct SearchServiceResult with 8 elements"},
      {"5", "error: invalid type: integer `5`, expected struct SearchServiceResult"},
  });
  // Column 40 is where the ninth element begins, so the reader stops as soon as its eight members
  // are filled. The trailing comma in the next check is reported at the same column, by the
  // bracket that follows it.
  EXPECT_EQ(read_text<SearchServiceResult>(R"(["$e","@u:x",1,"b",null,null,null,null,1])"),
            "error: trailing characters at line 1 column 40");
  EXPECT_EQ(read_text<SearchServiceResult>(R"(["$e","@u:x",1,"b",null,null,null,null,])"),
            "error: trailing comma at line 1 column 40");
  // Media has six members, and column 32 is the first letter of the seventh null.
  EXPECT_EQ(read_text<RoomMessageSearchMedia>("[null,null,null,null,null,null,null]"),
            "error: trailing characters at line 1 column 32");
  // A repeated key is an error here even though the first value was null. Column 26 is the closing
  // quote of the second key, so its value is not reached.
  EXPECT_EQ(read_text<SearchServiceResult>(R"({"media":{"url":null,"url":"x"}})"),
            "error: duplicate field `url` at line 1 column 26");
}

TEST(SearchServiceResponse, NothingIsRequiredAndResultsFailTheWholeAnswer) {
  // An empty object is a full answer with defaults: no results, a null cursor and false. Unknown
  // keys such as took are skipped. A single faulty result is not dropped but fails the whole
  // answer, as the last row shows with one good result before it.
  check_cases<SearchServiceResponse>({
      {"{}", R"({"results":[],"nextCursor":null,"serverSearchUnavailable":false})"},
      {R"({"results":[],"nextCursor":"c2","serverSearchUnavailable":true,"took":3})",
       R"({"results":[],"nextCursor":"c2","serverSearchUnavailable":true})"},
      {R"({"results":[["$e","@u:x",1,"b"]]})",
       std::string(R"({"results":[)") + std::string(kBare) +
           R"(],"nextCursor":null,"serverSearchUnavailable":false})"},
      {R"({"results":{}})", "error: invalid type: map, expected a sequence"},
      {R"({"results":[["$e","@u:x",1,"b"],{"eventId":"$f"}]})", "error: missing field `sender`"},
  });
  EXPECT_EQ(read_text<SearchServiceResponse>(R"({"nextCursor":null,"nextCursor":"x"})"),
            "error: duplicate field `nextCursor` at line 1 column 31");
}

TEST(CachedSearchMediaItem, ReadFromTheParsedArgument) {
  // Unlike the results of an answer, items must be present. Within an item the address and
  // createdAtMs are required, so an array needs at least two elements, and the other two members
  // default to null.
  check_cases<CachedSearchMediaRequest>({
      {R"({"items":[["mxc://a",5]]})",
       R"({"items":[{"mxcUri":"mxc://a","createdAtMs":5,"mimetype":null,"filename":null}]})"},
      {R"({"items":[{"mxcUri":"mxc://a","createdAtMs":-5,"mimetype":"image/png","filename":"p.png"}]})",
       R"({"items":[{"mxcUri":"mxc://a","createdAtMs":-5,"mimetype":"image/png","filename":"p.png"}]})"},
      {R"({"items":[{"mxcUri":"mxc://a"}]})", "error: missing field `createdAtMs`"},
      {R"({"items":[["mxc://a"]]})",
       "error: invalid length 1, expected struct CachedSearchMediaItem with 4 elements"},
      {R"({"items":["mxc://a"]})",
       "error: invalid type: string \"mxc://a\", expected struct CachedSearchMediaItem"},
      {R"({"items":{}})", "error: invalid type: map, expected a sequence"},
      {"{}", "error: missing field `items`"},
  });
  // With a value parsed beforehand there is no text position left to report, so the surplus fifth
  // element gives a length error instead of trailing characters.
  EXPECT_EQ(read_parsed<CachedSearchMediaRequest>(R"({"items":[["mxc://a",5,null,null,1]]})"),
            "error: invalid length 5, expected fewer elements in array");
}

}  // namespace
}  // namespace matrix_core::message_search
