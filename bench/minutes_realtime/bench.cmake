# bench_minutes_realtime: reading the live transcript's merged state while a long meeting's
# segments arrive.
tovra_bench(minutes_realtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/realtime_state_bench.cpp DEPS minutes_realtime)
