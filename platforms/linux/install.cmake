# Installation on Linux: the program, its man page, its menu entry, its
# icon and what software centres read of it. A Debian package adds its
# documents (debian/).
include(GNUInstallDirs)
install(TARGETS twofires RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The man page names the version that the build shows: a snapshot's, where
# the source's names its release.
file(READ data/twofires.6 man_page)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS data/twofires.6)
string(REPLACE "\"twofires ${PROJECT_VERSION}\"" "\"twofires ${twofires_version}\"" man_page "${man_page}")
file(WRITE ${PROJECT_BINARY_DIR}/twofires.6.new "${man_page}")
configure_file(${PROJECT_BINARY_DIR}/twofires.6.new ${PROJECT_BINARY_DIR}/twofires.6 COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/twofires.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/twofires.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/invalid.twofires.twofires.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon at each size a desktop or software centre may ask for.
foreach(size ${TWOFIRES_ICON_SIZES})
  install(FILES data/icons/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME twofires.png)
endforeach()
