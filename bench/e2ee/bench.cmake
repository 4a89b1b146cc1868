# bench_e2ee: Megolm and Olm through the crypto machine and its store, beside libolm's own Megolm
# decryption of the same events (the floor; libolm is the machine's own dependency).
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_OLM REQUIRED IMPORTED_TARGET olm)
tovra_bench(e2ee SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_e2ee.cpp
            DEPS mxc_crypto mxc_crypto_store PkgConfig::BENCH_OLM)
