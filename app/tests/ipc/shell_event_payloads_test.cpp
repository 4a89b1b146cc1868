// The shell's events whose payloads are written from records: what an emit site sends has the
// shape the contract module gives the event, and the same text the pages have always read.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/commands/settings/settings_contract.hpp"
#include "app/commands/windows/window_open_commands.hpp"
#include "app/events/events.hpp"
#include "app/ipc/ts_shape.hpp"
#include "app/ipc_codecs/shell_event_payloads.hpp"
#include "base/json/codec.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::ipc {
namespace {

std::vector<shell::EmittedEvent> emitted_as(const shell::FakeApp& app, std::string_view event) {
  std::vector<shell::EmittedEvent> found;
  for (const auto& e : app.emitted()) {
    if (e.event == event) found.push_back(e);
  }
  return found;
}

template <class R>
std::optional<std::string> mismatch_of(const std::string& json) {
  auto value = base::json::read<base::json::Value>(json);
  if (!value) return "not JSON: " + json;
  return ts_mismatch<R>(*value);
}

// The section is sent when the window opens and again when the open one is brought forward.
TEST(ShellEventPayloads, OpenSettingsSectionIsASectionRecordEachTime) {
  shell::FakeApp app{shell::AppBuilder{}};
  shell::WindowOptions main;
  main.label = "main";
  main.visible = false;
  ASSERT_TRUE(app.build_window(main));
  ASSERT_TRUE(commands::open_settings_window_internal(app, std::string("about")));
  ASSERT_TRUE(commands::open_settings_window_internal(app, std::string("account")));
  ASSERT_TRUE(commands::open_settings_window_internal(app, std::nullopt));
  auto sent = emitted_as(app, events::kSettingsOpenSection);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload, R"({"section":"about"})");
  EXPECT_EQ(sent[1].payload, R"({"section":"account"})");
  for (const auto& e : sent) {
    EXPECT_EQ(mismatch_of<SettingsSectionPayload>(e.payload), std::nullopt) << e.payload;
  }
}

// The records of the shell's events write the keys the pages read, and a payload that leaves
// the generated type is told from one that keeps it.
TEST(ShellEventPayloads, RecordsWriteTheKeysThePagesRead) {
  EXPECT_EQ(base::json::to_json(BridgeExplorerUploadProgress{
                .upload_id = "u\"1", .uploaded = 1024, .total = 2048}),
            R"({"uploadId":"u\"1","uploaded":1024,"total":2048})");
  EXPECT_EQ(base::json::to_json(commands::settings_contract::CustomServer{
                .enabled = true, .server = "https://minutes.example"}),
            R"({"enabled":true,"server":"https://minutes.example"})");
  struct Case {
    const char* payload;
    bool fits;
  };
  const Case progress[] = {
      {R"({"uploadId":"u","uploaded":0,"total":0})", true},
      {R"({"uploadId":"u","uploaded":"1","total":2})", false},
      {R"({"uploaded":1,"total":2})", false},
  };
  for (const auto& c : progress) {
    EXPECT_EQ(mismatch_of<BridgeExplorerUploadProgress>(c.payload) == std::nullopt, c.fits)
        << c.payload;
  }
  EXPECT_NE(mismatch_of<commands::settings_contract::CustomServer>("{}"), std::nullopt);
  EXPECT_NE(mismatch_of<SettingsSectionPayload>(R"({"section":3})"), std::nullopt);
}

}  // namespace
}  // namespace app::ipc
