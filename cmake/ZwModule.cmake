# Helpers that every module folder uses: warnings, sanitizers, one test executable per module.

function(zw_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wconversion -Wno-sign-conversion)
  if(ZW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ZW_SANITIZE)
  add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer, for the threaded parts (the capture driver, vaned, the board and its receive
# thread): scripts/test.sh builds and runs only their tests this way.
option(ZW_TSAN "Build with ThreadSanitizer" OFF)
if(ZW_TSAN)
  if(ZW_SANITIZE)
    message(FATAL_ERROR "ZW_TSAN and ZW_SANITIZE cannot be combined: build them in separate folders")
  endif()
  add_compile_options(-O1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# zw_library(<name> [SOURCES ...] [LIBS ...])
# A module library from the logic files at the top of the calling folder (globbed, so that
# adding a file needs no edit here).
function(zw_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    message(STATUS "${name}: no sources yet")
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
  zw_set_warnings(${name})
endfunction()

# The test executables share two precompiled headers of what they all parse: GoogleTest and
# GoogleMock with the standard library, and the same with Qt Widgets for the Qt tests. Each is
# built once, by a small donor executable, and reused by every test executable of its kind;
# a reused header is only valid for the same flags, so the donors compile as the tests do
# (warnings, -O0, and QT_NO_KEYWORDS for Qt tests, whose code says Q_EMIT).
option(ZW_TEST_PCH "Precompile the test executables' common headers" ON)
function(zw_test_flags target uses_qt)
  zw_set_warnings(${target})
  # The tests' own code builds unoptimised: the code under test keeps its libraries' flags, and
  # the test bodies (mostly GoogleTest's expanded checks) compile in about half the time.
  target_compile_options(${target} PRIVATE -O0)
  if(uses_qt)
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  endif()
  # GCC 12 loses the system-header mark of what comes from a precompiled header, so its known
  # false alarms inside the standard library's string code (inlined memcpy bounds) surface in
  # tests; the sanitizer build checks those bounds for real.
  if(ZW_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                             -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()

function(zw_test_pch_donor donor uses_qt)
  if(TARGET ${donor})
    return()
  endif()
  set(source "${CMAKE_BINARY_DIR}/${donor}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Builds the shared precompiled header of the test executables.\n")
  endif()
  add_executable(${donor} "${source}")
  set_target_properties(${donor} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/pch" UNITY_BUILD OFF)
  target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  set(headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <chrono> <cstdint> <cstring>
              <filesystem> <functional> <map> <memory> <optional> <set> <string> <string_view>
              <thread> <vector>)
  if(uses_qt)
    target_link_libraries(${donor} PRIVATE Qt6::Widgets)
    list(APPEND headers <QtWidgets>)
  endif()
  zw_test_flags(${donor} ${uses_qt})
  target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

function(zw_test_precompiled_headers target uses_qt)
  if(NOT ZW_TEST_PCH)
    return()
  endif()
  if(uses_qt)
    zw_test_pch_donor(zw_test_pch_qt TRUE)
    target_precompile_headers(${target} REUSE_FROM zw_test_pch_qt)
  else()
    zw_test_pch_donor(zw_test_pch FALSE)
    target_precompile_headers(${target} REUSE_FROM zw_test_pch)
  endif()
endfunction()

# Whether a target links Qt, directly or through one of its libraries.
function(zw_uses_qt target out)
  get_target_property(libs ${target} LINK_LIBRARIES)
  set(uses_qt FALSE)
  foreach(lib IN LISTS libs)
    if(lib MATCHES "^Qt6::")
      set(uses_qt TRUE)
    elseif(TARGET ${lib})
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
      if("${deps}" MATCHES "Qt6::")
        set(uses_qt TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${uses_qt} PARENT_SCOPE)
endfunction()

# zw_tests(<name> [LIBS ...] [DIR folder] [ENV NAME=value])
# One GoogleTest executable from every *.cpp of the tests folder, registered with CTest.
function(zw_tests name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;ENV" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  if(NOT sources)
    message(STATUS "${name}: no tests yet")
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE ZW_TEST_DATA_DIR="${ARG_DIR}/data")
  zw_uses_qt(${name} uses_qt)
  zw_test_flags(${name} ${uses_qt})
  zw_test_precompiled_headers(${name} ${uses_qt})
  # One variable per property (the discovered tests' properties are written out element by
  # element): ENV sets one more variable, NAME=value, on top of the offscreen platform.
  set(more "")
  if(ARG_ENV)
    list(LENGTH ARG_ENV count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "zw_tests(${name}): ENV takes one NAME=value")
    endif()
    string(REGEX REPLACE "^([^=]+)=(.*)$" "\\1=set:\\2" modification "${ARG_ENV}")
    set(more ENVIRONMENT_MODIFICATION "${modification}")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${more} TIMEOUT 300)
endfunction()

# zw_window_tests(<name> DIR <dir> LIBS ...): a program's window tests, which open every window
# on the 1600x1000 screen described in platform/testing, once as it is and once at
# QT_SCALE_FACTOR=2 (tests "<name>.scale2.*"), where the screen leaves windows 800x500 logical
# pixels (scripts/window-check.sh runs the same tests on a real display and keeps their pictures
# for the guides).
function(zw_window_tests name)
  zw_tests(${name} ${ARGN})
  if(TARGET ${name})
    target_compile_definitions(${name} PRIVATE ZW_TEST_SCREEN="${PROJECT_SOURCE_DIR}/platform/testing/screen-1600x1000.json")
    # One variable per property: the discovered tests' properties are written out element by
    # element, so a list of two variables would give the test the first one only.
    gtest_discover_tests(${name} TEST_PREFIX "${name}.scale2." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "QT_SCALE_FACTOR=set:2"
                         TIMEOUT 300)
  endif()
endfunction()

# zw_benchmark(<name> <source> [libs...] [SMOKE_ARGS args...] [SMOKE_ENV VAR=value...])
# A Google Benchmark target for a hot path, kept beside the module it measures. Each one also
# runs once, very briefly, as a CTest smoke test ("<name>_smoke") so that a broken benchmark
# shows up in the normal test run; SMOKE_ARGS adds arguments to that run (for example a
# --benchmark_filter that leaves out the largest sizes), SMOKE_ENV environment variables for it
# (for example a small frame count for a side that runs another tool). Does nothing when
# benchmarks are not built.
function(zw_benchmark name source)
  if(NOT ZW_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SMOKE_ARGS;SMOKE_ENV" ${ARGN})
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/benchmarks")
  target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS} benchmark::benchmark_main)
  zw_set_warnings(${name})
  add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.001 ${ARG_SMOKE_ARGS})
  if(ARG_SMOKE_ENV)
    set_tests_properties(${name}_smoke PROPERTIES ENVIRONMENT "${ARG_SMOKE_ENV}")
  endif()
endfunction()
