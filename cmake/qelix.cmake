# qelix_test(NAME SOURCES... [LIBS lib...])
# Builds a GoogleTest executable and registers its cases with CTest.
function(qelix_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QELIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
