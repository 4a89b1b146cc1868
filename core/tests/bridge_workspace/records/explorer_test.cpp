/*
 * Reads explorer JSON into records and compares the result with an exact expected text. A case
 * holds a name, the input, and either the record written back as JSON or a line starting with
 * "error: ". The columns in those lines count from 1, so a changed input usually needs its column
 * changed too. The three suites go from one entry, through a listing that may be an array or an
 * object, to the git states.
 */
#include "matrix_core/bridge_workspace/records/explorer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

// An entry as written back: every key null unless given.
std::string entry(const std::map<std::string, std::string>& set = {}) {
  // The order here is the order in which keys are written back, and also the order of the values
  // in an entry's array form. A key passed in `set` has to be in this list, as other names are not
  // looked up.
  static const std::vector<std::string> kKeys = {"name",
                                                 "path",
                                                 "kind",
                                                 "type",
                                                 "size",
                                                 "mimetype",
                                                 "contentType",
                                                 "createdAt",
                                                 "ctime",
                                                 "modifiedAt",
                                                 "mtime",
                                                 "classification",
                                                 "canReadContent",
                                                 "contentReadError",
                                                 "revision",
                                                 "canWriteContent",
                                                 "symlinkTarget",
                                                 "symlinkTargetType",
                                                 "symlinkTargetPath",
                                                 "isBrokenSymlink"};
  std::string out = "{";
  for (const auto& k : kKeys) {
    // Only the opening brace is there before the first key, so that key gets no comma.
    if (out.size() > 1) out += ",";
    auto it = set.find(k);
    // The value goes in as raw JSON, so a string has to bring its own quotes: `R"("a.md")"` for
    // text, but `12` or `true` as they are.
    out += "\"" + k + "\":" + (it == set.end() ? "null" : it->second);
  }
  return out + "}";
}

// A listing that fits neither shape gives this one message, whatever the inner cause was. The
// cases add the position, which is the last character of the value.
const std::string kNoMatch =
    "error: data did not match any variant of untagged enum BridgeExplorerListResponse";

// A key that is absent or null is written as null, but a repeated key fails even when its first
// value was null: in `DuplicateName` column 19 is the end of the second `"name"`. Unknown keys are
// skipped and may repeat, and a key in another letter case counts as unknown. The array form is
// stricter than the object form, since it needs all 20 values.
SERVICE_GOLDEN_SUITE(Entry, RawBridgeExplorerEntry, read_body)
SERVICE_GOLDEN_CASES(
    Entry, Case{"Empty", "{}", entry()},
    Case{"AllKinds",
         R"({"name":"a.md","size":12,"classification":"text","canReadContent":true,)"
         R"("isBrokenSymlink":false,"mtime":"2024"})",
         entry({{"name", R"("a.md")"},
                {"size", "12"},
                {"classification", R"("text")"},
                {"canReadContent", "true"},
                {"isBrokenSymlink", "false"},
                {"mtime", R"("2024")"}})},
    Case{"ClassificationObjectForm", R"({"classification":{"media":null}})",
         entry({{"classification", R"("media")"}})},
    Case{"UnknownClassification", R"({"classification":"image"})",
         "error: unknown variant `image`, expected one of `text`, `media`, `binary` at line 1 "
         "column 25"},
    Case{"SizeAsDigitsString", R"({"size":"12"})",
         "error: invalid type: string \"12\", expected u64 at line 1 column 12"},
    Case{"NegativeSize", R"({"size":-1})",
         "error: invalid value: integer `-1`, expected u64 at line 1 column 10"},
    Case{"FractionSize", R"({"size":1.5})",
         "error: invalid type: floating point `1.5`, expected u64 at line 1 column 11"},
    Case{"NumericTime", R"({"mtime":5})",
         "error: invalid type: integer `5`, expected a string at line 1 column 10"},
    Case{"NullSizeUnset", R"({"size":null})", entry()},
    Case{"DuplicateName", R"({"name":null,"name":"b"})",
         "error: duplicate field `name` at line 1 column 19"},
    Case{"RepeatedUnknownKey", R"({"x":1,"x":[2]})", entry()},
    Case{"KeyCaseMatters", R"({"Name":"a","MTime":"t"})", entry()},
    Case{"FlagAsString", R"({"canWriteContent":"true"})",
         "error: invalid type: string \"true\", expected a boolean at line 1 column 25"},
    Case{"FlagAsNumber", R"({"canWriteContent":1})",
         "error: invalid type: integer `1`, expected a boolean at line 1 column 20"},
    Case{"TrailingWhitespace", "{} \n", entry()},
    Case{"SecondValueFails", "{} {}", "error: trailing characters at line 1 column 4"},
    Case{"ShortArrayForm", R"(["a"])",
         "error: invalid length 1, expected struct RawBridgeExplorerEntry with 20 elements at "
         "line 1 column 5"});

// The shape is tried only once the text has parsed, so a syntax error or trailing text keeps its
// own message. In `BadClassificationInArray` the wrong word ends at column 22, yet the error names
// column 24, the closing bracket. The three lists stay separate, and an empty one is kept apart
// from an absent one. Either spelling of the workspace path is read, but not both together.
SERVICE_GOLDEN_SUITE(Listing, BridgeExplorerListResponse, read_body)
SERVICE_GOLDEN_CASES(
    Listing, Case{"EmptyArray", "[]", "[]"},
    Case{"EmptyObject", "{}",
         R"({"path":null,"workspace_path":null,"entries":null,"files":null,"items":null})"},
    Case{"AllThreeLists", R"({"entries":[],"files":[{}],"items":[],"workspacePath":"/w"})",
         R"({"path":null,"workspace_path":"/w","entries":[],"files":[)" + entry() +
             R"(],"items":[]})"},
    Case{"NullEntriesUnset", R"({"entries":null,"path":"/d"})",
         R"({"path":"/d","workspace_path":null,"entries":null,"files":null,"items":null})"},
    Case{"BadClassificationInArray", R"([{"classification":"x"}])",
         kNoMatch + " at line 1 column 24"},
    Case{"BothWorkspacePathKeys", R"({"workspacePath":"/a","workspace_path":"/b"})",
         kNoMatch + " at line 1 column 44"},
    Case{"Null", "null", kNoMatch + " at line 1 column 4"},
    Case{"String", R"("x")", kNoMatch + " at line 1 column 3"},
    Case{"Number", "3", kNoMatch + " at line 1 column 1"},
    Case{"NullElement", "[null]", kNoMatch + " at line 1 column 6"},
    Case{"SyntaxErrorReportedAsIs", "[{]", "error: key must be a string at line 1 column 3"},
    Case{"TrailingText", "[] x", "error: trailing characters at line 1 column 4"});

// A bare array is taken as the array form of the response, whose single value is the entry list.
// So `[{"name":"a"}]` offers a map where that list belongs, and `[]` lacks its one value. Entries
// have an array form too, in the order name, type, status, and it must hold all three.
SERVICE_GOLDEN_SUITE(GitStatus, RawBridgeExplorerGitStatusResponse, read_body)
SERVICE_GOLDEN_CASES(
    GitStatus,
    Case{"Entries", R"({"entries":[{"name":"a","status":"added"},["b","dir","deleted"]]})",
         R"({"entries":[{"name":"a","type":null,"status":"added"},)"
         R"({"name":"b","type":"dir","status":"deleted"}]})"},
    Case{"BareArrayOfEntriesFails", R"([{"name":"a"}])",
         "error: invalid type: map, expected a sequence at line 1 column 1"},
    Case{"EmptyArrayFails", "[]",
         "error: invalid length 0, expected struct RawBridgeExplorerGitStatusResponse with 1 "
         "element at line 1 column 2"},
    Case{"NullEntries", R"({"entries":null})", R"({"entries":null})"},
    Case{"EmptyObject", "{}", R"({"entries":null})"},
    Case{"DuplicateEntries", R"({"entries":[],"entries":[]})",
         "error: duplicate field `entries` at line 1 column 23"},
    Case{"DuplicateStatus", R"({"entries":[{"status":"a","status":"b"}]})",
         "error: duplicate field `status` at line 1 column 34"},
    Case{"ShortEntryArray", R"({"entries":[["a","b"]]})",
         "error: invalid length 2, expected struct RawBridgeExplorerGitStatusEntry with 3 "
         "elements at line 1 column 21"});

}  // namespace
