#pragma once
// The typed contract of what leaves Minutes as a file or a stream: an exported document saved
// where the user chooses (the path answered, or null when the dialog was cancelled), a meeting's
// audio downloaded the same way, and a meeting's audio prepared for playback.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"

namespace app::commands::minutes_export_contract {

// A PDF the page made.
struct ExportBinaryRequest {
  std::vector<std::uint8_t> bytes;
  std::string dialog_title;
  std::string default_name;
};
// A text document; `extensions` without their dot.
struct ExportTextRequest {
  std::string dialog_title;
  std::string default_name;
  std::string filter_name;
  std::vector<std::string> extensions;
  std::string content;
};
struct DownloadMeetingAudioRequest {
  std::string meeting_id;
  std::string dialog_title;
  std::string default_name;
  std::string download_mode;
};
// `playbackMode` is "original".
struct PrepareMeetingAudioRequest {
  std::string meeting_id;
  std::string playback_mode;
};
// Where the page plays a meeting's audio from: the application's own address, and the relay's
// web address the media player streams from (left out when the relay cannot listen).
struct MeetingAudioPlayback {
  std::string path;
  std::optional<std::string> stream_url;
};

using ipc::TypedCommand;

inline constexpr TypedCommand<ExportBinaryRequest, std::optional<std::string>> kExportBinary{
    "minutes_export_binary"};
inline constexpr TypedCommand<ExportTextRequest, std::optional<std::string>> kExportText{
    "minutes_export_text"};
inline constexpr TypedCommand<DownloadMeetingAudioRequest, std::optional<std::string>>
    kDownloadMeetingAudio{"minutes_download_meeting_audio"};
inline constexpr TypedCommand<PrepareMeetingAudioRequest, MeetingAudioPlayback>
    kPrepareMeetingAudio{"minutes_prepare_meeting_audio"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kExportBinary);
  visit(kExportText);
  visit(kDownloadMeetingAudio);
  visit(kPrepareMeetingAudio);
}

}  // namespace app::commands::minutes_export_contract

namespace base::json {

template <>
struct Codec<app::commands::minutes_export_contract::ExportBinaryRequest>
    : Record<app::commands::minutes_export_contract::ExportBinaryRequest> {
  using R = app::commands::minutes_export_contract::ExportBinaryRequest;
  static constexpr std::string_view name = "MinutesExportBinaryRequest";
  static constexpr auto fields =
      Fields{field("bytes", &R::bytes), field("dialogTitle", &R::dialog_title),
             field("defaultName", &R::default_name)};
};
extern template struct Record<app::commands::minutes_export_contract::ExportBinaryRequest>;

template <>
struct Codec<app::commands::minutes_export_contract::ExportTextRequest>
    : Record<app::commands::minutes_export_contract::ExportTextRequest> {
  using R = app::commands::minutes_export_contract::ExportTextRequest;
  static constexpr std::string_view name = "MinutesExportTextRequest";
  static constexpr auto fields =
      Fields{field("dialogTitle", &R::dialog_title), field("defaultName", &R::default_name),
             field("filterName", &R::filter_name), field("extensions", &R::extensions),
             field("content", &R::content)};
};
extern template struct Record<app::commands::minutes_export_contract::ExportTextRequest>;

template <>
struct Codec<app::commands::minutes_export_contract::DownloadMeetingAudioRequest>
    : Record<app::commands::minutes_export_contract::DownloadMeetingAudioRequest> {
  using R = app::commands::minutes_export_contract::DownloadMeetingAudioRequest;
  static constexpr std::string_view name = "DownloadMinutesMeetingAudioRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("dialogTitle", &R::dialog_title),
             field("defaultName", &R::default_name), field("downloadMode", &R::download_mode)};
};
extern template struct Record<app::commands::minutes_export_contract::DownloadMeetingAudioRequest>;

template <>
struct Codec<app::commands::minutes_export_contract::PrepareMeetingAudioRequest>
    : Record<app::commands::minutes_export_contract::PrepareMeetingAudioRequest> {
  using R = app::commands::minutes_export_contract::PrepareMeetingAudioRequest;
  static constexpr std::string_view name = "PrepareMinutesMeetingAudioRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("playbackMode", &R::playback_mode)};
};
extern template struct Record<app::commands::minutes_export_contract::PrepareMeetingAudioRequest>;

template <>
struct Codec<app::commands::minutes_export_contract::MeetingAudioPlayback>
    : Record<app::commands::minutes_export_contract::MeetingAudioPlayback> {
  using R = app::commands::minutes_export_contract::MeetingAudioPlayback;
  static constexpr std::string_view name = "MinutesMeetingAudioPlayback";
  static constexpr auto fields =
      Fields{field("path", &R::path), field("streamUrl", &R::stream_url, omit_when_absent)};
};
extern template struct Record<app::commands::minutes_export_contract::MeetingAudioPlayback>;

}  // namespace base::json
