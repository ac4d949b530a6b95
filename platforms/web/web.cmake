# What the web build adds to the program: the page around it.
# build-web/twofires.html is one file that holds the page, its style, its
# icon, the program's script and its WebAssembly (base64), and asks for
# nothing else: it opens from disk or from any static host.
#
# The program keeps its blocking main loop: ASYNCIFY lets rest() hand the
# browser its turn and come back. The runtime exits when main() returns, so
# that the library's exit handler runs, as at a desktop process's exit, and
# takes its listeners and its timer out of the page.

# The window's size, as the program's knobs give it (src/field.h, whose
# "const int NAME = EXPRESSION;" lines are worked out in order): the page
# shows its canvas at that size and aspect until the program sets it.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/field.h knobs REGEX "^const int [A-Z_]+ = [A-Z_0-9 *+/()-]+;")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS src/field.h)
foreach(knob ${knobs})
  string(REGEX MATCH "^const int ([A-Z_]+) = ([^;]+);" _ "${knob}")
  set(name ${CMAKE_MATCH_1})
  set(value "${CMAKE_MATCH_2}")
  foreach(known ${known_knobs})
    string(REGEX REPLACE "(^|[^A-Z_])${known}([^A-Z_0-9]|$)" "\\1${knob_${known}}\\2" value "${value}")
  endforeach()
  math(EXPR knob_${name} "${value}")
  list(APPEND known_knobs ${name})
endforeach()
if(NOT knob_WINDOW_WIDTH OR NOT knob_WINDOW_HEIGHT)
  message(FATAL_ERROR "src/field.h gives no WINDOW_WIDTH and WINDOW_HEIGHT")
endif()
set(TWOFIRES_WINDOW_WIDTH ${knob_WINDOW_WIDTH})
set(TWOFIRES_WINDOW_HEIGHT ${knob_WINDOW_HEIGHT})
# Its aspect, in the smallest numbers (4 / 3).
set(a ${knob_WINDOW_WIDTH})
set(b ${knob_WINDOW_HEIGHT})
while(NOT b EQUAL 0)
  math(EXPR rest "${a} % ${b}")
  set(a ${b})
  set(b ${rest})
endwhile()
math(EXPR TWOFIRES_ASPECT_WIDTH "${knob_WINDOW_WIDTH} / ${a}")
math(EXPR TWOFIRES_ASPECT_HEIGHT "${knob_WINDOW_HEIGHT} / ${a}")

# The page, with the 32-pixel icon in it.
execute_process(COMMAND base64 -w0 ${PROJECT_SOURCE_DIR}/data/icons/32x32.png
                OUTPUT_VARIABLE TWOFIRES_ICON_BASE64 RESULT_VARIABLE icon_result)
if(NOT icon_result EQUAL 0)
  message(FATAL_ERROR "base64 of the icon failed")
endif()
# The program's licence goes in the page, which is a copy of the program.
file(READ LICENSE TWOFIRES_LICENCE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS platforms/web/shell.html.in LICENSE)
configure_file(platforms/web/shell.html.in ${PROJECT_BINARY_DIR}/shell.html @ONLY)

# Options of every program of the web build, the tests' included: one
# thread, the blocking loop kept, the runtime ended with main(); the timer
# driver's pause is a function of the page's (platforms/web/allegro/src/wtimer.js),
# named to ASYNCIFY as one that unwinds.
set(TWOFIRES_WEB_LINK -sASYNCIFY -sASYNCIFY_IMPORTS=web_pause -sEXIT_RUNTIME=1 -sSINGLE_FILE=1
  "SHELL:--js-library ${PROJECT_SOURCE_DIR}/platforms/web/allegro/src/wtimer.js")

# The page is small, so that it opens at once on a phone's connection; the
# test programs keep what they need (a file system). The page has none: it
# reads no file, its library has no code that opens one
# (platforms/web/patches/04), so emscripten links no file system, and the
# program's messages reach the page through the runtime's own print
# functions.
#
# ASYNCIFY instruments only the functions on the way to the pause, by
# direct calls from main() to the library's rest() and the timer driver's
# pause (platforms/web/patches/02), and not every function that makes an
# indirect call. A small allocator: the program allocates its bitmaps once.
#
# The runtime's script goes through the closure compiler, which drops what
# the page never calls (platforms/web/closure.sh installs it into
# closure/): text is decoded by the browser alone, C's errno is not kept,
# and the runtime
# reads only the parts of Module that the page gives it. The program is
# compiled and linked with the flags that its library was compiled with
# (platforms/web/allegro.sh says why each), which the library's pkg-config
# file gives.
pkg_get_variable(TWOFIRES_WEB_COMPILE allegro compile_flags)
if(NOT TWOFIRES_WEB_COMPILE)
  message(FATAL_ERROR "the library's allegro.pc gives no compile_flags: "
          "platforms/web/allegro.sh builds it again")
endif()
separate_arguments(TWOFIRES_WEB_COMPILE UNIX_COMMAND "${TWOFIRES_WEB_COMPILE}")
set(web_size_options -sASYNCIFY_IGNORE_INDIRECT=1 -sMALLOC=emmalloc
  --closure 1 -sTEXTDECODER=2 -sSUPPORT_ERRNO=0
  "-sINCOMING_MODULE_JS_API=[canvas,print,printErr,onExit,instantiateWasm,onAbort]"
  ${TWOFIRES_WEB_COMPILE})
if(NOT EXISTS ${TWOFIRES_CLOSURE_COMPILER})
  message(FATAL_ERROR "no closure compiler at ${TWOFIRES_CLOSURE_COMPILER}: "
          "web.sh installs it there (platforms/web/closure.sh)")
endif()
target_compile_options(twofires PRIVATE ${TWOFIRES_WEB_COMPILE})
target_compile_options(fire PRIVATE ${TWOFIRES_WEB_COMPILE})

# The linker writes twofires-linked.html; the page, twofires.html, carries
# its WebAssembly gzipped (platforms/web/pack.js).
find_program(TWOFIRES_NODE node REQUIRED)
set_target_properties(twofires PROPERTIES SUFFIX ".html" OUTPUT_NAME twofires-linked
  LINK_DEPENDS "${PROJECT_BINARY_DIR}/shell.html;${PROJECT_SOURCE_DIR}/platforms/web/allegro/src/wtimer.js;${PROJECT_SOURCE_DIR}/platforms/web/pack.js;${PROJECT_SOURCE_DIR}/platforms/web/policy.js;${PROJECT_SOURCE_DIR}/platforms/web/site.js;${PROJECT_SOURCE_DIR}/data/icons/192x192.png;${PROJECT_SOURCE_DIR}/data/icons/512x512.png")
# The hosted copy, site/: the page with a web app manifest, its icons and a
# service worker that keeps it for use without a connection.
add_custom_command(TARGET twofires POST_BUILD
  COMMAND ${TWOFIRES_NODE} ${PROJECT_SOURCE_DIR}/platforms/web/pack.js twofires-linked.html twofires.html
  COMMAND ${TWOFIRES_NODE} ${PROJECT_SOURCE_DIR}/platforms/web/site.js twofires.html
          ${PROJECT_SOURCE_DIR}/data/icons site
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "The page: twofires.html, and its hosted copy: site/")
# The page's link, which the benchmarks' pages share, so that they measure
# the page as it is built. emscripten's own HTML minifier fails on a page
# of the project's own.
set(TWOFIRES_WEB_PAGE_LINK ${TWOFIRES_WEB_LINK} -sENVIRONMENT=web ${web_size_options}
  -sMINIFY_HTML=0 "SHELL:--shell-file ${PROJECT_BINARY_DIR}/shell.html")
target_link_options(twofires PRIVATE ${TWOFIRES_WEB_PAGE_LINK})
