/*
 * Gives each test its own temporary directory, removed afterwards, with reproducible audio files
 * in it and a client that talks to the started service.
 */
#include "upload_fixture.hpp"

#include <stdlib.h>

#include <fstream>

namespace minutes::upload::testing {

void UploadTest::SetUp() {
  // `mkdtemp` replaces the six X's in place, so `pattern` then holds the real path.
  std::string pattern = (fs::temp_directory_path() / "tovra-upload-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  // Only named here, not created.
  minutes_ = dir_ / "minutes";
}

void UploadTest::TearDown() {
  fs::remove_all(dir_);
}

fs::path UploadTest::audio(const std::string& name, std::uint64_t size, unsigned seed) {
  const fs::path path = dir_ / name;
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) {
    // The shifted term keeps 4096-byte blocks from being alike: with seed 7, byte 0 is 7 and byte
    // 4096 is 8.
    bytes[i] = static_cast<char>((i * 31 + seed + (i >> 12)) & 0xFF);
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
  return path;
}

std::string UploadTest::contents(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void UploadTest::start_service() {
  service_ = testkit::MinutesService::start().value();
  token_ = service_->issue_session("@alice:localhost");
}

// Needs `start_service` first, and must not outlive the fixture its callback captures.
OfflineDraftClient UploadTest::client(std::string base) {
  return OfflineDraftClient(base.empty() ? service_->base_url() : base, token_, "Alice",
                            [this](base::http::Request request) {
                              return send_on_fresh_client(runtime_.executor(), std::move(request));
                            });
}

}  // namespace minutes::upload::testing
