# GoogleTest built from Debian's sources (/usr/src/googletest, package googletest) for a
# target that has no installed GoogleTest, as a cross build for another architecture
# usually has not. Gives the targets find_package(GTest) would: GTest::gtest, GTest::gtest_main.
set(QUILLON_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, used when find_package(GTest) finds none")
if(NOT EXISTS ${QUILLON_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest for this target and no sources in ${QUILLON_GOOGLETEST_SOURCE}: "
                      "install Debian's googletest (or libgtest-dev for the target)")
endif()
message(STATUS "GoogleTest: building ${QUILLON_GOOGLETEST_SOURCE} for ${CMAKE_SYSTEM_PROCESSOR}")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUILLON_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(name IN ITEMS gtest gtest_main)
  # Its headers count as system headers, so our warnings (and -Werror) stay ours.
  get_target_property(includes ${name} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${name} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${includes}")
  # GoogleTest 1.11 and later name their aliases themselves.
  if(NOT TARGET GTest::${name})
    add_library(GTest::${name} ALIAS ${name})
  endif()
endforeach()
