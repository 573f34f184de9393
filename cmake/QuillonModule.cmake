# quillon_add_module(<target> SOURCES <files...> EXPORTS <symbols...>
#                    [LIBRARIES <targets...>] [INSTALL_DESTINATION <dir>])
#
# A plug-in library as hosts load it, the same way for every format: no "lib" prefix,
# hidden visibility, exactly the EXPORTS in the dynamic symbol table (a version script
# written from the list), every symbol resolved at link time, and a C++ runtime of its
# own so the module loads in hosts built against another libstdc++. That runtime
# allocates its exception pool (about 71 KB) when loaded and never frees it, so every
# unload and reload would lose one: nodelete keeps the module mapped after dlclose, and
# a reload reuses it. Sanitizer builds take their runtimes from the host process
# (clang does not link them into shared objects), so they allow undefined references and
# keep the C++ runtime shared.
#
# On Windows (mingw-w64) the module is a DLL: a .def file written from the list is its
# whole export table (an entry "name=other" exports the function `other` under a second
# name as well, an alias of the DLL's own), and libgcc, libstdc++ and winpthread are
# linked in, so it imports only Windows system DLLs (KERNEL32 and the C runtime, msvcrt).
function(quillon_add_module target)
  cmake_parse_arguments(M "" "INSTALL_DESTINATION" "SOURCES;EXPORTS;LIBRARIES" ${ARGN})
  if(NOT M_EXPORTS)
    message(FATAL_ERROR "quillon_add_module(${target}): name the exported symbols")
  endif()
  add_library(${target} MODULE ${M_SOURCES})
  target_link_libraries(${target} PRIVATE ${M_LIBRARIES} quillon_warnings)
  set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)

  if(WIN32)
    list(JOIN M_EXPORTS "\n  " entries)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(CONFIGURE OUTPUT ${def} CONTENT
         "; Written by CMake: the DLL exports these names and nothing else.\nEXPORTS\n  ${entries}\n")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
    # The .def goes last on the link line, as a file of its own: ld takes it as the list.
    target_link_options(${target} PRIVATE ${def} -Wl,--no-undefined -static-libstdc++
                                          -static-libgcc -static)
    if(M_INSTALL_DESTINATION)
      install(TARGETS ${target} LIBRARY DESTINATION ${M_INSTALL_DESTINATION}
                                RUNTIME DESTINATION ${M_INSTALL_DESTINATION})
    endif()
    return()
  endif()

  list(TRANSFORM M_EXPORTS REPLACE "=.*$" "")
  list(JOIN M_EXPORTS ";\n    " names)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  file(CONFIGURE OUTPUT ${script} CONTENT
       "/* Written by CMake: the module exports these symbols and nothing else. */\n{\n  global:\n    ${names};\n  local:\n    *;\n};\n")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})

  if(QUILLON_SANITIZE)
    message(STATUS "${target}: sanitized build, no --no-undefined and a shared C++ runtime")
  else()
    target_link_options(${target} PRIVATE -Wl,--no-undefined -static-libstdc++ -static-libgcc
                                          -Wl,-z,nodelete)
  endif()

  if(M_INSTALL_DESTINATION)
    install(TARGETS ${target} LIBRARY DESTINATION ${M_INSTALL_DESTINATION})
  endif()
endfunction()
