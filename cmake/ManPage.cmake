# A man page from docs/, installed to share/man/man1 with the project's version in its
# header, whatever the committed page says there.
function(quillon_install_man_page page)
  set(source ${PROJECT_SOURCE_DIR}/docs/${page})
  file(READ ${source} text)
  string(REGEX REPLACE "\"Quillon [0-9][0-9.]*\"" "\"Quillon ${PROJECT_VERSION}\"" text "${text}")
  # file(WRITE), not file(CONFIGURE), which drops every newline in CMake 3.18 (Debian 11's)
  # and refuses a "<"; the copy changes the page only when its text does.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${page}.text "${text}")
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/${page}.text ${CMAKE_CURRENT_BINARY_DIR}/${page}
                 COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page} DESTINATION share/man/man1)
endfunction()
