tovra_fuzzer(sync_response sync_response.cpp mxc_types)
