# Run by cpack once it has written its packages: the zip's entries get the
# time of SOURCE_DATE_EPOCH and no owner, with Debian's strip-nondeterminism,
# so that the same files give the same zip whenever and by whomever it is
# built. (The installer stores no file times.)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set")
endif()
foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.zip$")
    execute_process(COMMAND strip-nondeterminism --type zip --timestamp $ENV{SOURCE_DATE_EPOCH}
                            ${package}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
