# Test programs of a Windows build, run under wine (CMAKE_CROSSCOMPILING_EMULATOR, set by
# the mingw-w64 toolchain files). A wine start costs far more than a test case, so each
# GoogleTest program runs once, as one ctest entry: gtest_discover_tests keeps its name
# and its TEST_PREFIX here, and the suite stays one list for every platform.
# All programs share the build tree's own wine prefix. The wine_prefix entry makes it and
# starts its server and services before any program, away from ctest's output pipes: a
# test program that had to start them would hand them its output, and ctest would wait
# for them to exit (some 20 s) before it saw the program end. wine_stop stops them.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "No wine: the Windows test programs are built, not run")
  function(gtest_discover_tests target)
  endfunction()
  return()
endif()

find_program(QUILLON_WINESERVER NAMES wineserver REQUIRED)
set(wineEnvironment ${CMAKE_CROSSCOMPILING_EMULATOR})
list(REMOVE_AT wineEnvironment -1)  # cmake -E env and the variables, without wine itself
# A server still up for this tree's prefix (an earlier run's, not yet timed out) is
# stopped first: a second one cannot start, and -p60 would fail.
set(stopServer "'${QUILLON_WINESERVER}' -k 2>/dev/null; '${QUILLON_WINESERVER}' -w")
set(start "mkdir -p \"\$WINEPREFIX\" && { ${stopServer}; } && '${QUILLON_WINESERVER}' -p60 && '${QUILLON_WINE}' wineboot --init && '${QUILLON_WINE}' cmd /c exit")
add_test(NAME wine_prefix COMMAND ${wineEnvironment} sh -c "{ ${start}; } </dev/null >/dev/null 2>&1")
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine_stop COMMAND ${wineEnvironment} sh -c "'${QUILLON_WINESERVER}' -k 2>/dev/null || true")
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

function(gtest_discover_tests target)
  cmake_parse_arguments(D "" "TEST_PREFIX" "" ${ARGN})
  add_test(NAME ${D_TEST_PREFIX}${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${D_TEST_PREFIX}${target} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 900)
endfunction()
