#pragma once
// The coordinator's capture layer in the application: the sound-server capture
// (`capture::PlatformCapture`) and, once given, the recording pen's link and live capture.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "minutes/capture/platform_capture.hpp"
#include "minutes/coordinator/capture_backend.hpp"

namespace minutes::coordinator {

// What the recording pen's side gives the capture layer.
struct PenSupport {
  // Connects to a pen, waiting up to the time-out.
  std::function<std::expected<ConnectedPenLink, std::string>(std::string_view device_id,
                                                             std::chrono::seconds timeout)>
      connect;
  // Starts the pen's live capture into "recording-pen.part.pcm" of the folder, taking the link;
  // the failure text when it cannot (the link is closed by then).
  std::function<std::expected<std::unique_ptr<capture::LivePenCapture>, std::string>(
      std::unique_ptr<PenConnection> pen, const std::filesystem::path& folder)>
      start_live_capture;
};

// `frames` (when set) sees every block each recording's sources write.
std::shared_ptr<CaptureBackend> platform_capture_backend(PenSupport pen = {},
                                                         capture::PcmFrameObserver frames = {});

}  // namespace minutes::coordinator
