tovra_fuzzer(json_value json_value.cpp base_json)
