# Installs the build into a staging folder with DESTDIR and checks where the modules land.
# Usage: cmake -DBUILD_DIR=<build> -DSTAGE=<folder> [-DEXPECT="lib/vst/Quillon.so;..."]
#        -P check_install.cmake   (EXPECT: paths under the prefix; lib/vst/Quillon.so by default)
if(NOT DEFINED EXPECT)
  set(EXPECT lib/vst/Quillon.so)
endif()
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/quillon-check
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(path IN LISTS EXPECT)
  if(NOT EXISTS ${STAGE}/opt/quillon-check/${path})
    message(FATAL_ERROR "${path} is not under <prefix> with DESTDIR")
  endif()
endforeach()
file(REMOVE_RECURSE ${STAGE})
