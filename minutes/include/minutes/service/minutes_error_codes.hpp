#pragma once
// Every code the native side of the minutes commands puts in its error objects, besides the
// recording pen sync's codes (recorder_sync::RecorderSyncErrorCode). The minutes service's own
// codes pass through besides these (see MinutesCommandError::from); the front end's contract lists
// these so that the pages compare only against codes that are sent.
#include <array>
#include <string_view>

namespace minutes {

inline constexpr std::array<std::string_view, 24> kMinutesErrorCodes = {
    "MINUTES_NATIVE_FAILURE",
    "MINUTES_NATIVE_STORAGE",
    "MINUTES_INVALID_ARGUMENT",
    "MINUTES_INVALID_STATE",
    "MINUTES_NETWORK",
    "MINUTES_OUTCOME_UNKNOWN",
    "MINUTES_NO_ACTIVE_RECORDING",
    "MINUTES_RECORDING_ACTIVE",
    "MINUTES_CAPTURE_FAILED",
    "MINUTES_MICROPHONE_SWITCH_FAILED",
    "UNAUTHORIZED",
    "FORBIDDEN",
    "INTERNAL_ERROR",
    "UPSTREAM_ERROR",
    "REVISION_CONFLICT",
    "OFFLINE_DRAFT_NOT_FOUND",
    "OFFLINE_UPLOAD_CONFIRM_MISMATCH",
    "OFFLINE_UPLOAD_LIMIT_EXCEEDED",
    "OFFLINE_UPLOAD_SESSION_EXPIRED",
    "AUDIO_EXPORT_TIMEOUT",
    "AUDIO_EXPORT_SOURCE_CHANGED",
    "WIFI_RESTORE_FAILED",
    "NATIVE_SESSION_MISMATCH",
    "NATIVE_UPLOAD_FAILED",
};

}  // namespace minutes
