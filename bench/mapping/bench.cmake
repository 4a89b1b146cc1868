# bench_mapping: 500 timeline items of mixed kinds (built from raw events by the timeline model)
# mapped into the front end's records and written as the snapshot JSON, against the floor of
# serde_json writing the same records.
find_program(CARGO_PROGRAM cargo)
tovra_bench(mapping SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_mapping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timeline_events.cpp
            DEPS core_mapping mxc_ui_model mxc_types base_json)
tovra_precompiled(bench_mapping COMPONENT core_mapping mxc_ui_model mxc_types base_json)

set(mapping_serde_dir ${CMAKE_CURRENT_BINARY_DIR}/mapping_serde)
set(mapping_serde_peer ${mapping_serde_dir}/target/release/bench_mapping_serde)
if(CARGO_PROGRAM AND EXISTS /usr/share/cargo/registry)
  file(WRITE ${mapping_serde_dir}/cargo-home/config.toml
       "[source.crates-io]\nreplace-with = \"debian\"\n"
       "[source.debian]\ndirectory = \"/usr/share/cargo/registry\"\n"
       "[net]\noffline = true\n")
  add_custom_command(
    OUTPUT ${mapping_serde_peer}
    COMMAND ${CMAKE_COMMAND} -E env CARGO_HOME=${mapping_serde_dir}/cargo-home
            ${CARGO_PROGRAM} build --release --quiet
            --manifest-path ${CMAKE_CURRENT_LIST_DIR}/serde/Cargo.toml
            --target-dir ${mapping_serde_dir}/target
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/serde/Cargo.toml ${CMAKE_CURRENT_LIST_DIR}/serde/src/main.rs
    COMMENT "Building the serde_json floor of bench_mapping"
    VERBATIM)
  add_custom_target(bench_mapping_serde DEPENDS ${mapping_serde_peer})
  add_dependencies(benchmarks bench_mapping_serde)  # `make bench` only, not every build
endif()
target_compile_definitions(bench_mapping PRIVATE TOVRA_MAPPING_SERDE_PEER="${mapping_serde_peer}")
