/*
 * Emits the JSON codecs for audio recovery, uploads, previews, meeting snapshots, action items and
 * live summaries. An explicit instantiation compiles all ordinary members of the template, so a
 * field the codec cannot handle shows up as an error here.
 */
#include "app/ipc_codecs/minutes_audio_results.hpp"

// The codecs declared in minutes_audio_results.hpp, generated once, here.
template struct base::json::Record<app::ipc::AudioRecoveryInventoryData>;
template struct base::json::Record<app::ipc::ArchiveUploadResult>;
template struct base::json::Record<app::ipc::MinutesAudioTruncationPreview>;
template struct base::json::Record<app::ipc::MinutesAudioPreviewData>;
template struct base::json::Record<app::ipc::MinutesMeetingSnapshotResult>;
template struct base::json::Record<app::ipc::MinutesMeetingActionItem>;
template struct base::json::Record<app::ipc::MinutesMeetingActionItemUpdateResult>;
template struct base::json::Record<app::ipc::MinutesLiveSummaryResult>;
template struct base::json::Record<app::ipc::LiveSummaryRequestBody>;
