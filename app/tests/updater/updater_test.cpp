// The updater against an update feed on loopback: a signed release is found, downloaded with
// progress, verified and installed over the executable; a tampered or foreign-signed package is
// refused and nothing is replaced; an install killed at any moment leaves a whole program.

#include "app/updater/updater.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/events/events.hpp"
#include "base/runtime/testing.hpp"
#include "support/settings_app.hpp"
#include "app/ipc/command_table.hpp"
#include "app/updater/commands.hpp"
#include "app/updater/restart.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "testkit/update_server.hpp"

namespace app::updater {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with no arguments; true when it started and exited 0.
bool starts(const std::filesystem::path& program) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class UpdaterTest : public testing::SettingsAppTest {
 protected:
  void SetUp() override {
    SettingsAppTest::SetUp();
    auto ca = testkit::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_.emplace(std::move(*ca));
    auto server = testkit::UpdateServer::start(*ca_);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    auto signer = testkit::MinisignSigner::generate();
    ASSERT_TRUE(signer) << signer.error();
    signer_.emplace(std::move(*signer));

    old_program_ = read_all("/bin/true");
    new_program_ = read_all("/bin/echo");
    ASSERT_FALSE(old_program_.empty());
    ASSERT_FALSE(new_program_.empty());
    std::filesystem::create_directories(root_ / "opt");
    executable_ = root_ / "opt" / "tovra";
    std::ofstream(executable_, std::ios::binary) << old_program_;
    std::filesystem::permissions(executable_, std::filesystem::perms::owner_all);

    base::http::ClientOptions options;
    options.ca_file = ca_->ca_cert_file();
    client_ = std::make_shared<base::http::Client>(io_.get_executor(), options);
    env_ = std::make_shared<UpdaterEnvironment>();
    env_->config.endpoints = {server_->endpoint()};
    env_->config.public_key = signer_->public_key_base64();
    env_->config.current_version = "1.0.0";
    env_->config.executable = executable_;
    env_->client = client_;
    env_->restart = [this] { ++restarts_; };
    manager_ = std::make_shared<UpdaterManager>(true);
  }
  void TearDown() override {
    client_.reset();
    env_.reset();
    server_.reset();
    SettingsAppTest::TearDown();
  }

  testkit::PublishedRelease release(std::string version, std::string package) {
    testkit::PublishedRelease r;
    r.version = std::move(version);
    r.notes = "Faster sync";
    r.signature = signer_->sign_base64(package);
    r.package = std::move(package);
    return r;
  }
  UpdaterState check() {
    return base::testing::run_until_complete(io_, check_and_download_update(*app_, manager_, env_));
  }
  std::expected<void, CoreError> apply(std::optional<std::string> version = std::nullopt) {
    return base::testing::run_until_complete(io_, apply_update(*app_, manager_, env_, std::move(version)));
  }
  std::vector<UpdaterState> published() {
    std::vector<UpdaterState> out;
    for (auto& e : app_->emitted()) {
      if (e.event != events::kUpdateStateChanged) continue;
      auto state = base::json::read<UpdaterState>(e.payload);
      EXPECT_TRUE(state) << e.payload;
      if (state) out.push_back(*state);
    }
    return out;
  }
  void expect_untouched() {
    EXPECT_EQ(read_all(executable_), old_program_);
    EXPECT_EQ(restarts_, 0);
    for (const auto& e : std::filesystem::directory_iterator(executable_.parent_path())) {
      EXPECT_EQ(e.path().filename(), "tovra") << "left behind: " << e.path();
    }
  }

  asio::io_context io_;
  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::UpdateServer> server_;
  std::optional<testkit::MinisignSigner> signer_;
  std::string old_program_, new_program_;
  std::filesystem::path executable_;
  std::shared_ptr<base::http::Client> client_;
  std::shared_ptr<UpdaterEnvironment> env_;
  std::shared_ptr<UpdaterManager> manager_;
  int restarts_ = 0;
};

TEST_F(UpdaterTest, ASignedReleaseIsDownloadedWithProgressThenInstalledAndRestartedInto) {
  server_->publish(release("1.1.0", new_program_));
  UpdaterState state = check();
  EXPECT_EQ(state.error, std::nullopt);
  EXPECT_TRUE(state.checked);
  EXPECT_FALSE(state.checking);
  EXPECT_TRUE(state.update_available);
  EXPECT_TRUE(state.update_downloaded);
  EXPECT_FALSE(state.downloading);
  EXPECT_EQ(state.version, "1.1.0");
  EXPECT_EQ(state.body, "Faster sync");
  EXPECT_EQ(state.progress, std::nullopt);
  EXPECT_EQ(server_->feed_requests(),
            std::vector<std::string>{"/messenger/update/linux/x86_64/1.0.0"});
  // A check downloads but installs nothing.
  EXPECT_EQ(read_all(executable_), old_program_);

  // Progress grew chunk by chunk up to the announced size.
  std::uint64_t last = 0;
  bool any = false;
  for (const auto& s : published()) {
    if (!s.progress || s.progress->downloaded == 0) continue;
    any = true;
    EXPECT_GE(s.progress->downloaded, last);
    EXPECT_EQ(s.progress->total, new_program_.size());
    last = s.progress->downloaded;
  }
  EXPECT_TRUE(any);
  EXPECT_EQ(last, new_program_.size());

  // A second check finds the same version held and downloads nothing.
  state = check();
  EXPECT_TRUE(state.update_downloaded);
  EXPECT_EQ(server_->package_downloads(), 1u);

  ASSERT_TRUE(apply());
  EXPECT_EQ(server_->package_downloads(), 1u);  // the held package was installed
  EXPECT_EQ(read_all(executable_), new_program_);
  EXPECT_TRUE(starts(executable_));
  EXPECT_EQ(std::filesystem::status(executable_).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdaterTest, ATamperedOrForeignSignedPackageIsRefusedAndNothingIsReplaced) {
  struct Case {
    std::string name;
    testkit::PublishedRelease release;
  };
  auto other = *testkit::MinisignSigner::generate();
  std::string tampered = new_program_;
  tampered[tampered.size() / 2] ^= 0x01;
  auto tampered_release = release("1.1.0", new_program_);
  tampered_release.package = tampered;
  auto foreign = release("1.1.0", new_program_);
  foreign.signature = other.sign_base64(new_program_);
  auto legacy_tampered = release("1.1.0", new_program_);
  legacy_tampered.signature = signer_->sign_base64(new_program_, /*prehashed=*/false);
  legacy_tampered.package = tampered;
  auto garbage = release("1.1.0", new_program_);
  garbage.signature = "bm90IGEgc2lnbmF0dXJl";
  for (const Case& c : std::vector<Case>{{"tampered", tampered_release},
                                         {"another key", foreign},
                                         {"tampered, not prehashed", legacy_tampered},
                                         {"not a signature", garbage}}) {
    server_->publish(c.release);
    UpdaterState state = check();
    ASSERT_TRUE(state.error) << c.name;
    EXPECT_TRUE(state.error->starts_with("download update: ")) << c.name << ": " << *state.error;
    EXPECT_TRUE(state.update_available) << c.name;
    EXPECT_FALSE(state.update_downloaded) << c.name;
    EXPECT_FALSE(state.downloading) << c.name;
    auto applied = apply();
    ASSERT_FALSE(applied) << c.name;
    EXPECT_TRUE(applied.error().text().starts_with("download update: ")) << c.name;
    expect_untouched();
  }
}

TEST_F(UpdaterTest, NoUpdateIsNotAnErrorForTheCheckButIsForTheApply) {
  UpdaterState state = check();
  EXPECT_TRUE(state.checked);
  EXPECT_FALSE(state.update_available);
  EXPECT_EQ(state.error, std::nullopt);

  server_->publish(release("1.0.0", new_program_));  // not newer than the running version
  state = check();
  EXPECT_FALSE(state.update_available);

  auto applied = apply("   ");  // blank: no version
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "No update is available.");
  state = manager_->state();
  EXPECT_TRUE(state.checked);
  EXPECT_FALSE(state.update_available);
  EXPECT_EQ(state.version, std::nullopt);
  EXPECT_EQ(state.error, "No update is available.");
  expect_untouched();
}

TEST_F(UpdaterTest, APackageWithoutContentLengthReportsNoTotal) {
  auto r = release("2.0.0-beta.1", new_program_);
  r.chunked = true;
  server_->publish(r);
  ASSERT_TRUE(apply());
  bool any = false;
  for (const auto& s : published()) {
    if (!s.progress || s.progress->downloaded == 0) continue;
    any = true;
    EXPECT_EQ(s.progress->total, std::nullopt);
  }
  EXPECT_TRUE(any);
  EXPECT_EQ(read_all(executable_), new_program_);
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdaterTest, TheTestChannelInstallsTheVersionAskedFor) {
  auto applied = apply("1.2.0");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "The test update channel is not configured.");

  env_->config.endpoints = {server_->test_endpoint()};
  for (std::string bad : {"1.2.0/../../x", "1.2"}) {
    applied = apply(bad);
    ASSERT_FALSE(applied) << bad;
    EXPECT_EQ(applied.error().text(), "invalid test update version: " + bad);
  }
  applied = apply("9.9.9");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "Version 9.9.9 is not available for this platform.");
  expect_untouched();

  // An older version than the running one installs all the same.
  server_->publish_test_version(release("0.9.0", new_program_));
  ASSERT_TRUE(apply(" 0.9.0 "));
  EXPECT_EQ(read_all(executable_), new_program_);
  EXPECT_EQ(test_channel_root({server_->endpoint()}), std::nullopt);
}

TEST_F(UpdaterTest, ARefusedBuildOrAnHttpFeedEndsInTheStatesError) {
  env_->config.endpoints = {"http://127.0.0.1:1/messenger/update/{{target}}/{{arch}}/{{current_version}}"};
  UpdaterState state = check();
  ASSERT_TRUE(state.error);
  EXPECT_TRUE(state.error->starts_with("prepare updater: ")) << *state.error;
  EXPECT_FALSE(state.checking);
  // A new check clears the old error first.
  env_->config.endpoints = {server_->endpoint()};
  state = check();
  EXPECT_EQ(state.error, std::nullopt);
}

TEST_F(UpdaterTest, AutomaticUpdatesSwitchIsSavedAndPublished) {
  auto state = manager_->set_auto_update(*app_, false);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->auto_update);
  EXPECT_FALSE(*settings::resolve_auto_update(*app_));
  EXPECT_FALSE(published().back().auto_update);
}

TEST_F(UpdaterTest, AnInstallKilledAtAnyMomentLeavesAWholeProgramThatStarts) {
  // A big package makes the write take long enough to be cut in the middle.
  std::string big = new_program_ + std::string(32u << 20, '\0');
  int killed_midway = 0;
  for (int round = 0; round < 12; ++round) {
    std::ofstream(executable_, std::ios::binary | std::ios::trunc) << old_program_;
    pid_t child = fork();
    if (child == 0) {
      auto r = install_package(executable_, big);
      _exit(r ? 0 : 1);
    }
    // Kill at a different moment each round: at once, or once the new file is being written.
    if (round % 3 != 0) {
      for (int spin = 0; spin < 100000; ++spin) {
        bool writing = false;
        for (const auto& e : std::filesystem::directory_iterator(executable_.parent_path())) {
          if (e.path().filename().string().starts_with(".tovra.update-")) writing = true;
        }
        if (writing) break;
      }
      for (int spin = 0; spin < round * 2000; ++spin) {
        asm volatile("" ::: "memory");
      }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string now = read_all(executable_);
    ASSERT_TRUE(now == old_program_ || now == big) << "round " << round << ": " << now.size();
    EXPECT_TRUE(starts(executable_)) << "round " << round;
    if (now == old_program_ && WIFSIGNALED(status)) ++killed_midway;
  }
  EXPECT_GT(killed_midway, 0);
  // The next install clears what the killed ones left and succeeds.
  ASSERT_TRUE(install_package(executable_, new_program_));
  EXPECT_EQ(read_all(executable_), new_program_);
  for (const auto& e : std::filesystem::directory_iterator(executable_.parent_path())) {
    EXPECT_EQ(e.path().filename(), "tovra");
  }
}

TEST_F(UpdaterTest, TheCommandsAnswerWithTheStateOrTheErrorObject) {
  auto runtime = std::make_shared<base::Runtime>();
  auto table = std::make_shared<ipc::CommandTable>();
  register_update_commands(*table);
  shell::AppBuilder builder;
  builder.manage(runtime);
  builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
    return table->dispatch(app, std::move(invoke));
  });
  shell::FakeApp app(std::move(builder));
  app.manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_dir_}));
  base::http::ClientOptions options;
  options.ca_file = ca_->ca_cert_file();
  env_->client = std::make_shared<base::http::Client>(runtime->executor(), options);
  app.manage(manager_);
  app.manage(env_);
  const std::string page = app.app_page_origin() + "/index.html";

  auto checked = app.invoke("main", page, "update_check", R"({"manual":true})");
  ASSERT_TRUE(checked.wait(std::chrono::seconds(30)));
  EXPECT_EQ(checked.json(),
            R"({"enabled":true,"checking":false,"checked":true,"updateAvailable":false,)"
            R"("updateDownloaded":false,"downloading":false,"version":null,"body":null,)"
            R"("progress":null,"error":null,"autoUpdate":true})");

  auto applied = app.invoke("main", page, "update_apply", R"({"version":"  "})");
  ASSERT_TRUE(applied.wait(std::chrono::seconds(30)));
  EXPECT_EQ(applied.answer().kind, shell::Answer::Kind::Error);
  EXPECT_EQ(applied.json(),
            R"({"arg":"No update is available.","code":"Other","message":"No update is available."})");

  server_->publish(release("1.1.0", new_program_));
  applied = app.invoke("main", page, "update_apply", "{}");
  ASSERT_TRUE(applied.wait(std::chrono::seconds(30)));
  EXPECT_EQ(applied.json(), "null");
  EXPECT_EQ(read_all(executable_), new_program_);
  auto state = app.invoke("main", page, "update_get_state", "{}");
  ASSERT_TRUE(state.wait(std::chrono::seconds(30)));
  EXPECT_NE(state.json().find(R"("updateDownloaded":true)"), std::string::npos) << state.json();
  env_->client.reset();
  runtime->shutdown();
}

TEST_F(UpdaterTest, AFolderTheUserCannotWriteIsTheSystemsToUpdate) {
  // As an ordinary user, over a folder that user may not write.
  if (getuid() != 0) GTEST_SKIP() << "needs to become another user";
  std::filesystem::permissions(executable_.parent_path(), std::filesystem::perms::owner_all |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::group_exec |
                                                              std::filesystem::perms::others_read |
                                                              std::filesystem::perms::others_exec);
  std::filesystem::permissions(root_, std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto r = install_package(executable_, new_program_);
    std::string text = r ? "installed" : r.error();
    (void)!write(out[1], text.data(), text.size());
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(text.starts_with("this installation is managed by the system")) << text;
  expect_untouched();
}

TEST_F(UpdaterTest, TheAutomaticCheckRunsAfterFiveSecondsThenEveryFourHoursWhileSwitchedOn) {
  base::VirtualClock clock;
  auto check = base::spawn(io_.get_executor(), run_auto_check(*app_, manager_, env_, clock));
  auto settle = [&](std::size_t requests) {
    // The check's network work needs the loop to run until the feed has answered.
    for (int i = 0; i < 2000 && server_->feed_requests().size() < requests; ++i) {
      io_.run_for(std::chrono::milliseconds(5));
    }
    io_.run_for(std::chrono::milliseconds(50));
    return server_->feed_requests().size();
  };
  io_.poll();
  clock.advance(std::chrono::seconds(5) - std::chrono::milliseconds(1));
  EXPECT_EQ(settle(0), 0u);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(settle(1), 1u);
  ASSERT_TRUE(manager_->set_auto_update(*app_, false));
  clock.advance(kAutoCheckPeriod);
  EXPECT_EQ(settle(1), 1u);  // switched off: the tick passes
  ASSERT_TRUE(manager_->set_auto_update(*app_, true));
  server_->publish(release("1.1.0", new_program_));
  clock.advance(kAutoCheckPeriod);
  EXPECT_EQ(settle(2), 2u);
  // It downloads, but never installs or restarts.
  for (int i = 0; i < 2000 && !manager_->state().update_downloaded; ++i) {
    io_.run_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(manager_->state().update_downloaded);
  EXPECT_EQ(read_all(executable_), old_program_);
  EXPECT_EQ(restarts_, 0);
  EXPECT_FALSE(check.is_finished());
  // The check runs until it is aborted, as the application does at exit.
  check.abort();
  for (int i = 0; i < 2000 && !check.is_finished(); ++i) {
    io_.run_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(check.is_finished());
  io_.stop();
}

TEST(UpdatePackage, TheProgramComesFromAnAppImageOrTheTarball) {
  auto dir = std::filesystem::temp_directory_path() / ("tovra-pkg-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "tree" / "tovra-1.1.0");
  std::string program = read_all("/bin/echo");
  std::ofstream(dir / "tree" / "tovra-1.1.0" / "tovra", std::ios::binary) << program;
  std::ofstream(dir / "tree" / "tovra-1.1.0" / "README") << "notes";
  std::string cmd = "tar -czf " + (dir / "pkg.tar.gz").string() + " -C " +
                    (dir / "tree").string() + " tovra-1.1.0";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string tarball = read_all(dir / "pkg.tar.gz");

  EXPECT_EQ(*program_from_package(program, "tovra"), program);
  EXPECT_EQ(*program_from_package(tarball, "tovra"), program);
  EXPECT_EQ(program_from_package(tarball, "other").error(), "the package holds no other");
  EXPECT_FALSE(program_from_package(tarball.substr(0, tarball.size() / 2), "tovra"));
  EXPECT_EQ(program_from_package("#!/bin/sh\nrm -rf ~\n", "tovra").error(),
            "the package is neither an AppImage nor a tarball");
  auto readme = program_from_package(tarball, "README");
  ASSERT_FALSE(readme);
  EXPECT_EQ(readme.error(), "the package's tovra-1.1.0/README is not a program");
  std::filesystem::remove_all(dir);
}

TEST(UpdateRelease, TheFeedsDocumentIsReadStrictly) {
  auto r = parse_release(
      R"({"version":"v1.2.0","notes":"n","pub_date":"d","platforms":{"linux-x86_64-appimage":{"url":"https://u.example/p","signature":"s"},"darwin-x86_64":{"url":"https://x","signature":"t"}}})",
      "linux", "x86_64");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "1.2.0");
  EXPECT_EQ(r->url, "https://u.example/p");
  EXPECT_EQ(r->signature, "s");
  struct Case {
    std::string body, error;
  };
  for (const Case& c : std::vector<Case>{
           {R"([1])", "the release document is not a JSON object"},
           {R"({"url":"https://u","signature":"s"})", "the release document has no version"},
           {R"({"version":"one","url":"https://u","signature":"s"})",
            "the release's version is not a version: one"},
           {R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"https://u","signature":"s"}}})",
            "the release has no package for linux-x86_64"},
           {R"({"version":"1.0.0","url":"http://u.example/p","signature":"s"})",
            "the release's package address is not an https URL"},
           {R"({"version":"1.0.0","url":"https://u.example/p"})",
            "the release's package has no url or signature"},
       }) {
    auto parsed = parse_release(c.body, "linux", "x86_64");
    ASSERT_FALSE(parsed) << c.body;
    EXPECT_EQ(parsed.error(), c.error);
  }
  auto v = [](const char* t) { return *parse_semantic_version(t); };
  EXPECT_LT(compare_versions(v("1.0.0-alpha"), v("1.0.0")), 0);
  EXPECT_LT(compare_versions(v("1.0.0-alpha.2"), v("1.0.0-alpha.10")), 0);
  EXPECT_LT(compare_versions(v("1.0.0-2"), v("1.0.0-alpha")), 0);
  EXPECT_GT(compare_versions(v("1.10.0"), v("1.9.9")), 0);
  EXPECT_EQ(compare_versions(v("1.0.0+a"), v("1.0.0+b")), 0);
}

}  // namespace
}  // namespace app::updater

namespace app::update_restart {
namespace {

TEST(UpdateRestart, TheNewExecutableStartsWithTheSameArgumentsOnceThisProcessHasExited) {
  auto dir = std::filesystem::temp_directory_path() / ("tovra-restart-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The "new executable" notes how it was started.
  auto exe = dir / "tovra";
  std::ofstream(exe) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << (dir / "started").string()
                     << ".tmp' && mv '" << (dir / "started").string() << ".tmp' '"
                     << (dir / "started").string() << "'\n";
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  // The "running application": a child that lives until it is told to go.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  pid_t app = fork();
  if (app == 0) {
    close(gate[1]);
    char c;
    (void)!read(gate[0], &c, 1);
    _exit(0);
  }
  close(gate[0]);
  auto log = dir / "logs" / "update-restart.log";
  std::filesystem::create_directories(log.parent_path());
  auto script = schedule_relaunch(app, exe, log, {"--minimized", "tamsi.messenger://open?x=1 2"});
  ASSERT_TRUE(script) << script.error();
  // Nothing starts while the application runs; the script polls every 0.1 s, so a few of its
  // rounds pass while this waits for the application to be gone.
  EXPECT_FALSE(std::filesystem::exists(dir / "started"));
  close(gate[1]);
  int status = 0;
  waitpid(app, &status, 0);
  for (int i = 0; i < 2000 && !std::filesystem::exists(dir / "started"); ++i) {
    usleep(10'000);
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "started"));
  std::ifstream started(dir / "started");
  std::string args((std::istreambuf_iterator<char>(started)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "--minimized|tamsi.messenger://open?x=1 2|");
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("process " + std::to_string(app) + " exited; starting " + exe.string()),
            std::string::npos)
      << text;
  EXPECT_EQ(text[4], '-');  // a UTC time stamp leads the line
  waitpid(*script, &status, 0);
  std::filesystem::remove_all(dir);
}

TEST(UpdateRestart, LaunchInfoNamesThisExecutable) {
  auto info = read_launch_info();
  EXPECT_EQ(info.executable.filename(), "app_updater_tests");
}

}  // namespace
}  // namespace app::update_restart
