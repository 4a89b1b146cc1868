// Makes one step of the durable-write path fail on purpose, so tests can prove that a failure at
// that step loses nothing (no torn target, no stray temporary file). Inert unless a test arms it.
#pragma once

#include <cerrno>

namespace base::fs::testing {

enum class FaultPoint {
  kCreateTemp,  // creating the temporary file next to the target
  kWrite,       // writing the bytes into the temporary file
  kFsyncFile,   // flushing the temporary file
  kRename,      // renaming the temporary file over the target
  kFsyncDir,    // flushing the folder after the rename
};

// While alive, every pass through `point` fails with `error_code`. Not meant for concurrent tests.
class ScopedFault {
 public:
  explicit ScopedFault(FaultPoint point, int error_code = EIO);
  ~ScopedFault();
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;

 private:
  FaultPoint point_;
};

// The error code armed for `point`, or 0 when the step should run normally.
int armed_fault(FaultPoint point);

}  // namespace base::fs::testing
