# Builds the web front end with Vite and embeds its files into the executable.
#
# tovra_embedded_assets(<target> FRONTEND <dir>) defines a static library <target> holding the
# generated asset table (see app/include/app/context/embedded_assets.hpp). The front end is built
# into this build tree (<build>/frontend/dist), so that several build trees never write the same
# output folder; `npm ci` runs under a lock when node_modules is missing or older than the lock
# file. A build is kept under node_modules/.cache/tovra-dist, named by the digest of every file it
# is made from: another build tree of the same checkout (`make test` makes three) copies it
# instead of type-checking and bundling the same files again.
#
# The same file runs in script mode (cmake -P) as the build step itself, and with
# -DEMBED_ASSETS_INSTALL_ONLY=ON as the install of the front end's packages alone.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_ASSETS_FRONTEND_DIR)
  set(lock_file "${EMBED_ASSETS_FRONTEND_DIR}/package-lock.json")
  set(installed "${EMBED_ASSETS_FRONTEND_DIR}/node_modules/.package-lock.json")
  if(NOT EXISTS "${installed}" OR "${lock_file}" IS_NEWER_THAN "${installed}")
    message(STATUS "frontend: npm ci")
    file(LOCK "${EMBED_ASSETS_FRONTEND_DIR}/.npm-ci.lock" GUARD PROCESS TIMEOUT 600)
    # Another build tree may have installed while this one waited for the lock.
    if(NOT EXISTS "${installed}" OR "${lock_file}" IS_NEWER_THAN "${installed}")
      execute_process(COMMAND "${EMBED_ASSETS_NPM}" ci --no-audit --no-fund
                      WORKING_DIRECTORY "${EMBED_ASSETS_FRONTEND_DIR}"
                      RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "frontend: npm ci failed (${rc})")
      endif()
    endif()
    file(LOCK "${EMBED_ASSETS_FRONTEND_DIR}/.npm-ci.lock" RELEASE)
  endif()
  # scripts/test-frontend.sh installs through this too: CMake's lock and flock(1) do not exclude
  # each other, so both take this one.
  if(EMBED_ASSETS_INSTALL_ONLY)
    return()
  endif()
  # The digest of the inputs, by their paths below the front-end folder and their contents.
  file(STRINGS "${EMBED_ASSETS_INPUTS}" inputs)
  set(listing "")
  foreach(input IN LISTS inputs)
    file(SHA256 "${input}" digest)
    file(RELATIVE_PATH name "${EMBED_ASSETS_FRONTEND_DIR}" "${input}")
    string(APPEND listing "${name} ${digest}\n")
  endforeach()
  string(SHA256 key "${listing}")
  set(cache_root "${EMBED_ASSETS_FRONTEND_DIR}/node_modules/.cache/tovra-dist")
  set(cached "${cache_root}/${key}")
  if(EXISTS "${cached}/.complete")
    message(STATUS "frontend: the same sources were built already, copying that build")
    file(REMOVE_RECURSE "${EMBED_ASSETS_DIST_DIR}")
    file(COPY "${cached}/" DESTINATION "${EMBED_ASSETS_DIST_DIR}" PATTERN ".complete" EXCLUDE)
  else()
    execute_process(COMMAND "${EMBED_ASSETS_NPM}" run build -- --outDir "${EMBED_ASSETS_DIST_DIR}"
                            --emptyOutDir
                    WORKING_DIRECTORY "${EMBED_ASSETS_FRONTEND_DIR}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "frontend: npm run build failed (${rc})")
    endif()
    # Only the newest build is kept. It is written beside its place and renamed into it, so that
    # a tree reading the cache meanwhile sees a whole build or none.
    string(RANDOM LENGTH 12 suffix)
    set(partial "${cache_root}/.partial-${suffix}")
    file(REMOVE_RECURSE "${partial}")
    file(COPY "${EMBED_ASSETS_DIST_DIR}/" DESTINATION "${partial}")
    file(TOUCH "${partial}/.complete")
    file(GLOB older LIST_DIRECTORIES true "${cache_root}/*")
    foreach(entry IN LISTS older)
      get_filename_component(entry_name "${entry}" NAME)
      if(NOT entry_name MATCHES "^\\.partial-")
        file(REMOVE_RECURSE "${entry}")
      endif()
    endforeach()
    file(RENAME "${partial}" "${cached}" RESULT renamed)
    file(REMOVE_RECURSE "${partial}")
  endif()
  file(TOUCH "${EMBED_ASSETS_STAMP}")
  return()
endif()

find_program(TOVRA_NODE node)
find_program(TOVRA_NPM npm)
if(NOT TOVRA_NODE OR NOT TOVRA_NPM)
  message(FATAL_ERROR
    "Node.js and npm are needed to build the embedded front end (frontend/), but "
    "node='${TOVRA_NODE}' npm='${TOVRA_NPM}'. Install them (scripts/install-deps.sh).")
endif()
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(TOVRA_EMBED_ASSETS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(tovra_embedded_assets target)
  cmake_parse_arguments(A "" "FRONTEND" "" ${ARGN})
  if(NOT EXISTS "${A_FRONTEND}/package-lock.json")
    message(FATAL_ERROR "tovra_embedded_assets: ${A_FRONTEND} has no package-lock.json")
  endif()

  if(NOT TARGET embed_assets)
    add_executable(embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets/main.cpp)
    target_include_directories(embed_assets PRIVATE ${PROJECT_SOURCE_DIR}/app/include)
    target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)
  endif()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${A_FRONTEND}/src/*
       ${A_FRONTEND}/public/*
       ${A_FRONTEND}/pages/*.html)
  list(APPEND sources
       ${A_FRONTEND}/index.html
       ${A_FRONTEND}/native-login-shell.html
       ${A_FRONTEND}/package.json
       ${A_FRONTEND}/package-lock.json
       ${A_FRONTEND}/vite.config.ts
       ${A_FRONTEND}/tsconfig.json)

  set(dist ${CMAKE_BINARY_DIR}/frontend/dist)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)
  set(dist_stamp ${CMAKE_BINARY_DIR}/frontend/dist.stamp)
  # What the build is made from, one path a line, for the digest that names a kept build.
  set(inputs_file ${CMAKE_BINARY_DIR}/frontend/inputs.txt)
  list(SORT sources)
  list(JOIN sources "\n" inputs_text)
  file(CONFIGURE OUTPUT ${inputs_file} CONTENT "${inputs_text}\n" @ONLY)
  add_custom_command(
    OUTPUT ${dist_stamp}
    COMMAND ${CMAKE_COMMAND} -DEMBED_ASSETS_FRONTEND_DIR=${A_FRONTEND}
            -DEMBED_ASSETS_DIST_DIR=${dist} -DEMBED_ASSETS_NPM=${TOVRA_NPM}
            -DEMBED_ASSETS_INPUTS=${inputs_file}
            -DEMBED_ASSETS_STAMP=${dist_stamp} -P ${TOVRA_EMBED_ASSETS_SCRIPT}
    DEPENDS ${sources} ${inputs_file} ${TOVRA_EMBED_ASSETS_SCRIPT}
    COMMENT "Building the front end"
    USES_TERMINAL
    VERBATIM)
  # The generator rewrites its outputs only when they change; listing them as byproducts lets
  # ninja skip recompiling an unchanged table.
  add_custom_command(
    OUTPUT ${gen}/embed.stamp
    BYPRODUCTS ${gen}/embedded_assets.cpp ${gen}/embedded_assets.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND embed_assets ${dist} ${gen}
    COMMAND ${CMAKE_COMMAND} -E touch ${gen}/embed.stamp
    DEPENDS ${dist_stamp} embed_assets
    COMMENT "Embedding the front end"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS ${gen}/embed.stamp)

  add_library(${target} STATIC ${gen}/embedded_assets.cpp)
  add_dependencies(${target} ${target}_generate)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/app/include)
  set_property(TARGET ${target} PROPERTY TOVRA_FRONTEND_DIST ${dist})
  # The source pulls the blob in with .incbin, which the compiler's dependency scan cannot see.
  set_source_files_properties(${gen}/embedded_assets.cpp PROPERTIES
                              GENERATED TRUE OBJECT_DEPENDS ${gen}/embedded_assets.bin)
endfunction()

# Tells a test executable where the embedded front end came from and where the generator is, so
# that it can compare served bytes with the files and run the generator on fixtures.
function(tovra_embedded_assets_test_definitions test_target assets_target)
  if(TARGET ${test_target})
    get_property(dist TARGET ${assets_target} PROPERTY TOVRA_FRONTEND_DIST)
    target_compile_definitions(${test_target} PRIVATE TOVRA_FRONTEND_DIST="${dist}"
                               TOVRA_EMBED_ASSETS_TOOL="$<TARGET_FILE:embed_assets>")
    add_dependencies(${test_target} embed_assets)
  endif()
endfunction()
