# Installs the LV2 bundle into a staging folder with DESTDIR and checks that lilv finds
# the plug-in there: <prefix>/lib/lv2/Quillon.lv2 as an LV2 path of its own.
# Usage: cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -DLV2INFO=<lv2info> -P check_install.cmake
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/quillon-check
                        --component lv2
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --component lv2 failed")
endif()
set(bundle ${STAGE}/opt/quillon-check/lib/lv2/Quillon.lv2)
foreach(file IN ITEMS manifest.ttl quillon.ttl presets.ttl Quillon.so)
  if(NOT EXISTS ${bundle}/${file})
    message(FATAL_ERROR "${file} is not in <prefix>/lib/lv2/Quillon.lv2 under DESTDIR")
  endif()
endforeach()
set(ENV{LV2_PATH} ${STAGE}/opt/quillon-check/lib/lv2)
execute_process(COMMAND ${LV2INFO} urn:corvane:quillon RESULT_VARIABLE status
                OUTPUT_VARIABLE info ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT info MATCHES "Name: +Quillon")
  message(FATAL_ERROR "lv2info does not find urn:corvane:quillon in the installed bundle:\n${errors}")
endif()
# The factory presets come with the installed bundle (lv2info lists them in no fixed order).
if(NOT info MATCHES "Presets:[ \t]*\n([ \t]+[^\n]+\n)*[ \t]+Default\n")
  string(REGEX MATCH "Presets:[^\n]*\n[^\n]*" shown "${info}")
  message(FATAL_ERROR "lv2info lists no factory presets for the installed bundle: ${shown}")
endif()
file(REMOVE_RECURSE ${STAGE})
