// The update package and feed without a server: where the program comes from in an AppImage or
// a tarball, the strict reading of the feed's document, and the restart into the new executable.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/updater/restart.hpp"
#include "app/updater/updater.hpp"
#include "shell/fake/fake_app.hpp"
#include "support/log_capture.hpp"
#include "tarball.hpp"
#include "updater_fixture.hpp"

namespace app::updater {
namespace {

using updater_testing::GzipTar;
using updater_testing::read_all;
using updater_testing::tar_header;

TEST(UpdatePackage, TheProgramComesFromAnAppImageOrTheTarball) {
  auto dir = std::filesystem::temp_directory_path() / ("tovra-pkg-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  // The program lies inside a versioned folder, so it has to be found by the last part of its
  // path.
  std::filesystem::create_directories(dir / "tree" / "tovra-1.1.0");
  std::string program = read_all("/bin/echo");
  // The unnamed stream closes at the end of the statement, so the file is complete before tar
  // reads it.
  std::ofstream(dir / "tree" / "tovra-1.1.0" / "tovra", std::ios::binary) << program;
  std::ofstream(dir / "tree" / "tovra-1.1.0" / "README") << "notes";
  std::string cmd = "tar -czf " + (dir / "pkg.tar.gz").string() + " -C " +
                    (dir / "tree").string() + " tovra-1.1.0";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string tarball = read_all(dir / "pkg.tar.gz");

  // A bare executable is handed back unchanged, which is the AppImage case: the package is itself
  // the program.
  EXPECT_EQ(*program_from_package(program, "tovra"), program);
  EXPECT_EQ(*program_from_package(tarball, "tovra"), program);
  EXPECT_EQ(program_from_package(tarball, "other").error(), "the package holds no other");
  // Half a tarball must fail, but the cut may fall anywhere in the compressed data, so the message
  // is left open.
  EXPECT_FALSE(program_from_package(tarball.substr(0, tarball.size() / 2), "tovra"));
  EXPECT_EQ(program_from_package("#!/bin/sh\nrm -rf ~\n", "tovra").error(),
            "the package is neither an AppImage nor a tarball");
  // The README is found by name and still refused, because its content is not an executable; the
  // error names the full path of the entry.
  auto readme = program_from_package(tarball, "README");
  ASSERT_FALSE(readme);
  EXPECT_EQ(readme.error(), "the package's tovra-1.1.0/README is not a program");
  std::filesystem::remove_all(dir);
}

// /bin/echo built for another machine than this one.
std::string foreign_program() {
  // Bytes 18 and 19 of an ELF header hold the machine, low byte first here. Only these change, so
  // the file stays well formed and can be refused for its machine alone. On x86-64 the result
  // claims AArch64, on other machines x86-64.
  std::string program = read_all("/bin/echo");
  std::uint16_t other = 0x3E;  // x86-64
  if (program[18] == 0x3E && program[19] == 0) other = 0xB7;  // AArch64
  program[18] = static_cast<char>(other & 0xFF);
  program[19] = static_cast<char>(other >> 8);
  return program;
}

TEST(UpdatePackage, EveryHeaderTheEntryTypesAndTheProgramItselfAreChecked) {
  const std::string echo = read_all("/bin/echo");
  // Cases that build an entry from `raw` must add the padding themselves, as `file` does it only
  // for its own entries.
  std::string pad((512 - echo.size() % 512) % 512, '\0');
  struct Case {
    std::string name, package, result;  // result: "ok" or the error
  };
  // A long-name or pax entry renames the entry after it, so "short" and "t" count as the program.
  // Pax records start with their own length: "30 path=tovra-1.1.0/bin/tovra" is 3 + 5 + 21 bytes
  // plus the newline. The size record is equally well formed, 3 + 5 + 7 + 1 = 16, and is refused
  // all the same. The entry above the cap consists of a header only, so its declared size must be
  // enough to refuse it. The truncated one promises all of /bin/echo but delivers 100 bytes and
  // the end blocks.
  const std::vector<Case> cases = {
      {"GNU long name", GzipTar()
                            .file("././@LongLink", std::string(120, 'd') + "/tovra", 'L')
                            .file("short", echo)
                            .finish(),
       "ok"},
      {"pax path", GzipTar().file("PaxHeader", "30 path=tovra-1.1.0/bin/tovra\n", 'x')
                       .file("t", echo)
                       .finish(),
       "ok"},
      {"folders and links around it", GzipTar()
                                          .file("tovra-1.1.0/", "", '5')
                                          .file("tovra-1.1.0/lib", "", '2')
                                          .file("tovra-1.1.0/tovra", echo)
                                          .finish(),
       "ok"},
      {"bad checksum",
       GzipTar().raw(tar_header("tovra", echo.size(), '0', 1)).raw(echo).raw(pad).finish(),
       "the package's tarball is damaged: a header's checksum does not match"},
      {"device entry", GzipTar().file("dev/sda", "", '3').file("tovra", echo).finish(),
       "the package's tarball is damaged: an entry has the unexpected type 3"},
      {"pax size", GzipTar().file("PaxHeader", "16 size=9999999\n", 'x').file("tovra", echo).finish(),
       "the package's tarball is damaged: an extended header is not readable"},
      {"link named like the program", GzipTar().file("tovra", "", '2').finish(),
       "the package's tovra is not a program"},
      {"ELF magic only", "\x7f" "ELF", "the package is a damaged program"},
      {"ELF magic only, in a tarball", GzipTar().file("tovra", "\x7f" "ELF").finish(),
       "the package's tovra is a damaged program"},
      {"another machine", foreign_program(), "the package is a program for another kind of computer"},
      {"a 32-bit program", [&] {
         // Changes a copy, since the other cases share `echo`. Byte 4 is the ELF class, and 1
         // stands for 32-bit.
         std::string p = echo;
         p[4] = 1;  // ELFCLASS32
         return p;
       }(),
       "the package is a program for another kind of computer"},
      {"program headers past the end", echo.substr(0, 64),
       "the package is a damaged program"},
      {"entry larger than the cap", GzipTar().raw(tar_header("filler", 1ull << 32)).finish(),
       "the unpacked package is too large"},
      {"truncated inside an entry", GzipTar().raw(tar_header("tovra", echo.size())).raw(echo.substr(0, 100)).finish(),
       "the package's tarball ends early"},
  };
  for (const Case& c : cases) {
    auto program = program_from_package(c.package, "tovra");
    if (c.result == "ok") {
      ASSERT_TRUE(program) << c.name << ": " << program.error();
      // The bytes must be equal, so padding or a neighbouring entry that slipped into the program
      // would be noticed.
      EXPECT_EQ(*program, echo) << c.name;
    } else {
      ASSERT_FALSE(program) << c.name;
      EXPECT_EQ(program.error(), c.result) << c.name;
    }
  }
}

// Counts the bytes that were really unpacked, because the error text alone would be the same if
// the whole gibibyte had been unpacked first.
TEST(UpdatePackage, AGzipBombIsRefusedOnceTheCapIsUnpackedNotWhenItIsAllUnpacked) {
  const std::string& package = updater_testing::gzip_bomb();
  // The package itself stays below 2 MiB, so a limit on the compressed size would not catch it.
  EXPECT_LT(package.size(), 2u << 20);
  // Two filler files of 8 MiB with their headers already exceed 16 MiB, so reading ends long
  // before the program at the tarball's end.
  const PackageLimits limits{.max_unpacked = 16u << 20, .max_program = 16u << 20};
  std::uint64_t inflated = 0;
  auto program = program_from_package(package, "tovra", limits, &inflated);
  ASSERT_FALSE(program);
  EXPECT_EQ(program.error(), "the unpacked package is too large");
  // Reading stopped within one buffer of the cap.
  EXPECT_GT(inflated, limits.max_unpacked);
  // The bound is 16,777,216 + 65,536 bytes, which allows for one buffer of 64 KiB that was being
  // filled when the cap was passed.
  EXPECT_LE(inflated, limits.max_unpacked + (64u << 10));
  // The program beyond the cap is refused the same way.
  std::uint64_t small = 0;
  auto big_program = program_from_package(GzipTar().zeros("tovra", 1u << 20).finish(), "tovra",
                                          {.max_unpacked = 16u << 20, .max_program = 4096}, &small);
  ASSERT_FALSE(big_program);
  EXPECT_EQ(big_program.error(), "the package's tovra is too large");
  // The file holds 1 MiB but at most 64 KiB were unpacked, so the size in the header decides and
  // the content is not read through first.
  EXPECT_LE(small, 64u << 10);
}

// The leading "v" of the version is dropped, and the key "linux-x86_64-appimage" serves linux on
// x86_64 while the darwin package is passed over.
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
  // Url and signature may also stand at the top level, without `platforms`. Each body is wrong in
  // one respect, so each error can be tied to one rule; a plain http address, for instance, is
  // refused even with a signature present.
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
  // Dereferences the result without a check, so it is only for texts that are valid versions.
  auto v = [](const char* t) { return *parse_semantic_version(t); };
  // These are the precedence rules of semantic versioning. A pre-release comes before its release,
  // numeric parts compare as numbers (2 before 10, where text order would reverse them), a numeric
  // part comes before a word, and build metadata after "+" does not count.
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
  // Writes to a temporary name and then renames it, so once "started" exists its content is
  // complete. Each argument is followed by "|", which shows where one ends even if it contains a
  // space.
  std::ofstream(exe) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << (dir / "started").string()
                     << ".tmp' && mv '" << (dir / "started").string() << ".tmp' '"
                     << (dir / "started").string() << "'\n";
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  // The "running application": a child that lives until it is told to go.
  int gate[2];
  // The pipe is the signal to exit: the child blocks reading it until the write end is closed.
  ASSERT_EQ(pipe(gate), 0);
  pid_t app = fork();
  if (app == 0) {
    // The child must drop its own copy of the write end, or its read would never see the end of
    // the pipe.
    close(gate[1]);
    char c;
    (void)!read(gate[0], &c, 1);
    // Leaves without running the exit handlers and stream flushes that the child inherited from
    // the test process.
    _exit(0);
  }
  close(gate[0]);
  auto log = dir / "logs" / "update-restart.log";
  std::filesystem::create_directories(log.parent_path());
  // The second argument contains "?", "=" and a space, so a relaunch that let a shell split or
  // expand it would show in the result.
  auto script = schedule_relaunch(app, exe, log, {"--minimized", "tamsi.messenger://open?x=1 2"});
  ASSERT_TRUE(script) << script.error();
  // Nothing starts while the application runs; the script polls every 0.1 s, so a few of its
  // rounds pass while this waits for the application to be gone.
  EXPECT_FALSE(std::filesystem::exists(dir / "started"));
  close(gate[1]);
  int status = 0;
  // Reaping matters: until then the exited child remains a zombie and its process id is still
  // taken.
  waitpid(app, &status, 0);
  // Waits up to 2000 times 10 ms, about 20 seconds, and stops as soon as the file appears.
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
  // In a stamp that begins with a four-digit year, index 4 is the first dash.
  EXPECT_EQ(text[4], '-');  // a UTC time stamp leads the line
  // The returned value is a process id; waiting for it ends the script before its folder is
  // removed.
  waitpid(*script, &status, 0);
  std::filesystem::remove_all(dir);
}

// Without a known executable nothing is scheduled: the failure is logged, the shell restarts the
// application, and the log folder is not made for a script that never runs.
TEST(UpdateRestart, AnUnknownExecutableFallsBackToTheShellsRestartBeforeTheLogFolderIsMade) {
  app::testing::LogCapture logs;
  ASSERT_TRUE(logs.installed());
  auto dir =
      std::filesystem::temp_directory_path() / ("tovra-no-exe-" + std::to_string(getpid()));
  // A folder left by an earlier process with the same id would make the check for a missing log
  // folder fail.
  std::filesystem::remove_all(dir);
  shell::AppBuilder builder;
  builder.info({"Tovra", "1.0.0", "tamsi.messenger"});
  shell::FakeApp app(std::move(builder));
  // A default `LaunchInfo` has no executable path, which is the case under test.
  restart_after_update(app, LaunchInfo{}, dir / "logs");
  EXPECT_TRUE(app.restart_requested());
  EXPECT_TRUE(logs.has({"failed to schedule the macOS update restart",
                        "the executable's path is not known"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "logs"));
  std::filesystem::remove_all(dir);
}

TEST(UpdateRestart, LaunchInfoNamesThisExecutable) {
  auto info = read_launch_info();
  // The expected name is that of this test binary, so renaming the binary means changing it here.
  EXPECT_EQ(info.executable.filename(), "app_updater_tests");
}

}  // namespace
}  // namespace app::update_restart
