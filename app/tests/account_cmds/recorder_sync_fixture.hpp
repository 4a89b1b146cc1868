#pragma once
// The fixture of the recorder sync command tests: alice's minutes session for a workspace at the
// minutes service stand-in, and batches seeded into the runtime ledger of her data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account_cmds_fixture.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "app/settings/settings.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {

class RecorderSyncCommandsTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    auto service = testkit::MinutesService::start();
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
    homeserver_options_.minutes_ticket = [s = service_.get()](std::string_view user, std::string_view body) {
      return s->issue_ticket(user, body);
    };
    const std::string base = service_->base_url();
    homeserver_options_.app_config = R"({"tovra":{"minutes":{"base_url":")" + base + R"("}}})";
    AccountCommandsTest::SetUp();
  }
  static std::string code_of(const shell::FakeCall& c) {
    const base::json::Value v = answer_value(c);
    const base::json::Value* code = v.find("code");
    return code && code->as_string() ? code->as_string()->str() : c.json();
  }

  // Alice's session for ws-1: the minutes folder and her subject key.
  std::pair<std::filesystem::path, std::string> open_session(shell::FakeApp& app) {
    auto created = call(app, "minutes_create_native_session", R"({"workspaceId":"ws-1","workspacePlatform":"tovra"})");
    EXPECT_TRUE(created.ok()) << created.json();
    const base::json::Value answer = answer_value(created);
    const base::json::Value* identity = answer.find("identity");
    const base::json::Value* subject = identity ? identity->find("subject") : nullptr;
    EXPECT_TRUE(subject && subject->as_string()) << created.json();
    return {app.state<settings::SettingsLocation>()->data_dir / "minutes",
            minutes::ledger::subject_key(subject && subject->as_string() ? subject->as_string()->str() : "")};
  }

  // Alice's session for ws-1, and batch "b1" of her pen with one converted file "f1": the
  // minutes folder and her subject key.
  std::pair<std::filesystem::path, std::string> seed_ready_batch(shell::FakeApp& app) {
    const auto [root, key] = open_session(app);
    const auto wav = root / "audio.wav";
    std::filesystem::create_directories(root);
    const std::string image = minutes::archive::wav_bytes(std::vector<std::int16_t>(16'000, 1'000));
    std::ofstream(wav, std::ios::binary) << image;
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    EXPECT_TRUE(ledger.insert_recorder_sync_batch({"b1", key, "ws-1", "tovra", "pen-1", "SN7", "ready"}));
    EXPECT_TRUE(ledger.insert_recorder_sync_file({"f1", "b1", "0:/REC/a.opus", "REC/a.opus", 10, 1000, "ready_to_upload"}));
    EXPECT_TRUE(ledger.update_recorder_sync_conversion("f1", (root / "source.opus").string(), wav.string(),
                                                       static_cast<std::int64_t>(image.size())));
    return {root, key};
  }

  std::unique_ptr<testkit::MinutesService> service_;
};

}  // namespace app::testing
