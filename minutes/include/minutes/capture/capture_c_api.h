#pragma once
// The C interface of the native meeting capture (system audio and microphone through the sound
// server). Every text it hands out is NUL-terminated UTF-8 JSON allocated with the C allocator,
// owned by the caller and released with `minutes_capture_free_string`: a capture report when an
// operation succeeds, an error object {"code", "message", "microphoneOnlyAvailable"} when it
// fails. A null handle is answered with the "INVALID_CAPTURE" error object.
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// One running capture; opaque to the caller.
typedef struct MinutesCapture MinutesCapture;

// Starts capturing into the archive folder `archive_dir`. The handle, or null on failure (then
// nothing keeps running); `out_text` receives the report or the error object.
MinutesCapture* minutes_capture_start(const char* archive_dir, bool allow_microphone_only,
                                      char** out_text);
bool minutes_capture_status(MinutesCapture* handle, char** out_text);
bool minutes_capture_pause(MinutesCapture* handle, bool paused, char** out_text);
bool minutes_capture_set_microphone_muted(MinutesCapture* handle, bool muted, char** out_text);
bool minutes_capture_set_system_audio_paused(MinutesCapture* handle, bool paused,
                                             char** out_text);
// "auto", "uid:" and the encoded source name, or the decimal source index. False without touching
// `out_text` for a null handle or identifier.
bool minutes_capture_set_microphone_device(MinutesCapture* handle, const char* device_id,
                                           char** out_text);
// Stops the capture, fills the final report and invalidates the handle.
bool minutes_capture_stop(MinutesCapture* handle, char** out_text);
void minutes_capture_free_string(char* text);
// Diagnostics: the microphone frames a pause or the stop let go, unwritten; 0 for a null handle.
unsigned long long minutes_capture_discarded_microphone_frames(MinutesCapture* handle);
// {"devices": [{"id", "name"}, ...]}, the first entry {"id": "auto", "name": "自动选择"}.
char* minutes_capture_input_devices(void);
// {"microphone": {...}, "systemAudio": {...}, "appName", "appIdentifier"}.
char* minutes_capture_probe(void);

#ifdef __cplusplus
}
#endif
