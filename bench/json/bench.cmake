# bench_json: our JSON codec against serde_json on the same records and bytes. The peer is a small
# Rust program built here by cargo, offline, from Debian's packaged crates.
# The generic-value figures also parse bench_sync's response, made by its generator.
tovra_bench(json SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_json.cpp
            DEPS core_dto base_json bench_sync_response)

find_program(CARGO_PROGRAM cargo)
set(serde_dir ${CMAKE_CURRENT_BINARY_DIR}/json_serde)
set(serde_peer ${serde_dir}/target/release/bench_json_serde)
if(CARGO_PROGRAM AND EXISTS /usr/share/cargo/registry)
  file(WRITE ${serde_dir}/cargo-home/config.toml
       "[source.crates-io]\nreplace-with = \"debian\"\n"
       "[source.debian]\ndirectory = \"/usr/share/cargo/registry\"\n"
       "[net]\noffline = true\n")
  add_custom_command(
    OUTPUT ${serde_peer}
    COMMAND ${CMAKE_COMMAND} -E env CARGO_HOME=${serde_dir}/cargo-home
            ${CARGO_PROGRAM} build --release --quiet
            --manifest-path ${CMAKE_CURRENT_LIST_DIR}/serde/Cargo.toml
            --target-dir ${serde_dir}/target
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/serde/Cargo.toml ${CMAKE_CURRENT_LIST_DIR}/serde/src/main.rs
    COMMENT "Building the serde_json peer of bench_json"
    VERBATIM)
  add_custom_target(bench_json_serde DEPENDS ${serde_peer})
  add_dependencies(benchmarks bench_json_serde)  # `make bench` only, not every build
else()
  message(STATUS "cargo or Debian's Rust crates missing: bench_json runs without its serde_json peer")
endif()
target_compile_definitions(bench_json PRIVATE TOVRA_SERDE_PEER="${serde_peer}")
