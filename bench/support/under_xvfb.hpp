#pragma once
// Benchmarks that open real windows run under a virtual display of their own when none is set.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

// Without a display, runs this program again under xvfb-run and a session bus of its own (marked
// by `guard` in the environment, so it happens once); returns only when nothing had to be done
// or the new start failed (then false). The bus is configured as the tests' buses are: it starts
// none of the services installed on the machine (a notification daemon, a tray).
inline bool ensure_display(int argc, char** argv, const char* guard) {
  const char* display = std::getenv("DISPLAY");
  if ((display && *display) || std::getenv(guard)) return true;
  setenv(guard, "1", 1);
  // Such a bus starts no accessibility bus either: GTK is told not to look for one.
  setenv("NO_AT_BRIDGE", "1", 1);
  static char config[] = "--config-file=" TOVRA_SESSION_BUS_CONFIG;
  std::vector<char*> args = {const_cast<char*>("xvfb-run"),
                             const_cast<char*>("-a"),
                             const_cast<char*>("-s"),
                             const_cast<char*>("-screen 0 1920x1080x24"),
                             const_cast<char*>("dbus-run-session"),
                             config,
                             const_cast<char*>("--")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("xvfb-run", args.data());
  std::fprintf(stderr, "%s: no display and xvfb-run cannot be started\n", argv[0]);
  return false;
}

}  // namespace bench
