// The floor of a page-to-native round trip: a bare WebKitGTK window whose page posts a script
// message and awaits its reply, one after the other, with nothing else in the process.
#pragma once

#include <chrono>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace bench_ipc {

// Runs the bare page in this process (GTK initialised here) and returns the microsecond gaps
// between consecutive arrivals of its messages at the native handler, after `warm_up` of them,
// sorted. Empty when the page did not finish.
std::vector<double> webkit_floor_gaps(int calls, int warm_up);

// The WebKit view of the top-level window titled `title` in this process; null when there is none.
WebKitWebView* window_webview(const char* title);

// Gives the page of `view` the bare handler `window.webkit.messageHandlers.benchfloor`, in its
// main world, answered as the floor's is: each message's arrival goes to `arrivals` (main
// thread). For the floor measured in the application's own page, its calls in between its
// commands'.
void add_page_floor(WebKitWebView* view,
                    std::vector<std::chrono::steady_clock::time_point>* arrivals);

}  // namespace bench_ipc
