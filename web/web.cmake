# What the web build adds to the program: the page around it.
# build-web/twofires.html is one file that holds the page, its style, its
# icon, the program's script and its WebAssembly (base64), and asks for
# nothing else: it opens from disk or from any static host.
#
# The program keeps its blocking main loop: ASYNCIFY lets rest() hand the
# browser its turn and come back. The runtime exits when main() returns, so
# that the library's exit handler runs, as at a desktop process's exit, and
# takes its listeners and its timer out of the page.

# The page, with the 32-pixel icon in it.
execute_process(COMMAND base64 -w0 ${PROJECT_SOURCE_DIR}/data/icons/32x32.png
                OUTPUT_VARIABLE TWOFIRES_ICON_BASE64 RESULT_VARIABLE icon_result)
if(NOT icon_result EQUAL 0)
  message(FATAL_ERROR "base64 of the icon failed")
endif()
# TWOFIRES_WEB_WITHOUT names guards of the page to leave out (the lines
# marked "web guard NAME"), to show which test needs each.
set(TWOFIRES_WEB_WITHOUT "" CACHE STRING "Guards of the page to leave out, for their tests")
# The program's licence goes in the page, which is a copy of the program.
file(READ LICENSE TWOFIRES_LICENCE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS web/shell.html.in LICENSE)
file(READ web/shell.html.in shell)
foreach(guard ${TWOFIRES_WEB_WITHOUT})
  string(REGEX REPLACE "[^\n]*web guard ${guard}[^\n]*\n" "" shell "${shell}")
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/shell.html CONTENT "${shell}" @ONLY)

# Options of every program of the web build, the tests' included: one
# thread, the blocking loop kept, the runtime ended with main().
set(TWOFIRES_WEB_LINK -sASYNCIFY -sEXIT_RUNTIME=1 -sSINGLE_FILE=1)

# The page is small, so that it opens at once on a phone's connection. What
# keeps code out of it is each a guard of the page's (TWOFIRES_WEB_WITHOUT
# leaves one out); the test programs keep what they need (a file system).
#
# ASYNCIFY instruments only the functions on the way to the pause, by
# direct calls from main() to the library's rest() and the timer driver's
# pause (web/patches/02), and not every function that makes an indirect
# call (web guard ASYNCIFY).
set(web_guard_ASYNCIFY -sASYNCIFY_IGNORE_INDIRECT=1)
# A small allocator (web guard MALLOC): the program allocates its bitmaps
# once.
set(web_guard_MALLOC -sMALLOC=emmalloc)
# No file system: the page reads no file, and the program's messages reach
# the page through the runtime's own print functions (web guard FILESYSTEM).
set(web_guard_FILESYSTEM -sFILESYSTEM=0)
set(web_size_options "")
foreach(guard ASYNCIFY MALLOC FILESYSTEM)
  if(NOT guard IN_LIST TWOFIRES_WEB_WITHOUT)
    list(APPEND web_size_options ${web_guard_${guard}})
  endif()
endforeach()

# The linker writes twofires-linked.html; the page, twofires.html, carries
# its WebAssembly gzipped (web guard COMPRESS).
find_program(TWOFIRES_NODE node REQUIRED)
if(COMPRESS IN_LIST TWOFIRES_WEB_WITHOUT)
  set(pack ${CMAKE_COMMAND} -E copy)
else()
  set(pack ${TWOFIRES_NODE} ${PROJECT_SOURCE_DIR}/web/pack.js)
endif()
set_target_properties(twofires PROPERTIES SUFFIX ".html" OUTPUT_NAME twofires-linked
  LINK_DEPENDS "${PROJECT_BINARY_DIR}/shell.html;${PROJECT_SOURCE_DIR}/web/pack.js;${PROJECT_SOURCE_DIR}/web/site.js;${PROJECT_SOURCE_DIR}/data/icons/192x192.png;${PROJECT_SOURCE_DIR}/data/icons/512x512.png")
# The hosted copy, site/: the page with a web app manifest, its icons and a
# service worker that keeps it for use without a connection.
set(site_without "")
foreach(guard VERSION RELOAD SKIP)
  if(guard IN_LIST TWOFIRES_WEB_WITHOUT)
    list(APPEND site_without --without ${guard})
  endif()
endforeach()
add_custom_command(TARGET twofires POST_BUILD
  COMMAND ${pack} twofires-linked.html twofires.html
  COMMAND ${TWOFIRES_NODE} ${PROJECT_SOURCE_DIR}/web/site.js twofires.html
          ${PROJECT_SOURCE_DIR}/data/icons site ${site_without}
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "The page: twofires.html, and its hosted copy: site/")
target_link_options(twofires PRIVATE ${TWOFIRES_WEB_LINK} -sENVIRONMENT=web ${web_size_options}
  # emscripten's own HTML minifier fails on a page of the project's own.
  -sMINIFY_HTML=0
  "SHELL:--shell-file ${PROJECT_BINARY_DIR}/shell.html")
