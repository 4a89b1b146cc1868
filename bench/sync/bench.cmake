# bench_sync: a 500-room initial sync applied to a fresh encrypted state store through the base
# layer, against the floor of the same response parsed by serde_json. The floor is a small Rust
# program built here by cargo, offline, from Debian's packaged crates and the committed lock file.
# The generated response, compiled once for every benchmark that sends it.
add_library(bench_sync_response STATIC ${CMAKE_CURRENT_LIST_DIR}/sync_response.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/push_rules.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/sample_data.cpp)
target_include_directories(bench_sync_response PUBLIC ${CMAKE_CURRENT_LIST_DIR})
tovra_precompiled(bench_sync_response COMPONENT)
tovra_bench(sync SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sync.cpp
            DEPS mxc_base mxc_store mxc_types bench_sync_response)

find_program(CARGO_PROGRAM cargo)
set(sync_serde_dir ${CMAKE_CURRENT_BINARY_DIR}/sync_serde)
set(sync_serde_peer ${sync_serde_dir}/target/release/bench_sync_serde)
if(CARGO_PROGRAM AND EXISTS /usr/share/cargo/registry)
  # A private CARGO_HOME whose only source is Debian's crate directory: nothing is fetched.
  file(WRITE ${sync_serde_dir}/cargo-home/config.toml
       "[source.crates-io]\nreplace-with = \"debian\"\n"
       "[source.debian]\ndirectory = \"/usr/share/cargo/registry\"\n"
       "[net]\noffline = true\n")
  add_custom_command(
    OUTPUT ${sync_serde_peer}
    COMMAND ${CMAKE_COMMAND} -E env CARGO_HOME=${sync_serde_dir}/cargo-home
            ${CARGO_PROGRAM} build --release --quiet --offline --frozen
            --manifest-path ${CMAKE_CURRENT_LIST_DIR}/serde/Cargo.toml
            --target-dir ${sync_serde_dir}/target
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/serde/Cargo.toml ${CMAKE_CURRENT_LIST_DIR}/serde/Cargo.lock
            ${CMAKE_CURRENT_LIST_DIR}/serde/src/main.rs
    COMMENT "Building the serde_json floor of bench_sync"
    VERBATIM)
  add_custom_target(bench_sync_serde DEPENDS ${sync_serde_peer})
  add_dependencies(benchmarks bench_sync_serde)  # `make bench` only, not every build
else()
  message(STATUS "cargo or Debian's Rust crates missing: bench_sync runs without its serde_json floor")
endif()
target_compile_definitions(bench_sync PRIVATE TOVRA_SYNC_SERDE_PEER="${sync_serde_peer}")

# The floor of the parsers, a warm simdjson DOM parse (Debian's libsimdjson-dev), for bench_sync
# and bench_json; without it their lines read n/a for it.
find_package(simdjson CONFIG QUIET)
if(simdjson_FOUND)
  target_link_libraries(bench_sync_response PUBLIC simdjson::simdjson)
  target_compile_definitions(bench_sync_response PUBLIC TOVRA_HAVE_SIMDJSON=1)
else()
  message(STATUS "simdjson missing: bench_sync and bench_json run without their simdjson floor")
endif()
