# Installation on Linux: the program, its man page, its menu entry, its
# icon and what software centres read of it. A Debian package adds its
# documents (debian/).
include(GNUInstallDirs)
install(TARGETS twofires RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/twofires.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/twofires.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/invalid.twofires.twofires.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon at each size a desktop or software centre may ask for.
foreach(size ${TWOFIRES_ICON_SIZES})
  install(FILES data/icons/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME twofires.png)
endforeach()
