# The version and the date of the last release are written in CHANGELOG
# alone, whose first line is "twofires VERSION, YYYY-MM-DD"; the build takes
# the version from there. The files that must say them too, in their own
# formats, are checked against it here: the Debian changelog's upstream
# version (below a snapshot's entry, where there is one), the AppStream
# metainfo's last release, and the man page's version and month. The
# copyright years cover the year of what is built (below).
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

# The copyright years of the project's files, in LICENSE and in
# debian/copyright's stanza for every file, cover the year of what is
# built: the release's (CHANGELOG's date), a snapshot's (its entry's date,
# above the release's in a snapshot's source package), and, in a git
# checkout, its commit's.
set(years ${year})
file(STRINGS ${SOURCE}/debian/changelog dates REGEX "^ -- .*, [0-9]+ [A-Z][a-z]+ [0-9][0-9][0-9][0-9] " LIMIT_COUNT 1)
string(REGEX MATCH ", [0-9]+ [A-Z][a-z]+ ([0-9][0-9][0-9][0-9]) " _ "${dates}")
list(APPEND years ${CMAKE_MATCH_1})
if(EXISTS ${SOURCE}/.git)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                            ${GIT_EXECUTABLE} -C ${SOURCE} show -s --format=%cd --date=format-local:%Y HEAD
                    OUTPUT_VARIABLE head_year OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND head_year MATCHES "^[0-9]+$")
      list(APPEND years ${head_year})
    endif()
  endif()
endif()
list(REMOVE_DUPLICATES years)
# covered(FILE LINE): LINE's years ("2026", "2026-2027", "2026, 2027")
# cover every year of `years`.
function(covered file line)
  string(REGEX MATCH "([0-9][0-9][0-9][0-9]([-, ]+[0-9][0-9][0-9][0-9])*) the twofires developers" _ "${line}")
  set(spans "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "[ ]" "" spans "${spans}")
  string(REPLACE "," ";" spans "${spans}")
  foreach(wanted ${years})
    set(found FALSE)
    foreach(span ${spans})
      if(span MATCHES "^([0-9]+)-([0-9]+)$")
        if(wanted GREATER_EQUAL CMAKE_MATCH_1 AND wanted LESS_EQUAL CMAKE_MATCH_2)
          set(found TRUE)
        endif()
      elseif(span EQUAL wanted)
        set(found TRUE)
      endif()
    endforeach()
    if(found)
      message(STATUS "${file}: ${line}: covers ${wanted}")
    else()
      string(APPEND wrong "\n  ${file}: \"${line}\" does not cover ${wanted}")
    endif()
  endforeach()
  # Each year that the line misses is said, not only the last.
  set(wrong "${wrong}" PARENT_SCOPE)
endfunction()
file(STRINGS ${SOURCE}/LICENSE line REGEX "^Copyright " LIMIT_COUNT 1)
covered(LICENSE "${line}")
file(READ ${SOURCE}/debian/copyright copyright)
string(REGEX MATCH "\nFiles: \\*\nCopyright: ([^\n]*)" _ "${copyright}")
covered(debian/copyright "${CMAKE_MATCH_1}")

if(wrong)
  message(FATAL_ERROR "The version, date or copyright years of the release differ from CHANGELOG's:${wrong}")
endif()
