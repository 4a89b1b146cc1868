/*
 * Emits the base::json::Record members for the recorder sync file, batch, progress and phase types
 * through explicit instantiation, so that other sources can link to them.
 */
#include "minutes/recorder_sync/codecs.hpp"

// The codecs declared in codecs.hpp, generated once, here.
template struct base::json::Record<minutes::recorder_sync::PendingRecorderSyncFile>;
template struct base::json::Record<minutes::recorder_sync::PendingRecorderSyncBatch>;
template struct base::json::Record<minutes::recorder_sync::RunFileRecord>;
template struct base::json::Record<minutes::recorder_sync::RecorderSyncBatchSnapshot>;
template struct base::json::Record<minutes::recorder_sync::FileProgress>;
template struct base::json::Record<minutes::recorder_sync::RecorderSyncPhase>;
