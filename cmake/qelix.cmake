# qelix_test(NAME SOURCES... [LIBS lib...])
# Builds a GoogleTest executable and registers its cases with CTest.
function(qelix_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QELIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# qelix_fuzzer(NAME SOURCES... LIBS lib...)
# Builds a libFuzzer harness when the compiler offers -fsanitize=fuzzer
# (clang); other compilers skip it. Run it by hand, e.g.
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -DQELIX_GUI=OFF -DQELIX_SANITIZE=ON
#   build/fuzz/<module>/fuzz/<name> -max_total_time=60 CORPUS
function(qelix_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT DEFINED QELIX_HAVE_LIBFUZZER)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
    check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]] QELIX_HAVE_LIBFUZZER)
  endif()
  if(NOT QELIX_HAVE_LIBFUZZER)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
