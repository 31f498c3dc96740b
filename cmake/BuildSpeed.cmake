# What makes the build cheaper without changing what it builds: a fast linker, the tests' own code
# compiled at -O0, and (TAVO_PCH) precompiled headers of the toolkit, the standard library and GoogleTest.
include(CheckLinkerFlag)

# mold, else lld, else the compiler's default linker.
set(TAVO_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold or lld when found)")
if(NOT TAVO_LINKER)
  foreach(candidate mold lld)
    check_linker_flag(CXX "-fuse-ld=${candidate}" TAVO_HAVE_LINKER_${candidate})
    if(TAVO_HAVE_LINKER_${candidate})
      set(TAVO_LINKER ${candidate})
      break()
    endif()
  endforeach()
endif()
if(TAVO_LINKER)
  add_link_options(-fuse-ld=${TAVO_LINKER})
endif()

# Precompiled headers spare each file the parsing of those headers (a tenth of a test file's compile
# time). Off by default: under ccache a precompiled header holds the build folder's paths, so builds in
# other folders (worktrees) would no longer share the cache's entries of the files that use it.
option(TAVO_PCH "Precompiled headers for the GUI library and the tests" OFF)

set(tavo_pch_std <algorithm> <chrono> <cstdint> <cstdlib> <filesystem> <fstream> <functional> <map> <memory>
    <mutex> <optional> <set> <sstream> <string> <thread> <variant> <vector>)
set(tavo_pch_wx <wx/wx.h> <wx/timer.h> <wx/weakref.h>)

# The GUI library's own header set.
function(tavo_gui_precompiled_headers target)
  if(TAVO_PCH)
    target_precompile_headers(${target} PRIVATE ${tavo_pch_std} ${tavo_pch_wx})
  endif()
endfunction()

# The test programs' own files: -O0 where the program's libraries have -O1 (Debug): a third less
# compile time for the tests' code (-Og saves a quarter, -O0 another tenth), the code under test
# compiled as before.
set(tavo_test_optimization $<$<CONFIG:Debug>:-O0>)

# One precompiled header for every test program, compiled once as an executable's sources are (-fPIE),
# with the definitions of GoogleTest and the toolkit.
function(tavo_test_precompiled_headers_origin)
  if(TAVO_PCH)
    add_library(tavo_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaders.cpp)
    set_target_properties(tavo_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(tavo_test_pch PRIVATE -fPIE ${tavo_test_optimization})
    target_link_libraries(tavo_test_pch PRIVATE tavo_wx GTest::gmock)
    target_precompile_headers(tavo_test_pch PRIVATE ${tavo_pch_std} ${tavo_pch_wx} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endfunction()

# What every test program gets: the tests' optimization and their precompiled header.
function(tavo_test_program_options target)
  target_compile_options(${target} PRIVATE ${tavo_test_optimization})
  if(TAVO_PCH)
    target_precompile_headers(${target} REUSE_FROM tavo_test_pch)
  endif()
endfunction()
