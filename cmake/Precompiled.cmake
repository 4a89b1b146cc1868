# Precompiled headers: the standard library, GoogleTest and Asio are parsed once per build, not
# once per file.
#
# Four donor targets each compile one precompiled header; every component and test executable
# reuses one of them (REUSE_FROM), chosen by what it includes: test executables take GoogleTest
# (with Asio when they depend on Asio), components that depend on Asio take Asio, and the rest take
# the standard headers alone. Every one of them holds the standard headers most of the tree
# includes. Only headers from outside the tree are precompiled, so a file that forgets an include
# of the tree's own still fails to compile. A reused header must have been made with the same flags and macros: the
# donors link what their users link, and -Winvalid-pch turns a mismatch into an error.
#
# GCC only (the clang fuzz build and other compilers go without), and off with -DTOVRA_PCH=OFF.

option(TOVRA_PCH "Precompile the standard, GoogleTest and Asio headers" ON)
set(TOVRA_PCH_ACTIVE OFF)
if(TOVRA_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT TOVRA_FUZZ)
  set(TOVRA_PCH_ACTIVE ON)
endif()

set(tovra_pch_asio_headers
  <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/bind_cancellation_slot.hpp>
  <asio/cancellation_signal.hpp> <asio/co_spawn.hpp> <asio/executor_work_guard.hpp>
  <asio/experimental/deferred.hpp> <asio/experimental/parallel_group.hpp> <asio/io_context.hpp>
  <asio/post.hpp> <asio/steady_timer.hpp> <asio/strand.hpp> <asio/this_coro.hpp>
  <asio/thread_pool.hpp> <asio/use_awaitable.hpp>)
set(tovra_pch_test_headers <gtest/gtest.h>)
# The standard headers that the tree's own headers include most (counted over every header).
set(tovra_pch_std_headers
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <deque> <expected>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view>
  <thread> <unordered_map> <unordered_set> <utility> <variant> <vector>)

if(TOVRA_PCH_ACTIVE)
  # -pthread defines _REENTRANT; the GTK flags bring it, so every file gets it alike.
  add_compile_options(-pthread)
  set(pch_source ${CMAKE_BINARY_DIR}/pch/donor.cpp)
  # Written only when missing or different: a newer file would rebuild the headers, and with them
  # every object of the tree, on each run of cmake.
  file(CONFIGURE OUTPUT ${pch_source}
       CONTENT "// Compiles nothing: its target only makes a precompiled header.\n")
  add_library(tovra_pch_test OBJECT ${pch_source})
  target_link_libraries(tovra_pch_test PRIVATE GTest::gtest)
  target_precompile_headers(tovra_pch_test PRIVATE ${tovra_pch_std_headers}
                                                   ${tovra_pch_test_headers})

  add_library(tovra_pch_test_asio OBJECT ${pch_source})
  target_link_libraries(tovra_pch_test_asio PRIVATE GTest::gtest tovra_asio)
  target_precompile_headers(tovra_pch_test_asio PRIVATE ${tovra_pch_std_headers}
                                                        ${tovra_pch_test_headers}
                                                        ${tovra_pch_asio_headers})

  add_library(tovra_pch_asio OBJECT ${pch_source})
  target_link_libraries(tovra_pch_asio PRIVATE tovra_asio)
  target_precompile_headers(tovra_pch_asio PRIVATE ${tovra_pch_std_headers}
                                                   ${tovra_pch_asio_headers})

  add_library(tovra_pch_std OBJECT ${pch_source})
  target_precompile_headers(tovra_pch_std PRIVATE ${tovra_pch_std_headers})
endif()

# Sets <out> to TRUE when <target> or a target it takes compile flags from is <wanted>.
function(tovra_depends_on out wanted)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending dep)
    if(dep STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${dep} OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(alias ${dep} ALIASED_TARGET)
    if(alias)
      list(APPEND pending ${alias})
      continue()
    endif()
    get_target_property(next ${dep} INTERFACE_LINK_LIBRARIES)
    if(next)
      foreach(n ${next})
        # $<LINK_ONLY:x> brings no compile flags.
        if(NOT n MATCHES "^\\$<LINK_ONLY:")
          list(APPEND pending ${n})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# tovra_precompiled(<target> TEST|COMPONENT <deps>...): reuses the matching precompiled header.
function(tovra_precompiled target kind)
  if(NOT TOVRA_PCH_ACTIVE)
    return()
  endif()
  tovra_depends_on(uses_asio tovra_asio ${ARGN})
  if(kind STREQUAL "TEST")
    set(donor tovra_pch_test)
    if(uses_asio)
      set(donor tovra_pch_test_asio)
    endif()
  elseif(uses_asio)
    set(donor tovra_pch_asio)
  else()
    set(donor tovra_pch_std)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
  target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()
