/*
 * Lets a chosen file operation be made to fail: while a ScopedFault lives, armed_fault() returns
 * its error code for that point, in every thread of the process.
 */
#include "base/fs/fault_injection.hpp"

#include <array>
#include <atomic>

namespace base::fs::testing {
namespace {

// slot() indexes without a check, so this must exceed the highest FaultPoint value.
constexpr std::size_t kPointCount = 5;
std::array<std::atomic<int>, kPointCount> g_faults{};

std::atomic<int>& slot(FaultPoint point) {
  return g_faults[static_cast<std::size_t>(point)];
}

}  // namespace

ScopedFault::ScopedFault(FaultPoint point, int error_code) : point_(point) {
  slot(point_).store(error_code, std::memory_order_relaxed);
}

ScopedFault::~ScopedFault() {
  // Stores 0, not the earlier value, so faults on one point do not nest.
  slot(point_).store(0, std::memory_order_relaxed);
}

int armed_fault(FaultPoint point) {
  return slot(point).load(std::memory_order_relaxed);
}

}  // namespace base::fs::testing
