// The fixture of the offline upload's tests: a fresh minutes directory, local audio files with
// known bytes, and the minutes service stand-in with a bearer token for Alice. The members of
// UploadTest are defined in upload_fixture.cpp.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "minutes/service/minutes_session.hpp"
#include "minutes/upload/offline_draft_client.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "testkit/minutes_service.hpp"

namespace minutes::upload::testing {

namespace fs = std::filesystem;

inline const OfflineUploadOwner kOwner{"0123456789abcdef0123456789abcdef", "ws-1", "wexel"};

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file of `size` bytes whose byte i is a function of i and `seed`.
  fs::path audio(const std::string& name, std::uint64_t size, unsigned seed = 7);
  static std::string contents(const fs::path& path);

  template <class T>
  T run(base::Task<T> task) {
    return base::testing::block_on(runtime_, std::move(task));
  }

  // The stand-in and a client on it with Alice's token.
  void start_service();
  OfflineDraftClient client(std::string base = {});

  fs::path dir_, minutes_;
  base::Runtime runtime_;
  std::unique_ptr<testkit::MinutesService> service_;
  std::string token_;
};

// Collects progress records from any thread.
struct ProgressLog {
  std::mutex mutex;
  std::vector<AudioUploadProgress> records;
  AudioUploadProgressSink sink() {
    return [this](const AudioUploadProgress& p) {
      std::lock_guard lock(mutex);
      records.push_back(p);
    };
  }
  std::vector<AudioUploadProgress> all() {
    std::lock_guard lock(mutex);
    return records;
  }
};

}  // namespace minutes::upload::testing
