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
install(FILES data/twofires.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES data/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: a Debian package whose dependencies dpkg-shlibdeps works out.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME twofires)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "twofires developers <dev@twofires.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two fires chasing each other over a field")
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

# Packages of the same commit are the same bytes: the files' times in them
# come from SOURCE_DATE_EPOCH, which is taken from the last commit when it is
# not set. cpack runs apart from this configuration, so it is handed on
# through a file that cpack reads.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git log -1 --format=%ct
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE source_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
if(source_date_epoch)
  file(WRITE ${PROJECT_BINARY_DIR}/cpack-options.cmake
       "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
       "  set(ENV{SOURCE_DATE_EPOCH} \"${source_date_epoch}\")\n"
       "endif()\n")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-options.cmake)
endif()
include(CPack)

