# The version and the date of the last release are written in CHANGELOG
# alone, whose first line is "twofires VERSION, YYYY-MM-DD"; the build takes
# the version from there. The files that must say them too, in their own
# formats, are checked against it here: the Debian changelog's upstream
# version (below a snapshot's entry, where there is one), the AppStream
# metainfo's last release, and the man page's version and month.
# Usage: cmake -DSOURCE=DIR -P version.cmake
file(STRINGS ${SOURCE}/CHANGELOG first LIMIT_COUNT 1)
if(NOT first MATCHES "^twofires ([0-9]+\\.[0-9]+\\.[0-9]+), ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "CHANGELOG: the first line is not \"twofires VERSION, YYYY-MM-DD\": ${first}")
endif()
set(version ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_2})
set(day "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
math(EXPR month "${CMAKE_MATCH_3}")
set(months January February March April May June July August September October November December)
math(EXPR index "${month} - 1")
list(GET months ${index} month_name)
message(STATUS "CHANGELOG: twofires ${version}, ${day}")

set(wrong "")
function(expect file line wanted)
  if(line STREQUAL wanted)
    message(STATUS "${file}: ${line}")
  else()
    set(wrong "${wrong}\n  ${file} says \"${line}\", not \"${wanted}\"" PARENT_SCOPE)
  endif()
endfunction()

# A snapshot's source package has an entry of its own above the release's.
file(STRINGS ${SOURCE}/debian/changelog entries REGEX "^twofires \\(")
foreach(line ${entries})
  string(REGEX MATCH "^twofires \\(([^-)]*)" _ "${line}")
  set(upstream "${CMAKE_MATCH_1}")
  if(NOT upstream MATCHES "^${version}\\+git[0-9]+\\.[0-9a-f]+$")
    break()
  endif()
endforeach()
expect(debian/changelog "${upstream}" "${version}")

file(STRINGS ${SOURCE}/data/invalid.twofires.twofires.metainfo.xml line REGEX "<release " LIMIT_COUNT 1)
string(STRIP "${line}" line)
expect(data/invalid.twofires.twofires.metainfo.xml "${line}"
       "<release version=\"${version}\" date=\"${day}\"/>")

file(STRINGS ${SOURCE}/data/twofires.6 line REGEX "^\\.TH " LIMIT_COUNT 1)
expect(data/twofires.6 "${line}" ".TH TWOFIRES 6 \"${month_name} ${year}\" \"twofires ${version}\" \"Games\"")

if(wrong)
  message(FATAL_ERROR "The version or date of the release differs from CHANGELOG's:${wrong}")
endif()
