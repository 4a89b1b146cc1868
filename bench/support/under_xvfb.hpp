#pragma once
// Benchmarks that open real windows run under a virtual display of their own when none is set.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

// Without a display, runs this program again in a session of its own as the window cases of the
// tests have (scripts/gui-session.sh: an Xvfb that picks a free display itself, so benchmarks and
// test runs that start at the same moment never race for one, a session bus that starts none of
// the services installed on the machine, data folders of its own), marked by `guard` in the
// environment so that it happens once. Returns only when nothing had to be done or the new start
// failed (then false).
inline bool ensure_display(int argc, char** argv, const char* guard) {
  const char* display = std::getenv("DISPLAY");
  if ((display && *display) || std::getenv(guard)) return true;
  setenv(guard, "1", 1);
  std::vector<char*> args = {const_cast<char*>("bash"), const_cast<char*>(TOVRA_GUI_SESSION)};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("bash", args.data());
  std::fprintf(stderr, "%s: no display and %s cannot be started\n", argv[0], TOVRA_GUI_SESSION);
  return false;
}

}  // namespace bench
