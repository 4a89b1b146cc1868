# bench_pen: the recording pen's hotspot download against the simulator, the bytes fetched again
# after a connection cut mid-file, and the Opus to WAV conversion.
tovra_bench(pen SOURCES ${CMAKE_CURRENT_LIST_DIR}/pen_bench.cpp
  DEPS minutes_recorder_sync testkit_pen_simulator)
