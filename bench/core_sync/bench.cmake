# bench_core_sync: the 500-room initial sync of bench_sync, handed from the test homeserver through
# the client library and then through the core's whole handling of a response, against the
# library alone on the same response in the same run.
if(TARGET testkit_homeserver)
  tovra_bench(core_sync
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_core_sync.cpp
    DEPS core_sync_facade core_client testkit_homeserver mxc_client bench_sync_response)
endif()
