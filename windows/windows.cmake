# cpack -G ZIP: twofires-<version>-win64.zip, holding the program, the README
# and the licences: the program's, and the Allegro library's, which is linked
# into the program.
install(TARGETS twofires RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
install(FILES ${TWOFIRES_ALLEGRO_PREFIX}/allegro-license.txt DESTINATION .
        RENAME LICENSE-allegro.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME twofires)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME twofires-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
