# bench_idle: the signed-in application with 200 rooms on the test homeserver, left alone once its
# first sync has settled; measures the CPU time of its processes (the app and WebKit's) over a
# minute without traffic. Runs under Xvfb (started by the benchmark itself) when no display is set.
if(TARGET testkit_homeserver AND TARGET app_gui_accounts)
  tovra_bench(idle
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_idle.cpp
    DEPS app_entry app_gui_accounts shell_gtk testkit_homeserver base_json fmt::fmt)
  target_include_directories(bench_idle PRIVATE ${PROJECT_SOURCE_DIR}/app/tests/support
                             ${PROJECT_SOURCE_DIR}/core/tests)
endif()
