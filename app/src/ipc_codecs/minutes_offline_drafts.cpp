/*
 * Emits the JSON codecs for offline drafts, their files, chunks, revisions and confirmations, and
 * for error and upload acknowledgement data. A type renamed in the header has to be renamed here
 * too, and a new one needs its own line.
 */
#include "app/ipc_codecs/minutes_offline_drafts.hpp"

// The codecs declared in minutes_offline_drafts.hpp, generated once, here.
template struct base::json::Record<app::ipc::OfflineDraftFileDto>;
template struct base::json::Record<app::ipc::OfflineDraftDto>;
template struct base::json::Record<app::ipc::AddOfflineDraftFileDto>;
template struct base::json::Record<app::ipc::OfflineChunkPartDto>;
template struct base::json::Record<app::ipc::OfflineChunkInventoryDto>;
template struct base::json::Record<app::ipc::OfflineFinishChunksDto>;
template struct base::json::Record<app::ipc::OfflineRevisionDto>;
template struct base::json::Record<app::ipc::OfflineDeleteFileDto>;
template struct base::json::Record<app::ipc::OfflineConfirmWorkflowDto>;
template struct base::json::Record<app::ipc::OfflineConfirmDto>;
template struct base::json::Record<app::ipc::MinutesErrorData>;
template struct base::json::Record<app::ipc::AudioUploadAckData>;
