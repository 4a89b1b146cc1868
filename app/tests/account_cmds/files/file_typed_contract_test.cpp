// The typed contract of the bridge explorer's file commands and of the local file commands: each
// command run with alice signed in, against the test homeserver's bridge service, the work
// platform double and files of her media store, its answer held to the TypeScript type the front
// end's contract module gives it. An answer of raw bytes is held to a type that names them.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "account_cmds/family_contract_cases.hpp"
#include "account_cmds/platform_commands_fixture.hpp"
#include "app/commands/bridges/bridge_explorer_file_contract.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/files/local_file_contract.hpp"
#include "app/ipc/ts_shape.hpp"
#include "app/ipc/ts_types.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/temp_dir.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

// Drives two command families through a signed-in fake app and checks the form of every answer.
// The templated helper first walks the family to build a map from command name to a shape check
// and the printed type, then runs the cases in table order and picks the check by the kind of
// answer that came back. The fixture seeds the files that the cases name, so paths and workspace
// ids in the tables must match what SetUp puts in place. Each test then looks closer at answers
// for which matching the type alone says too little.
struct Checked {
  ipc::TsShapeCheck shape;
  std::string type;
};

// Runs each case; a JSON answer is held to its command's type, a bytes answer to a type that
// admits an ArrayBuffer. Every command of the family must have a case.
template <class Family>
void expect_answers_or_bytes_of_their_types(const std::vector<FamilyCase>& cases, Family family,
                                   const std::function<shell::FakeCall(const FamilyCase&)>& run) {
  std::map<std::string, Checked> checks;
  // The visitor receives one value per command and uses only its static type and its name, so no
  // command runs here.
  family([&](auto command) {
    using Result = typename decltype(command)::Result;
    ipc::TsTypes types;
    std::string type = "null";
    // A void result has no type to print, so its text stays "null". The declarations are appended
    // because a result may only refer to a named type, and the search for ArrayBuffer below has to
    // see inside that type too.
    if constexpr (!std::is_void_v<Result>) type = types.type_of<Result>() + "\n" + types.declarations();
    checks.emplace(std::string(command.name), Checked{&ipc::ts_shape_check<Result>, type});
  });
  std::set<std::string> covered;
  for (const auto& c : cases) {
    auto check = checks.find(c.command);
    // A failed ASSERT leaves this helper only: the remaining cases and the coverage check are
    // skipped, but the calling test goes on after the call.
    ASSERT_NE(check, checks.end()) << c.command << " is not a command of the family";
    auto answer = run(c);
    ASSERT_TRUE(answer.ok()) << c.command << " " << c.args << ": " << answer.json();
    // Recorded before the branch on the answer's kind, so a command that answers only in bytes
    // still counts as covered.
    covered.insert(c.command);
    if (answer.answer().kind == shell::Answer::Kind::Bytes) {
      EXPECT_NE(check->second.type.find("ArrayBuffer"), std::string::npos)
          << c.command << " answered bytes, its type is " << check->second.type;
      continue;
    }
    auto value = base::json::read<Value>(answer.json());
    ASSERT_TRUE(value) << answer.json();
    // An empty result means the value fits. The text behind it is read only when the expectation
    // fails, so the dereference in the message below never meets an empty one.
    auto mismatch = check->second.shape(*value);
    EXPECT_FALSE(mismatch) << c.command << " answered " << answer.json() << ": " << *mismatch;
  }
  for (const auto& [name, check] : checks) {
    EXPECT_TRUE(covered.count(name)) << name << " has no case";
  }
}

class FileTypedContractTest : public PlatformCommandsTest {
 protected:
  void SetUp() override {
    // The base goes first, since everything below works on its homeserver and platform double.
    PlatformCommandsTest::SetUp();
    bridge().set_provider("hosted");
    bridge().put_file("w1", "docs/readme.md", "# Hello");
    bridge().put_file("w1", "site/index.html", "<h1>Hi</h1>");
    // An absolute path outside the workspace's own tree, read by the external download cases.
    bridge().put_external_file("w1", "/tmp/out/report.txt", "done\n");
    platform_->add_workspace(Value::object({{"id", "ws-1"}, {"name", "Docs"}}),
                             {"@alice:localhost"});
    platform_->add_workspace_file("ws-1", "PRIMARY", testkit::PlatformService::folder("docs"));
    // The length of 6 counts 0x89, P, N, G, CR and LF. The explorer test compares these exact
    // bytes, so a change here must be made there as well.
    platform_->add_workspace_file(
        "ws-1", "PRIMARY",
        testkit::PlatformService::file("docs/logo.png", std::string("\x89PNG\r\n", 6), "v1",
                                       "image/png"));
    local_.emplace();
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before a command reads it.
    std::ofstream(local_->path() / "data.txt") << "payload";
  }
  testkit::BridgeService& bridge() { return hs_->bridge_service(); }
  // `rest` is raw JSON members without braces. It must not be empty, as the prefix ends in a
  // comma: "path":"a" gives {"provider":"hosted","workspaceId":"w1","path":"a"}.
  static std::string on_bridge(std::string_view rest) {
    return R"({"provider":"hosted","workspaceId":"w1",)" + std::string(rest) + "}";
  }
  // The same splice as on_bridge, aimed at the files seeded under ws-1.
  static std::string on_platform(std::string_view rest) {
    return R"({"provider":"wexel-bridge","workspaceId":"ws-1","sourceType":"wexel",)" +
           std::string(rest) + "}";
  }
  // A file written into alice's media store; its path.
  static std::string stored_file(shell::FakeApp& app, const std::string& name,
                                 const std::string& content) {
    auto state = app.state<commands::AppState>();
    auto root = state->core->active_media_store_root();
    // EXPECT with an early return stands in for ASSERT, which cannot be used in a function that
    // returns a value. The caller gets an empty path.
    EXPECT_TRUE(root.has_value());
    if (!root) return "";
    fs::path file = *root / "objects" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }
  std::string describe_args() const {
    return Value::object({{"paths", Value::array({(local_->path() / "data.txt").string()})}})
        .to_string();
  }
  // Empty until SetUp fills it, so describe_args must not be called earlier.
  std::optional<testkit::TempDir> local_;
};

TEST_F(FileTypedContractTest, EveryExplorerFileCommandAnswersItsContractType) {
  with_app([&](shell::FakeApp& app) {
    pick_files(app, {(local_->path() / "data.txt").string()});
    auto described =
        answer_value(call(app, "bridge_explorer_describe_local_files", describe_args()));
    ASSERT_TRUE(described.is_array() && !described.as_array()->empty())
        << base::json::to_json(described);
    // The id exists only in a describe answer, hence this call ahead of the table. The table
    // describes the same file again before it uploads, so the upload relies on the first selection
    // still being valid then.
    const std::string selection = *(*described.as_array())[0].find("selectionId")->as_string();
    const std::string upload =
        Value::object({{"request", Value::object({{"uploadId", "u1"},
                                                  {"provider", "hosted"},
                                                  {"workspaceId", "w1"},
                                                  {"directoryPath", "docs"},
                                                  {"selectionId", selection},
                                                  {"autoExtract", false},
                                                  {"stripFirstDirectory", false}})}})
            .to_string();
    const std::string preview =
        Value::object({{"request", Value::object({{"workspaceId", "w1"},
                                                  {"bridgeProvider", "hosted"},
                                                  {"path", "site/index.html"},
                                                  {"title", "Index"},
                                                  {"notice", "Scripts are off"}})}})
            .to_string();
    // Commands repeat to reach both sources and both the text and binary forms. The limit of 100
    // bytes is well above the seeded files, the 7 bytes of "# Hello" and the 6 of the logo.
    const std::vector<FamilyCase> cases = {
        {"bridge_explorer_describe_local_files", describe_args()},
        {"bridge_explorer_preview_file", on_bridge(R"("path":"docs/readme.md")")},
        {"bridge_explorer_preview_file", on_bridge(R"("path":"docs/readme.md","binary":true)")},
        {"bridge_explorer_preview_file", on_platform(R"("path":"docs/logo.png")")},
        {"bridge_explorer_download_file",
         on_bridge(R"("path":"docs/readme.md","binary":false,"maxBytes":100)")},
        {"bridge_explorer_download_file",
         on_platform(R"("path":"docs/logo.png","binary":true,"maxBytes":100)")},
        {"bridge_explorer_download_external_file", on_bridge(R"("path":"/tmp/out/report.txt")")},
        {"bridge_explorer_download_external_file",
         on_bridge(R"("path":"/tmp/out/report.txt","binary":true)")},
        {"bridge_explorer_save_file",
         on_bridge(R"("path":"docs/readme.md","reveal":false,"temporary":true)")},
        {"bridge_explorer_save_file",
         on_platform(R"("path":"docs/logo.png","reveal":false,"temporary":true)")},
        {"bridge_explorer_upload_file", upload},
        {"bridge_explorer_open_html_preview", preview},
    };
    expect_answers_or_bytes_of_their_types(
        cases, [](auto visit) { commands::bridge_explorer_file_contract::for_each_command(visit); },
        [&](const FamilyCase& c) { return call(app, c.command, c.args); });
    // The JSON form of a file carries its bytes and its content type; raw bytes answer null as
    // JSON, so the union's check alone would admit any JSON form.
    {
      const Value file = answer_value(
          call(app, "bridge_explorer_preview_file", on_platform(R"("path":"docs/logo.png")")));
      ASSERT_TRUE(file.is_object() && file.find("bytes") && file.find("contentType"))
          << file.to_string();
      // The bytes are plain numbers in JSON: 0x89 is 137, P is 80, N is 78, G is 71, CR is 13 and
      // LF is 10.
      EXPECT_EQ(file.find("bytes")->to_string(), "[137,80,78,71,13,10]");
      EXPECT_EQ(*file.find("contentType"), Value("image/png"));
    }
    // A second run of the file-returning cases, holding their JSON answers to FileBytes itself.
    // The prefixes also take in the external download but leave out
    // bridge_explorer_open_html_preview, which has "preview" only at its end.
    for (const FamilyCase& c : cases) {
      if (!c.command.starts_with("bridge_explorer_preview") &&
          !c.command.starts_with("bridge_explorer_download")) {
        continue;
      }
      auto answer = call(app, c.command, c.args);
      if (answer.answer().kind == shell::Answer::Kind::Bytes) continue;
      auto value = base::json::read<Value>(answer.json());
      ASSERT_TRUE(value) << answer.json();
      auto mismatch = ipc::ts_mismatch<commands::bridge_explorer_file_contract::FileBytes>(*value);
      EXPECT_FALSE(mismatch) << c.command << " answered " << answer.json() << ": " << *mismatch;
    }
  });
}

TEST_F(FileTypedContractTest, EveryLocalFileCommandAnswersItsContractType) {
  with_app([&](shell::FakeApp& app) {
    const std::string text = stored_file(app, "notes.txt", "line one");
    const std::string path = Value::object({{"path", text}}).to_string();
    // Reveal and open appear once each, and the path lists at the end of the test count on that.
    const std::vector<FamilyCase> cases = {
        {"media_read_text_file", path},
        {"media_read_file_bytes", path},
        {"media_read_file_bytes",
         Value::object({{"path", text}, {"maxBytes", std::uint64_t{100}}}).to_string()},
        {"media_reveal_in_folder", path},
        {"open_local_file", path},
        {"detect_local_file_app", R"({"extension":"pdf"})"},
        {"detect_local_file_app", R"({"extension":"exe"})"},
    };
    expect_answers_or_bytes_of_their_types(
        cases, [](auto visit) { commands::local_file_contract::for_each_command(visit); },
        [&](const FamilyCase& c) { return call(app, c.command, c.args); });
    EXPECT_EQ(call(app, "media_read_text_file", path).json(), R"("line one")");
    // Copied by value, so the answer outlives the temporary call object it is taken from.
    const shell::Answer bytes = call(app, "media_read_file_bytes", path).answer();
    ASSERT_EQ(bytes.kind, shell::Answer::Kind::Bytes) << bytes.json;
    EXPECT_EQ(std::string(bytes.bytes.begin(), bytes.bytes.end()), "line one");
    EXPECT_EQ(call(app, "detect_local_file_app", R"({"extension":"exe"})").json(), "null");
    // Exactly one entry is expected, in canonical form, so a path that runs through a symbolic
    // link is compared as resolved.
    EXPECT_EQ(app.revealed_paths(), std::vector<std::string>{fs::canonical(text).string()});
    EXPECT_EQ(app.opened_paths(), std::vector<std::string>{fs::canonical(text).string()});
  });
}

}  // namespace
}  // namespace app::testing
