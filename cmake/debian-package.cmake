# Installation: the program, its man page, its menu entry and icon, and the
# documents that a Debian package carries.
include(GNUInstallDirs)
install(TARGETS twofires RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages and changelogs are installed compressed, as Debian wants them.
find_program(GZIP gzip REQUIRED)
foreach(doc twofires.6 changelog)
  add_custom_command(OUTPUT ${doc}.gz
    COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/data/${doc} > ${doc}.gz
    DEPENDS data/${doc}
    VERBATIM)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS twofires.6.gz changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/twofires.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/twofires.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/invalid.twofires.twofires.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon at each size a desktop or software centre may ask for.
foreach(size ${TWOFIRES_ICON_SIZES})
  install(FILES data/icons/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME twofires.png)
endforeach()
install(FILES data/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: a Debian package whose dependencies dpkg-shlibdeps works out.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME twofires)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "twofires developers <dev@twofires.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TWOFIRES_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "A small real-time demonstration: two fires spread over a field of
100 x 100 cells in an 800 x 600 window. Fire A burns fuel A and leaves
fuel B behind; fire B burns fuel B and leaves fuel A; every fire burns for
one step, so the two chase each other over ground the other has just
burnt. Hold Enter for a new run; Esc quits.")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# A build for ARM names its architecture and where its libraries are.
if(TWOFIRES_SYSROOT)
  include(arm/package.cmake)
endif()

include(CPack)

