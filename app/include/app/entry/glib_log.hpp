#pragma once
// GLib, GTK and WebKit report through GLib's structured log; this sends those messages into
// the application's own log, so they land in the same files with the same filter.

namespace app {

// Installs the process's GLib log writer (once; later calls do nothing). Messages go to the
// target "glib::<log domain>" at the matching level.
void forward_glib_log_messages();

}  // namespace app
