// The floor of a page-to-native round trip: a bare WebKitGTK window whose page posts a script
// message and awaits its reply, one after the other, with nothing else in the process.
#pragma once

#include <vector>

namespace bench_ipc {

// Runs the bare page in this process (GTK initialised here) and returns the microsecond gaps
// between consecutive arrivals of its messages at the native handler, after `warm_up` of them,
// sorted. Empty when the page did not finish.
std::vector<double> webkit_floor_gaps(int calls, int warm_up);

}  // namespace bench_ipc
