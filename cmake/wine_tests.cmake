# Test programs of a Windows build, run under wine (CMAKE_CROSSCOMPILING_EMULATOR, set by
# the mingw-w64 toolchain files). A wine start costs far more than a test case, so each
# GoogleTest program runs once, as one ctest entry: gtest_discover_tests keeps its name
# and its TEST_PREFIX here, and the suite stays one list for every platform.
# All programs share the build tree's own wine prefix; the wine_prefix entry makes it
# before any of them starts, so parallel first starts do not race to create it.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "No wine: the Windows test programs are built, not run")
  function(gtest_discover_tests target)
  endfunction()
  return()
endif()

add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)

function(gtest_discover_tests target)
  cmake_parse_arguments(D "" "TEST_PREFIX" "" ${ARGN})
  add_test(NAME ${D_TEST_PREFIX}${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${D_TEST_PREFIX}${target} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 900)
endfunction()
