# Installs the build into a staging folder with DESTDIR and checks where the module lands.
# Usage: cmake -DBUILD_DIR=<build> -DSTAGE=<folder> [-DMODULE_FILE=Quillon.dll] -P check_install.cmake
if(NOT DEFINED MODULE_FILE)
  set(MODULE_FILE Quillon.so)
endif()
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/quillon-check
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
if(NOT EXISTS ${STAGE}/opt/quillon-check/lib/vst/${MODULE_FILE})
  message(FATAL_ERROR "${MODULE_FILE} is not in <prefix>/lib/vst under DESTDIR")
endif()
file(REMOVE_RECURSE ${STAGE})
