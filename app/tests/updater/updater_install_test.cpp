// The updater against an update feed on loopback, continued: an install killed at any moment
// leaves a whole program that starts, the commands answer with the state or the error object,
// a folder the user cannot write is the system's to update, and the automatic check's timing.

#include "app/updater/updater.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tarball.hpp"
#include "updater_fixture.hpp"
#include "app/ipc/command_table.hpp"
#include "app/updater/commands.hpp"
#include "base/runtime/spawn.hpp"

namespace app::updater {
namespace {

using updater_testing::GzipTar;
using updater_testing::read_all;
using updater_testing::tar_header;
using updater_testing::starts;
using updater_testing::UpdaterTest;

// Each round forks a child that runs install_package over the same executable and kills it with
// SIGKILL, which no handler can catch and which leaves no chance to clean up. The path must then
// hold exactly the old bytes or exactly the new ones; a mix or a shorter file fails. The package
// still starts with 32 MiB of zeros appended, because loading an ELF program ignores what follows
// its image.
TEST_F(UpdaterTest, AnInstallKilledAtAnyMomentLeavesAWholeProgramThatStarts) {
  // A big package makes the write take long enough to be cut in the middle.
  std::string big = new_program_ + std::string(32u << 20, '\0');
  // Counts the rounds in which the signal ended the child while the old program was still in
  // place. Without the check on it after the loop, the test would pass even if each install had
  // finished before its kill.
  int killed_midway = 0;
  for (int round = 0; round < 12; ++round) {
    // A round whose install finished leaves the big program here, so the old bytes are put back
    // first. The temporary stream closes at the end of the statement, so they are in the file
    // before the fork.
    std::ofstream(executable_, std::ios::binary | std::ios::trunc) << old_program_;
    pid_t child = fork();
    if (child == 0) {
      auto r = install_package(executable_, big);
      // Leaves with _exit, so the child runs none of the test program's exit handlers and does not
      // flush output buffers copied from the parent.
      _exit(r ? 0 : 1);
    }
    // Kill at a different moment each round: at once, or once the new file is being written.
    if (round % 3 != 0) {
      // Rounds 0, 3, 6 and 9 skip this wait and kill at once. The others poll the folder for the
      // installer's temporary file; the bound on the loop keeps a child that was already done from
      // hanging the test.
      for (int spin = 0; spin < 100000; ++spin) {
        bool writing = false;
        for (const auto& e : std::filesystem::directory_iterator(executable_.parent_path())) {
          if (e.path().filename().string().starts_with(".tovra.update-")) writing = true;
        }
        if (writing) break;
      }
      // Shifts the kill a little later each round: 2000 turns in round 1, 22000 in round 11. The
      // empty asm statement keeps the compiler from removing a loop that does nothing.
      for (int spin = 0; spin < round * 2000; ++spin) {
        asm volatile("" ::: "memory");
      }
    }
    // The child may have exited by now. Until waitpid collects it, its process id cannot be
    // reused, so the signal cannot reach another process.
    kill(child, SIGKILL);
    int status = 0;
    // The file is read only after the child is gone, so nothing can still be writing it.
    waitpid(child, &status, 0);
    std::string now = read_all(executable_);
    ASSERT_TRUE(now == old_program_ || now == big) << "round " << round << ": " << now.size();
    EXPECT_TRUE(starts(executable_)) << "round " << round;
    // WIFSIGNALED leaves out a child that returned by itself; a round that ends with the big
    // program was killed too late to count.
    if (now == old_program_ && WIFSIGNALED(status)) ++killed_midway;
  }
  EXPECT_GT(killed_midway, 0);
  // The next install clears what the killed ones left and succeeds.
  ASSERT_TRUE(install_package(executable_, new_program_));
  EXPECT_EQ(read_all(executable_), new_program_);
  // The folder may hold nothing but the program, so a single leftover temporary file fails here.
  for (const auto& e : std::filesystem::directory_iterator(executable_.parent_path())) {
    EXPECT_EQ(e.path().filename(), "tovra");
  }
}

// The packages here get past the signature check, so each refusal comes from looking at the
// contents or from starting the program.
TEST_F(UpdaterTest, ASignedPackageThatHoldsNoSoundProgramReplacesNothing) {
  std::string wrong_machine = new_program_;
  // Bytes 18 and 19 of an ELF header name the machine. The swap picks a value that differs from
  // the one in new_program_, so the case works on whichever of the two machines the test runs on.
  wrong_machine[18] = wrong_machine[18] == 0x3E ? static_cast<char>(0xB7) : 0x3E;
  wrong_machine[19] = 0;
  // Tar fills file contents up to a multiple of 512 bytes. A size of 1000 needs 24 more; for 1024
  // the inner result is 512, and the outer remainder turns it into 0 instead of a whole extra
  // block.
  std::string pad((512 - new_program_.size() % 512) % 512, '\0');
  struct Case {
    std::string name, package, error;
  };
  // In the first case contents and padding are right, so only the header's checksum can be at
  // fault. The ELF magic is written as two literals because E is a hex digit and would otherwise
  // be read as part of the \x7f escape. The last case is a real program for this machine, so only
  // starting it shows that it fails.
  const std::vector<Case> cases = {
      {"bad header checksum",
       GzipTar().raw(tar_header("tovra", new_program_.size(), '0', 7)).raw(new_program_).raw(pad)
           .finish(),
       "the package's tarball is damaged: a header's checksum does not match"},
      {"ELF magic only", "\x7f" "ELF", "the package is a damaged program"},
      {"another machine", wrong_machine, "the package is a program for another kind of computer"},
      {"gzip bomb", updater_testing::gzip_bomb(), "the unpacked package is too large"},
      {"a program that fails when started", read_all("/bin/false"),
       "the package's program fails when it is started"},
  };
  for (const Case& c : cases) {
    // Each case reuses version 1.1.0, so a package held over from the case before would show up as
    // that case's error.
    server_->publish(release("1.1.0", c.package));
    auto applied = apply();
    ASSERT_FALSE(applied) << c.name;
    EXPECT_EQ(applied.error().text(), "install update: " + c.error) << c.name;
    expect_untouched();
  }
  // A sound tarball still installs.
  server_->publish(release("1.1.0", GzipTar().file("tovra-1.1.0/tovra", new_program_).finish()));
  ASSERT_TRUE(apply());
  EXPECT_EQ(read_all(executable_), new_program_);
  // Counts over the whole test: one restart, for the sound package, means that no refused one
  // caused a restart.
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdaterTest, TheCommandsAnswerWithTheStateOrTheErrorObject) {
  auto runtime = std::make_shared<base::Runtime>();
  auto table = std::make_shared<ipc::CommandTable>();
  register_update_commands(*table);
  shell::AppBuilder builder;
  builder.manage(runtime);
  // The handler holds its own reference to the table, so the commands stay available for as long
  // as the app keeps the handler. It has to be set before the builder is moved into the app.
  builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
    return table->dispatch(app, std::move(invoke));
  });
  shell::FakeApp app(std::move(builder));
  app.manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_dir_}));
  base::http::ClientOptions options;
  options.ca_file = ca_->ca_cert_file();
  // The commands run on the runtime and this test does not run io_, so the client is built on the
  // runtime's executor. The CA file lets it accept the feed's test certificate.
  env_->client = std::make_shared<base::http::Client>(runtime->executor(), options);
  app.manage(manager_);
  app.manage(env_);
  const std::string page = app.app_page_origin() + "/index.html";

  auto checked = app.invoke("main", page, "update_check", R"({"manual":true})");
  ASSERT_TRUE(checked.wait(std::chrono::seconds(30)));
  // Compares the whole text, so the front end can rely on absent values being sent as null and not
  // left out.
  EXPECT_EQ(checked.json(),
            R"({"enabled":true,"checking":false,"checked":true,"updateAvailable":false,)"
            R"("updateDownloaded":false,"downloading":false,"version":null,"body":null,)"
            R"("progress":null,"error":null,"autoUpdate":true})");

  // A blank version counts as none, so this asks the ordinary feed, which has nothing published
  // yet, and not the test channel.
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
  // The environment belongs to the fixture and outlives this runtime, so its client, which is tied
  // to the runtime's executor, is dropped before the shutdown.
  env_->client.reset();
  runtime->shutdown();
}

// The install runs in a forked child because giving up root cannot be undone, and the test process
// still needs it afterwards.
TEST_F(UpdaterTest, AFolderTheUserCannotWriteIsTheSystemsToUpdate) {
  // As an ordinary user, over a folder that user may not write.
  if (getuid() != 0) GTEST_SKIP() << "needs to become another user";
  std::filesystem::permissions(executable_.parent_path(), std::filesystem::perms::owner_all |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::group_exec |
                                                              std::filesystem::perms::others_read |
                                                              std::filesystem::perms::others_exec);
  // Lets the other user pass through the parent folder. Without it the install would fail because
  // it cannot reach the program, not because the folder is unwritable.
  std::filesystem::permissions(root_, std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  // Carries the child's error text back, which an exit status cannot do.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // The group changes first: once the user id is no longer root, the process may not change its
    // group. Status 2 makes the parent's check on the exit status fail.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto r = install_package(executable_, new_program_);
    std::string text = r ? "installed" : r.error();
    (void)!write(out[1], text.data(), text.size());
    _exit(0);
  }
  // While the parent held its own copy of the write end, read would never report the end of the
  // data and the loop below would not finish.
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
  // Runs the loop for up to 2000 times 5 ms, about 10 s of real time, until the feed has seen the
  // given number of requests. The further 50 ms let a surplus request show up, and the real count
  // is returned. The virtual clock does not move here.
  auto settle = [&](std::size_t requests) {
    // The check's network work needs the loop to run until the feed has answered.
    for (int i = 0; i < 2000 && server_->feed_requests().size() < requests; ++i) {
      io_.run_for(std::chrono::milliseconds(5));
    }
    io_.run_for(std::chrono::milliseconds(50));
    return server_->feed_requests().size();
  };
  // Gives the spawned check its first run, so it is already waiting on the clock when time is
  // moved.
  io_.poll();
  // Stops at 4.999 s, where no request may have been made; the next millisecond completes the five
  // seconds.
  clock.advance(std::chrono::seconds(5) - std::chrono::milliseconds(1));
  EXPECT_EQ(settle(0), 0u);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(settle(1), 1u);
  ASSERT_TRUE(manager_->set_auto_update(*app_, false));
  clock.advance(kAutoCheckPeriod);
  EXPECT_EQ(settle(1), 1u);  // switched off: the tick passes
  ASSERT_TRUE(manager_->set_auto_update(*app_, true));
  server_->publish(release("1.1.0", new_program_));
  // A second request after the skipped tick shows that switching off passes over a check without
  // ending the loop.
  clock.advance(kAutoCheckPeriod);
  EXPECT_EQ(settle(2), 2u);
  // It downloads, but never installs or restarts.
  for (int i = 0; i < 2000 && !manager_->state().update_downloaded; ++i) {
    // The feed request is counted before the package has arrived, so the loop must keep running
    // until the download is done.
    io_.run_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(manager_->state().update_downloaded);
  EXPECT_EQ(read_all(executable_), old_program_);
  EXPECT_EQ(restarts_, 0);
  EXPECT_FALSE(check.is_finished());
  // The check runs until it is aborted, as the application does at exit.
  check.abort();
  // The abort takes effect only when the loop runs the task again, so io_ is driven until the task
  // reports its end.
  for (int i = 0; i < 2000 && !check.is_finished(); ++i) {
    io_.run_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(check.is_finished());
  io_.stop();
}

}  // namespace
}  // namespace app::updater
