# bench_ipc: the round trip of an asynchronous command from a page of a real WebKitGTK window
# through the command table and back, for a small answer and for a 1 MB JSON answer. Runs under
# Xvfb (started by the benchmark itself) when no display is set.
tovra_bench(ipc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ipc.cpp
  DEPS app_ipc shell_gtk base_runtime fmt::fmt)
