#pragma once
// The native bridge to the recording pen over Bluetooth Low Energy (BlueZ on the system bus). It
// moves opaque bytes: notifications of the pen's TX characteristic are buffered until drained,
// writes go to its RX characteristic with a response. Every function blocks only its caller,
// stores a UTF-8 JSON reply through `out` (freed with minutes_recording_pen_free_string) and may
// be called from any thread.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Discovers pens for `timeout_seconds`; the reply is {"devices":[...],"error":null|text}.
bool minutes_recording_pen_scan(char** out, double timeout_seconds);
// Connects to one pen and enables its notifications; the reply is the link's status. The handle
// is given back to minutes_recording_pen_stop exactly once, also when the pen did not connect.
void* minutes_recording_pen_start(const char* device_id, char** out, double timeout_seconds);
// One write with response; true when the pen acknowledged it within 2 seconds.
bool minutes_recording_pen_write(void* handle, const uint8_t* bytes, size_t length, char** out);
// The bytes received since the previous drain (Base64), the link state and the notification count.
bool minutes_recording_pen_drain(void* handle, char** out);
// Disconnects and releases the handle; the reply is the final status.
bool minutes_recording_pen_stop(void* handle, char** out);
void minutes_recording_pen_free_string(char* text);

#ifdef __cplusplus
}
#endif
