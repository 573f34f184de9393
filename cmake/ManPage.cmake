# A man page from docs/, installed to share/man/man1 with the project's version in its
# header, whatever the committed page says there.
function(quillon_install_man_page page)
  set(source ${PROJECT_SOURCE_DIR}/docs/${page})
  file(READ ${source} text)
  string(REGEX REPLACE "\"Quillon [0-9][0-9.]*\"" "\"Quillon ${PROJECT_VERSION}\"" text "${text}")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page} DESTINATION share/man/man1)
endfunction()
