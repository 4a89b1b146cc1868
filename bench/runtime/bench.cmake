# bench_runtime: the round trip of a small function posted to the runtime's workers from an
# outside thread, back to back, paced (work arriving within a worker's idle spin, and after it
# has parked) and paced on a machine whose cores are all busy.
tovra_bench(runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_runtime.cpp DEPS base_runtime)
