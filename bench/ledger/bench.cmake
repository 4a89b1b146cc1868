# bench_ledger: the minutes runtime ledger as a recording and an upload use it at once.
tovra_bench(ledger SOURCES ${CMAKE_CURRENT_LIST_DIR}/ledger_bench.cpp DEPS minutes_ledger)
