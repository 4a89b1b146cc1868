#include "minutes/records/minutes_offline_drafts.hpp"

// The codecs declared in minutes_offline_drafts.hpp, generated once, here.
template struct base::json::Record<minutes::records::OfflineDraftFileDto>;
template struct base::json::Record<minutes::records::OfflineDraftDto>;
template struct base::json::Record<minutes::records::AddOfflineDraftFileDto>;
template struct base::json::Record<minutes::records::OfflineChunkPartDto>;
template struct base::json::Record<minutes::records::OfflineChunkInventoryDto>;
template struct base::json::Record<minutes::records::OfflineFinishChunksDto>;
template struct base::json::Record<minutes::records::OfflineRevisionDto>;
template struct base::json::Record<minutes::records::OfflineDeleteFileDto>;
template struct base::json::Record<minutes::records::OfflineConfirmWorkflowDto>;
template struct base::json::Record<minutes::records::OfflineConfirmDto>;
template struct base::json::Record<minutes::records::MinutesErrorData>;
template struct base::json::Record<minutes::records::AudioUploadAckData>;
