// The window-state document reader and the window payload writers.

#include "app/ipc_codecs/window_payloads.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace app::ipc {
namespace {

using base::json::to_json;

// Checks that one damaged window entry does not cost the user the others, and pins the JSON the
// window payloads are written as. Reading a document gives a map of usable windows and a list of
// skipped names with reasons; the read as a whole fails when the text is not valid JSON or its top
// level is not an object. The writer half builds payloads in C++ and compares their full text,
// with attention to which empty fields become null and which disappear.
TEST(WindowStateDocument, EntriesExtraKeysAndDamagedWindows) {
  auto doc = read_window_state_document(R"( {
    "main": {"width":1100,"height":720,"x":-40,"y":10,"maximized":false,"fullscreen":false,
             "visible":true,"decorations":true},
    "settings": [800, 600, 0, 0, true, false, "HDMI-1"],
    "no-flag": {"width":1,"height":1,"x":0,"y":0,"fullscreen":false},
    "negative": {"width":-1,"height":1,"x":0,"y":0,"maximized":false,"fullscreen":false},
    "fraction": {"width":3000000000.5,"height":1,"x":0,"y":0,"maximized":false,"fullscreen":false},
    "twice": {"width":1,"width":1,"height":1,"x":0,"y":0,"maximized":false,"fullscreen":false},
    "main": {"width":1200,"height":800,"x":0,"y":0,"maximized":true,"fullscreen":false,
             "monitor_name":"eDP-1"}
  } )");
  ASSERT_TRUE(doc) << doc.error();
  // Seven entries go in: four are skipped, and the two named main end up as one, so main and
  // settings remain.
  ASSERT_EQ(doc->windows.size(), 2u);
  // A repeated window name is allowed and the later entry wins, whereas a repeated key inside an
  // entry, as in "twice", gets that entry skipped.
  EXPECT_EQ(doc->windows.at("main"), (PersistedWindowState{1200, 800, 0, 0, true, false, "eDP-1"}));
  EXPECT_EQ(doc->windows.at("settings"),
            (PersistedWindowState{800, 600, 0, 0, true, false, "HDMI-1"}));
  // Skipped entries keep the document's order, and their reasons carry no line or column.
  EXPECT_EQ(doc->skipped,
            (std::vector<std::pair<std::string, std::string>>{
                {"no-flag", "missing field `maximized`"},
                {"negative", "invalid value: integer `-1`, expected u32"},
                {"fraction", "invalid type: floating point `3000000000.5`, expected u32"},
                {"twice", "duplicate field `width`"},
            }));
  auto first_main = read_window_state_document(
      R"({"main":{"width":1,"height":2,"x":-40,"y":3,"maximized":false,"fullscreen":true}})");
  ASSERT_TRUE(first_main);
  // The earlier main with x -40 was replaced, so this document shows that a negative position is
  // kept. The two flags differ, which would expose a swap of maximized and fullscreen.
  EXPECT_EQ(first_main->windows.at("main"),
            (PersistedWindowState{1, 2, -40, 3, false, true, std::nullopt}));

  EXPECT_TRUE(read_window_state_document("{}")->windows.empty());
  EXPECT_EQ(read_window_state_document("[]").error(), "the window state is not a JSON object");
  // An empty main alone would only be skipped; the text after the closing brace is what makes the
  // whole read fail.
  EXPECT_FALSE(read_window_state_document(R"({"main":{}} x)"));
}

TEST(WindowPayloads, WrittenForms) {
  // The two optionals follow different rules: an empty room id is written as null, but an empty
  // expiry leaves its key out.
  MeetingInvitation invitation{std::nullopt, "$e",          "@s:x",      "S",
                                    "123",        "https://m/j", std::nullopt};
  MeetingInvitation expiring = invitation;
  expiring.room_id = "!r";
  expiring.expires_in_seconds = 30;
  // JSON has no NaN, so this scale factor is expected as null.
  ScreenCapturePayload capture{
      "s", "data:image/png;base64,AA", 10, 20, std::numeric_limits<double>::quiet_NaN(), true};
  OrganizationSelection orgs{{"o1", "One", "active", "admin", true}, {}};
  // The written text is owned because to_json returns a temporary; the expected text can be a view
  // because it points at a literal.
  std::vector<std::pair<std::string, std::string_view>> cases = {
      {to_json(std::vector{invitation, expiring}),
       R"([{"roomId":null,"eventId":"$e","senderId":"@s:x","senderDisplayName":"S",)"
       R"("code":"123","joinUrl":"https://m/j"},{"roomId":"!r","eventId":"$e","senderId":"@s:x",)"
       R"("senderDisplayName":"S","code":"123","joinUrl":"https://m/j","expiresInSeconds":30}])"},
      {to_json(capture),
       R"({"sessionId":"s","dataUrl":"data:image/png;base64,AA","width":10,"height":20,)"
       R"("scaleFactor":null,"showMagnifier":true})"},
      {to_json(HtmlPreviewTabsPayload{{}, std::nullopt, true, false, "Pin", "Unpin"}),
       R"({"tabs":[],"activeTabId":null,"pinnable":true,"pinned":false,"pinLabel":"Pin",)"
       R"("unpinLabel":"Unpin"})"},
      {to_json(HtmlPreviewTabsPayload{
           {{7, "a.html", "A", "/w/a.html", "", "html-preview://7"}}, 7, false, false, "", ""}),
       R"({"tabs":[{"tabId":7,"label":"a.html","title":"A","path":"/w/a.html","notice":"",)"
       R"("src":"html-preview://7"}],"activeTabId":7,"pinnable":false,"pinned":false,)"
       R"("pinLabel":"","unpinLabel":""})"},
      {to_json(orgs),
       R"({"current":{"id":"o1","name":"One","status":"active","role":"admin","current":true},)"
       R"("organizations":[]})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace app::ipc
