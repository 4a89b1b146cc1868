// The fixture of the archive upload's tests: the minutes service stand-in with an established
// session for Alice, a data folder with the runtime ledger, and a meeting whose capture session
// and recording belong to her. The members are defined in archive_fixture.cpp.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "minutes/ledger/archive_files.hpp"
#include "minutes/upload/archive_upload.hpp"
#include "service/minutes_service_fixture.hpp"

namespace minutes::upload::testing {

namespace fs = std::filesystem;

inline constexpr const char* kMeeting = "meeting-1";
inline constexpr const char* kStream = "stream-1";

// The session identity's subject as the stand-in names Alice.
inline std::string alice_subject() { return std::string("sub-") + minutes::testing::kAlice; }

ledger::CaptureSessionRecord capture_session(std::string meeting);

class ArchiveTest : public minutes::testing::MinutesServiceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  fs::path recording(const std::string& meeting = kMeeting) const;
  // `count` parts of `bytes` bytes each, with known contents.
  void record_parts(std::size_t count, std::size_t bytes = 3200);
  ArchiveUploadContext archive_context();
  SessionResult<minutes::records::ArchiveUploadResult> upload(const std::string& meeting = kMeeting);
  std::vector<ledger::MeetingPart> parts();
  std::vector<std::string> statuses();

  fs::path data_;
  std::optional<ledger::RuntimeLedger> ledger_;
  std::vector<std::pair<std::string, std::optional<std::string>>> phases_;
};

}  // namespace minutes::upload::testing
