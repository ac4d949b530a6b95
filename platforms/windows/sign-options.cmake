# Read by cpack as it starts (cpack-options.cmake): where it is given a
# code-signing certificate (TWOFIRES_AUTHENTICODE_CERT and _KEY), the
# installer's script has makensis sign the uninstaller and the installer as
# it writes them (sign.sh); else it signs nothing.
if(DEFINED ENV{TWOFIRES_AUTHENTICODE_CERT})
  set(sign "${CMAKE_CURRENT_LIST_DIR}/sign.sh")
  set(CPACK_TWOFIRES_SIGN "!uninstfinalize '\"${sign}\" \"%1\"' = 0\n!finalize '\"${sign}\" \"%1\"' = 0")
else()
  set(CPACK_TWOFIRES_SIGN "")
endif()
