# Run by cpack once it has put the files that it packs in its staging
# folder: where a code-signing certificate is given (./release.sh
# --authenticode), the program is signed there, after its strip, so that
# the zip and the installer carry it signed (sign.sh).
if(NOT DEFINED ENV{TWOFIRES_AUTHENTICODE_CERT})
  return()
endif()
file(GLOB_RECURSE programs ${CPACK_TEMPORARY_DIRECTORY}/*twofires.exe)
if(NOT programs)
  message(FATAL_ERROR "no twofires.exe to sign in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(program ${programs})
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/sign.sh ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
