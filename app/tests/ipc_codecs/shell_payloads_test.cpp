// Golden tables of the shell payloads: written forms, and read forms through every entry point.

#include "app/ipc_codecs/shell_payloads.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace app::ipc {
namespace {

using base::json::to_json;
using matrix_core::testing::check_cases;

// Pins the exact JSON text of the shell payloads, so a change in key order, spelling, null
// handling or number form fails here. Some payloads are built in C++ and compared with the full
// text from to_json. Others go through check_cases, where a row pairs an input text with either
// the text written after reading it or "error: " and the reader's message. The geometry of an
// auxiliary window is also read from a parsed value, where an error carries no text position, and
// from raw text, where it does.
TEST(UpdateState, ProgressAndNulls) {
  UpdateState idle;
  UpdateState downloading;
  downloading.enabled = downloading.downloading = downloading.auto_update = true;
  downloading.version = "1.2.0";
  downloading.progress = UpdateProgress{5, std::nullopt};
  // Empty optionals are written as null and keep their key; none is left out, so the page can rely
  // on a fixed set of keys.
  EXPECT_EQ(to_json(idle),
            R"({"enabled":false,"checking":false,"checked":false,"updateAvailable":false,)"
            R"("updateDownloaded":false,"downloading":false,"version":null,"body":null,)"
            R"("progress":null,"error":null,"autoUpdate":false})");
  EXPECT_EQ(to_json(downloading),
            R"({"enabled":true,"checking":false,"checked":false,"updateAvailable":false,)"
            R"("updateDownloaded":false,"downloading":true,"version":"1.2.0","body":null,)"
            R"("progress":{"downloaded":5,"total":null},"error":null,"autoUpdate":true})");
}

TEST(TestVersions, PlatformsDefaultAndRequiredVersion) {
  // A default covers an absent key, not a null one: without platforms the result is an empty list,
  // but "platforms":null is an error. An array fills the fields in order, so ["2.0","n"] gives
  // version and notes, and the missing tail takes its defaults.
  check_cases<TestVersionsResponse>({
      {R"({"versions":[]})", R"({"versions":[]})"},
      {R"({"versions":[{"version":"1.0"},["2.0","n"]]})",
       R"({"versions":[{"version":"1.0","notes":null,"pubDate":null,"platforms":[]},)"
       R"({"version":"2.0","notes":"n","pubDate":null,"platforms":[]}]})"},
      {R"({"versions":[{"version":"1.0","platforms":null}]})",
       "error: invalid type: null, expected a sequence"},
      {R"({"versions":[{"notes":"n"}]})", "error: missing field `version`"},
      {R"({"versions":{}})", "error: invalid type: map, expected a sequence"},
      {R"({})", "error: missing field `versions`"},
  });
}

TEST(CurrentOrganization, BareOrEmpty) {
  // The object form may omit the domain, while the array form must hold its one element, so {}
  // reads as null and [] is an error.
  check_cases<CurrentOrganization>({
      {R"({})", R"({"domain":null})"},
      {R"({"domain":null})", R"({"domain":null})"},
      {R"({"domain":"corp.example","other":1})", R"({"domain":"corp.example"})"},
      {R"(["corp.example"])", R"({"domain":"corp.example"})"},
      {R"([])", "error: invalid length 0, expected struct CurrentOrganization with 1 element"},
  });
}

TEST(DeepLinkNavigation, ThreadRootNullWhenAbsent) {
  EXPECT_EQ(to_json(DeepLinkNavigationRequest{"!r:x", std::nullopt}),
            R"({"roomId":"!r:x","threadRootEventId":null})");
  EXPECT_EQ(to_json(DeepLinkNavigationRequest{"!r:x", "$t"}),
            R"({"roomId":"!r:x","threadRootEventId":"$t"})");
}

TEST(InviteeSelection, KeysInSortedOrderAndTheScript) {
  EXPECT_EQ(invitee_selection_value({}, "op").to_string(), R"({"invitees":[],"operationId":"op"})");
  // The JSON goes into the script as an object literal, so its escaping is what keeps a quote in a
  // display name from ending the string.
  EXPECT_EQ(invitee_selection_script({{"@a:x", "A \"quoted\""}}, "op-1"),
            "window.dispatchEvent(new CustomEvent('messenger-meeting-invitees-selected', { "
            R"(detail: {"invitees":[{"displayName":"A \"quoted\"","userId":"@a:x"}],)"
            R"("operationId":"op-1"} }));)");
}

TEST(AuxiliaryWindowGeometry, SavedGeometryOfAnEntry) {
  // Only scale_factor has a default, so four array elements are enough and three are not. The
  // integer 2 is accepted for it and written as 2.0. The value 2147483648 is one past the largest
  // i32.
  check_cases<AuxiliaryWindowGeometry>({
      {R"({"width":800,"height":600,"x":-1200,"y":40})",
       R"({"width":800,"height":600,"x":-1200,"y":40,"scale_factor":0.0})"},
      {R"({"width":800,"height":600,"x":0,"y":0,"scale_factor":2,"monitor":"HDMI-1"})",
       R"({"width":800,"height":600,"x":0,"y":0,"scale_factor":2.0})"},
      {R"([800,600,1,2])", R"({"width":800,"height":600,"x":1,"y":2,"scale_factor":0.0})"},
      {R"([800,600,1,2,1.5])", R"({"width":800,"height":600,"x":1,"y":2,"scale_factor":1.5})"},
      {R"([800,600,1])",
       "error: invalid length 3, expected struct AuxiliaryWindowGeometry with 5 elements"},
      {R"({"width":-1,"height":600,"x":0,"y":0})",
       "error: invalid value: integer `-1`, expected u32"},
      {R"({"width":1.5,"height":600,"x":0,"y":0})",
       "error: invalid type: floating point `1.5`, expected u32"},
      {R"({"width":1,"height":1,"x":2147483648,"y":0})",
       "error: invalid value: integer `2147483648`, expected i32"},
      {R"({"width":1,"height":1,"x":0,"y":0,"scale_factor":null})",
       "error: invalid type: null, expected f64"},
      {R"({"width":1,"height":1,"x":0})", "error: missing field `y`"},
  });
  // Null is an entry without geometry; the text of the context file refuses a repeated key.
  auto none = read_auxiliary_geometry(base::json::Value());
  // Two layers are checked: the read succeeded, and the optional it returned is empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto bad = read_auxiliary_geometry(*base::json::parse(R"({"width":1})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().reason(), "missing field `height`");
  // The column is that of the closing quote of the second key: the first pair with its brace and
  // comma takes columns 1 to 11, and the second "width" takes 12 to 18.
  EXPECT_EQ(matrix_core::testing::read_text<AuxiliaryWindowGeometry>(
                R"({"width":1,"width":1,"height":1,"x":0,"y":0})"),
            "error: duplicate field `width` at line 1 column 18");
}

}  // namespace
}  // namespace app::ipc
