/*
 * Explicitly instantiates the JSON record codec for the upload progress, file report, upload
 * result and confirm types, so their member code is emitted in this translation unit.
 */
#include "minutes/upload/recorder_sync_upload_codecs.hpp"

// The codecs declared in recorder_sync_upload_codecs.hpp, generated once, here.
template struct base::json::Record<minutes::upload::RecorderSyncUploadProgress>;
template struct base::json::Record<minutes::upload::RecorderSyncFileReport>;
template struct base::json::Record<minutes::upload::RecorderSyncUploadResult>;
template struct base::json::Record<minutes::upload::RecorderConfirmMeeting>;
template struct base::json::Record<minutes::upload::RecorderSyncConfirmResult>;
