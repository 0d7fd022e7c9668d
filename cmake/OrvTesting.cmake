# orv_add_test(NAME LABEL <layer> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable per group of related cases; every case becomes a
# CTest test carrying the layer's label so that a layer can be run alone
# (ctest -L <layer>).
function(orv_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "orv_add_test(${name}): a LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # The helpers tests of several layers share.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  # Where a test leaves a file for a look (a rendered frame): its build
  # directory, never the source tree, whichever directory it is run from.
  target_compile_definitions(${name} PRIVATE TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 120
      ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1"
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_LABEL}.")
endfunction()
