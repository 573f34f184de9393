# Installs the build into a staging folder with DESTDIR and checks that the VST3 bundle
# lands in <prefix>/lib/vst3 with its module where hosts look for it.
# Usage: cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -DMODULE=<path in the bundle>
#        -P check_install.cmake   (MODULE e.g. Contents/x86_64-linux/Quillon.so)
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/quillon-check
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
if(NOT EXISTS ${STAGE}/opt/quillon-check/lib/vst3/Quillon.vst3/${MODULE})
  message(FATAL_ERROR "the VST3 module is not at <prefix>/lib/vst3/Quillon.vst3/${MODULE}")
endif()
file(REMOVE_RECURSE ${STAGE})
