# bench_timeline: a room of 5,000 events in a fresh encrypted event cache is opened as a timeline
# (cache read, items built), its newest 500 items serialised to JSON; the open against the floor
# of the same 5,000 events parsed by serde_json (the sync benchmark's serde peer, given them as
# one room's sync timeline).
tovra_bench(timeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_timeline.cpp
            DEPS mxc_ui_model mxc_event_cache mxc_types)
if(TARGET bench_sync_serde)
  add_dependencies(benchmarks bench_sync_serde)  # `make bench` only, not every build
endif()
target_compile_definitions(bench_timeline PRIVATE TOVRA_SYNC_SERDE_PEER="${sync_serde_peer}")
