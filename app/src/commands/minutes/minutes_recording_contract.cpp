// The codecs of the Minutes recording commands' typed requests and of the reminder settings'
// change event, generated once here.

#include "app/commands/minutes/minutes_recording_contract.hpp"

template struct base::json::Record<app::commands::minutes_recording_contract::StartRecordingRequest>;
template struct base::json::Record<app::commands::minutes_recording_contract::SystemAudioPausedRequest>;
template struct base::json::Record<app::commands::minutes_recording_contract::MicrophoneMutedRequest>;
template struct base::json::Record<app::commands::minutes_recording_contract::MicrophoneDeviceRequest>;
template struct base::json::Record<app::commands::minutes_recording_contract::StartRealtimeRequest>;
template struct base::json::Record<app::commands::minutes_recording_contract::ReminderSettingsRequest>;
template struct base::json::Record<app::commands::minutes_recording_contract::IgnoreReminderRequest>;
template struct base::json::Record<app::commands::minutes_recording_contract::DetailEventRequest>;
template struct base::json::Record<app::commands::minutes_recording_contract::ReminderSettingsChanged>;
