/*
 * Runs a void task to its end on the given runtime through the base testing helper.
 */
#include "testkit/block_on.hpp"

#include "base/runtime/testing.hpp"

namespace testkit {

void block_on_void(base::Runtime& runtime, base::Task<void> task) {
  base::testing::block_on(runtime, std::move(task));
}

}  // namespace testkit
