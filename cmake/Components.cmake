# Helpers that keep each folder's CMakeLists short.
#
# A folder (base, core, ...) is split into components, one per sub-folder of src/: the component
# `base_url` is built from base/src/url/*.cpp, its public headers live in base/include/base/url/,
# and its tests in base/tests/url/. The folder's own target (`base`) links every component.
# Each one reuses a shared precompiled header for the outside headers it includes (Precompiled).

include(Precompiled)

# tovra_component(<name> DIR <subdir> [DEPS <public deps>...] [PRIVATE_DEPS <deps>...])
function(tovra_component name)
  cmake_parse_arguments(A "" "DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${A_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    tovra_precompiled(${name} COMPONENT ${A_DEPS} ${A_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# tovra_tests(<name> DIR <subdir> [DEPS <deps>...] [LABELS <labels>...])
# One GoogleTest executable from tests/<subdir>/*.cpp; every test case is listed by ctest, labelled
# with its kind (unit unless LABELS says otherwise) and the executable's name, so that
# `ctest -L '^<name>$'` runs the cases of one executable.
function(tovra_tests name)
  cmake_parse_arguments(A "" "DIR" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${A_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  tovra_precompiled(${name} TEST ${A_DEPS})
  target_compile_definitions(${name} PRIVATE
    TOVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOVRA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/${A_DIR}/data")
  set(labels ${A_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  set(extra)
  if("gui" IN_LIST labels)
    # Each case of real windows runs on a display and a session bus of its own (the application is
    # a single instance per bus), so the cases run side by side; each takes one of the `desktop`
    # slots that scripts/run-ctest.sh offers, as many as the machine's memory holds. They are the
    # longest cases, so they start first (a fresh build has no times of an earlier run).
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/gui-session.sh)
    set(extra RESOURCE_GROUPS desktop:1 COST 100)
  endif()
  list(APPEND labels ${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ${extra})
  # The discovery script flattens a list among the properties (only the first label would stay):
  # the labels are set by a file ctest reads after the cases are listed, on the list of them that
  # the discovery leaves in <name>_TESTS.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(CONFIGURE OUTPUT ${labels_file} CONTENT
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
