#include "minutes/records/minutes_audio_results.hpp"

// The codecs declared in minutes_audio_results.hpp, generated once, here.
template struct base::json::Record<minutes::records::AudioRecoveryInventoryData>;
template struct base::json::Record<minutes::records::ArchiveUploadResult>;
template struct base::json::Record<minutes::records::MinutesAudioTruncationPreview>;
template struct base::json::Record<minutes::records::MinutesAudioPreviewData>;
template struct base::json::Record<minutes::records::MinutesMeetingSnapshotResult>;
template struct base::json::Record<minutes::records::MinutesMeetingActionItem>;
template struct base::json::Record<minutes::records::MinutesMeetingActionItemUpdateResult>;
template struct base::json::Record<minutes::records::MinutesLiveSummaryResult>;
template struct base::json::Record<minutes::records::LiveSummaryRequestBody>;
