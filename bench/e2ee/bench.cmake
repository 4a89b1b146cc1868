tovra_bench(e2ee SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_e2ee.cpp DEPS mxc_crypto mxc_crypto_store)
