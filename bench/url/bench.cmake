tovra_bench(url SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_bench.cpp DEPS base_url)
