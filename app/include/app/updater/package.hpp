#pragma once
// The pieces of an update on Linux: the release document of the update feed, version order, the
// package (the application's AppImage, or its tarball holding the executable), and installing it
// in place of the running executable.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/context/config.hpp"

namespace app::updater {

// Release documents and packages beyond these sizes are refused.
inline constexpr std::size_t kMaxReleaseDocument = 1u << 20;
inline constexpr std::uint64_t kMaxPackage = 512ull << 20;

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // the package
  std::string signature;  // minisign, as the document holds it
};

// Reads the feed's JSON release: `version`, `notes`, `pub_date`, and `url` and `signature`
// either under `platforms` ("<target>-<arch>", else the first "<target>-<arch>-<kind>") or at the
// top level. The package address must be https (or loopback http when `allow_loopback_http`).
std::expected<Release, std::string> parse_release(std::string_view body, std::string_view target,
                                                  std::string_view arch,
                                                  bool allow_loopback_http = false);

// Semantic-version precedence: negative, zero or positive.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// Installs `package` in place of `executable`: the new file is written beside it, flushed to
// disk with the old file's mode, started once with "--version" (no shell, output dropped, killed
// after kVersionRunTimeout) and, only when that exits 0, renamed over it, so the path holds the
// old or the new program whole at every moment. Fails, replacing nothing, for a package that
// holds no sound program of that name for this computer (program_from_package), for a program
// that does not run, and for a folder the user cannot write: the installation is then managed by
// the system.
std::expected<void, std::string> install_package(const std::filesystem::path& executable,
                                                 std::string_view package);

inline constexpr std::chrono::seconds kVersionRunTimeout{20};

// How much a tarball may unpack to, all entries together, and how large its program may be.
struct PackageLimits {
  std::uint64_t max_unpacked = kMaxPackage;
  std::uint64_t max_program = kMaxPackage;
};

// The program in the package: an ELF executable (an AppImage) as is, or from a gzip-compressed
// tar the regular file named `name` (at any depth). The tarball is read as a stream: every
// header's checksum, ustar magic, type (files, folders, links and the GNU and pax name headers)
// and size are checked, only the program is kept, and reading stops once more than
// `limits.max_unpacked` bytes have been unpacked. The program must pass check_program. When
// `inflated` is given it receives how many bytes were unpacked.
std::expected<std::string, std::string> program_from_package(std::string_view package,
                                                             std::string_view name,
                                                             const PackageLimits& limits = {},
                                                             std::uint64_t* inflated = nullptr);

// An ELF executable this computer can run: 64-bit, this build's byte order and machine, an
// executable or position-independent type, and header tables of the standard entry sizes that
// lie within the file. The error says what it is instead ("not a program", "a damaged
// program", "a program for another kind of computer").
std::expected<void, std::string> check_program(std::string_view program);

}  // namespace app::updater
