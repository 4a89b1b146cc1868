# bench_streams: 200 rooms receiving 50 messages each through the test homeserver, followed by
# the account's UI streams (room list stream and one main timeline stream per room) into the
# read model; measures from a message's arrival in a sync to the front-end event that carries it.
if(TARGET testkit_homeserver)
  tovra_bench(streams SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_streams.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/streams_account.cpp
              DEPS core_ui_services core_client core_ui_services_fixture testkit_homeserver ZLIB::ZLIB)
endif()
