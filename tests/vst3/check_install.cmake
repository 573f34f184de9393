# Installs the build into a staging folder with DESTDIR and checks that the VST3 bundle
# lands in <prefix>/lib/vst3 with its module where hosts look for it.
# Usage: cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -DARCH=<arch> -P check_install.cmake
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/quillon-check
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(module ${STAGE}/opt/quillon-check/lib/vst3/Quillon.vst3/Contents/${ARCH}-linux/Quillon.so)
if(NOT EXISTS ${module})
  message(FATAL_ERROR "the VST3 module is not at <prefix>/lib/vst3/Quillon.vst3/Contents/${ARCH}-linux/Quillon.so")
endif()
file(REMOVE_RECURSE ${STAGE})
