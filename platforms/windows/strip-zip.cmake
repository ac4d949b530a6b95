# Run by cpack once it has written its packages: the zip's entries get the
# time of SOURCE_DATE_EPOCH and no owner, with Debian's strip-nondeterminism,
# so that the same files give the same zip whenever and by whomever it is
# built. (The installer stores no file times.)
# Without SOURCE_DATE_EPOCH (no git history, none given), the zip keeps the
# files' own times, as the Debian package does.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.zip$")
    execute_process(COMMAND strip-nondeterminism --type zip --timestamp $ENV{SOURCE_DATE_EPOCH}
                            ${package}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
