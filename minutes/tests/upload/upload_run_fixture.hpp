// The fixture of the upload run's tests: the minutes service stand-in, a session of one local
// file, and the run on a virtual clock. The members are defined in upload_run_fixture.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/runtime/clock.hpp"
#include "minutes/upload/offline_upload_run.hpp"
#include "upload_fixture.hpp"

namespace minutes::upload::testing {

class UploadRunTest : public UploadTest {
 protected:
  void SetUp() override;

  // A session of one file of `size` bytes.
  fs::path pick(std::uint64_t size, const std::string& name = "talk.wav");
  SessionResult<AudioUploadSession> upload(ProgressLog* log = nullptr);
  AudioUploadSession stored();
  std::size_t requests_to(std::string_view method, std::string_view path_end);
  std::string uploaded_bytes(const AudioUploadSession& s);

  base::VirtualClock clock_;
};

}  // namespace minutes::upload::testing
