/*
 * Drives `run_upload` over a picked file and reads the outcome back from the session file and from
 * the service's request log and stored bytes.
 */
#include "upload_run_fixture.hpp"

namespace minutes::upload::testing {

void UploadRunTest::SetUp() {
  UploadTest::SetUp();
  start_service();
}

fs::path UploadRunTest::pick(std::uint64_t size, const std::string& name) {
  fs::path path = audio(name, size);
  auto session = add_files(minutes_, kOwner, {path.string()});
  EXPECT_TRUE(session) << session.error().message;
  return path;
}

SessionResult<AudioUploadSession> UploadRunTest::upload(ProgressLog* log) {
  OfflineDraftClient c = client();
  // Waits of the run go by the virtual clock, not real time.
  return run(run_upload(minutes_, kOwner, c, log ? log->sink() : AudioUploadProgressSink{},
                        UploadRunOptions{.clock = &clock_}));
}

AudioUploadSession UploadRunTest::stored() {
  // Throws if loading fails or no session is stored.
  return load_session(minutes_, kOwner).value().value();
}

std::size_t UploadRunTest::requests_to(std::string_view method, std::string_view path_end) {
  std::size_t n = 0;
  for (const auto& r : service_->server().requests()) {
    // Matching the path's end leaves out the ids before it.
    if (r.method == method && r.path.ends_with(path_end)) ++n;
  }
  return n;
}

std::string UploadRunTest::uploaded_bytes(const AudioUploadSession& s) {
  // First file only; needs both ids set, and gives an empty string when the service has no bytes
  // to assemble.
  return service_->assembled(*s.draft_id, *s.files.at(0).file_id).value_or("");
}

}  // namespace minutes::upload::testing
