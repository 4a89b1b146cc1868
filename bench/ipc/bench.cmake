# bench_ipc: the round trip of an asynchronous command from a page of a real WebKitGTK window
# through the command table and back, for a small answer and for a 1 MB JSON answer, beside the
# floor: a bare WebKitGTK page posting script messages to a handler that answers at once. Runs
# under Xvfb (started by the benchmark itself) when no display is set.
pkg_check_modules(BENCH_IPC_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
tovra_bench(ipc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ipc.cpp ${CMAKE_CURRENT_LIST_DIR}/webkit_floor.cpp
  DEPS app_ipc shell_gtk base_runtime fmt::fmt PkgConfig::BENCH_IPC_WEBKIT)
# GTK3's headers use APIs deprecated by its own newer releases.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/webkit_floor.cpp PROPERTIES
  COMPILE_OPTIONS -Wno-deprecated-declarations)
