# What the Windows build adds to the program, and its packages:
# - the resources of twofires.exe: its icon, version information and
#   application manifest;
# - cpack -G ZIP: twofires-<version>-win64.zip, the program, the readme for
#   Windows users and the licences (the program's, and the Allegro
#   library's, which is linked into it), in one top folder;
# - cpack -G NSIS: twofires-<version>-win64-setup.exe, which installs the
#   same files for the current user (see NSIS.template.in).
# The same source gives the same bytes of all three: the program has no link
# time in it, the zip's times come from SOURCE_DATE_EPOCH (strip-zip.cmake)
# and the installer keeps none.

# The version as Windows spells it: four numbers.
set(TWOFIRES_VERSION_DOTS ${twofires_version_windows})
string(REPLACE "." "," TWOFIRES_VERSION_COMMAS "${TWOFIRES_VERSION_DOTS}")

# The icon, from the same pictures as the Linux one; the largest two are
# kept as PNG, as Windows reads them since Vista.
find_program(ICOTOOL icotool REQUIRED)
set(TWOFIRES_ICO ${PROJECT_BINARY_DIR}/twofires.ico)
set(icon_args)
set(icon_files)
foreach(size ${TWOFIRES_ICON_SIZES})
  set(png ${PROJECT_SOURCE_DIR}/data/icons/${size}.png)
  list(APPEND icon_files ${png})
  if(size MATCHES "^(128|256)x")
    list(APPEND icon_args -r)  # stored as PNG
  endif()
  list(APPEND icon_args ${png})
endforeach()
add_custom_command(OUTPUT ${TWOFIRES_ICO}
  COMMAND ${ICOTOOL} -c -o ${TWOFIRES_ICO} ${icon_args}
  DEPENDS ${icon_files}
  VERBATIM)

set(TWOFIRES_MANIFEST ${PROJECT_BINARY_DIR}/twofires.exe.manifest)
configure_file(platforms/windows/twofires.exe.manifest.in ${TWOFIRES_MANIFEST} @ONLY)
configure_file(platforms/windows/twofires.rc.in ${PROJECT_BINARY_DIR}/twofires.rc @ONLY)
enable_language(RC)
target_sources(twofires PRIVATE ${PROJECT_BINARY_DIR}/twofires.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/twofires.rc PROPERTIES
                            OBJECT_DEPENDS "${TWOFIRES_ICO};${TWOFIRES_MANIFEST}")

# The texts, with Windows line ends, as Notepad shows them best. The
# library's licence loses the lines of its documentation markup.
configure_file(platforms/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
file(READ LICENSE licence)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/LICENSE.txt CONTENT "${licence}" @ONLY
     NEWLINE_STYLE CRLF)
file(READ ${TWOFIRES_ALLEGRO_PREFIX}/allegro-license.txt licence)
string(REGEX REPLACE "(^|\n)@[^\n]*" "" licence "${licence}")
string(REGEX REPLACE "^\n+" "" licence "${licence}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/LICENSE-allegro.txt CONTENT "${licence}" @ONLY
     NEWLINE_STYLE CRLF)

# The installer's script names each of these files (NSIS.template.in).
install(TARGETS twofires RUNTIME DESTINATION .)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
              ${PROJECT_BINARY_DIR}/LICENSE-allegro.txt DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME twofires)
set(CPACK_PACKAGE_VERSION ${twofires_version})
set(CPACK_PACKAGE_VENDOR "${TWOFIRES_PUBLISHER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TWOFIRES_SUMMARY}")
set(CPACK_PACKAGE_FILE_NAME twofires-${twofires_version}-win64)
# What the installer's script takes from here.
set(CPACK_TWOFIRES_ICO ${TWOFIRES_ICO})
set(CPACK_TWOFIRES_VERSION_DOTS ${TWOFIRES_VERSION_DOTS})
set(CPACK_TWOFIRES_COPYRIGHT "${TWOFIRES_COPYRIGHT}")
set(CPACK_STRIP_FILES ON)
# Stripped with no link time written into it, as the linker left it.
set(CMAKE_STRIP ${PROJECT_SOURCE_DIR}/platforms/windows/strip.sh)
# The installer's script is this project's own (NSIS.template.in here).
list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/platforms/windows)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/platforms/windows/strip-zip.cmake)
# Signed with Authenticode where cpack is given a certificate
# (TWOFIRES_AUTHENTICODE_CERT and _KEY, as ./release.sh gives them): the
# program in the staging folder, and the uninstaller and the installer as
# makensis writes them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/platforms/windows/sign-staged.cmake)
file(APPEND ${PROJECT_BINARY_DIR}/cpack-options.cmake
     "if(CPACK_GENERATOR STREQUAL \"NSIS\")\n"
     "  set(CPACK_PACKAGE_FILE_NAME \"${CPACK_PACKAGE_FILE_NAME}-setup\")\n"
     "endif()\n"
     "include(${PROJECT_SOURCE_DIR}/platforms/windows/sign-options.cmake)\n")
include(CPack)
