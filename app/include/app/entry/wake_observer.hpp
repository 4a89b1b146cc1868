#pragma once
// Noticing that the machine woke from sleep, so that the Matrix sync retries at once instead of
// waiting out its back-off: logind's PrepareForSleep signal on the system bus.

#include <functional>
#include <memory>

typedef struct _GDBusConnection GDBusConnection;

namespace app {

inline constexpr const char* kLogindName = "org.freedesktop.login1";
inline constexpr const char* kLogindPath = "/org/freedesktop/login1";
inline constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

// Keeps the subscription; dropping it unsubscribes.
class WakeObserver {
 public:
  WakeObserver(GDBusConnection* bus, std::function<void()> on_wake);
  ~WakeObserver();
  WakeObserver(const WakeObserver&) = delete;
  WakeObserver& operator=(const WakeObserver&) = delete;

  // Called from the signal: `going_to_sleep` false means the machine has resumed.
  void prepare_for_sleep(bool going_to_sleep);

 private:
  GDBusConnection* bus_;
  unsigned subscription_ = 0;
  std::function<void()> on_wake_;
};

// Subscribes on `bus`, or on the system bus when it is null. Without a reachable bus there is
// nothing to observe: the answer is null and a warning is logged.
std::shared_ptr<WakeObserver> install_wake_observer(std::function<void()> on_wake,
                                                    GDBusConnection* bus = nullptr);

}  // namespace app
