# bench_startup: the start-up of the application (exec to the first paint and to the usable
# sign-in page, and the memory of its processes) against a bare WebKitGTK window loading a page
# of the same size. Runs under Xvfb (started by the benchmark itself) when no display is set.
pkg_check_modules(BENCH_STARTUP_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
tovra_bench(startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp
  DEPS app_entry shell_gtk base_json fmt::fmt PkgConfig::BENCH_STARTUP_GTK)
target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/app/tests/support)
# GTK3's headers use APIs deprecated by their own newer releases.
target_compile_options(bench_startup PRIVATE -Wno-deprecated-declarations)
