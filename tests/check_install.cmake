# Installs the build into a staging folder with DESTDIR and checks where the module lands.
# Usage: cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -P check_install.cmake
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/quillon-check
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
if(NOT EXISTS ${STAGE}/opt/quillon-check/lib/vst/Quillon.so)
  message(FATAL_ERROR "Quillon.so is not in <prefix>/lib/vst under DESTDIR")
endif()
if(NOT EXISTS ${STAGE}/opt/quillon-check/share/man/man1/quillon-render.1)
  message(FATAL_ERROR "quillon-render's man page is not in <prefix>/share/man/man1")
endif()
file(REMOVE_RECURSE ${STAGE})
