# The web build's test programs, run in node or in the browsers by the web
# tests of the Linux build (TWOFIRES_WEB_BUILD): the unit tests and the
# frames tool in node; a page that makes one start-up step fail; the
# library's parts that the web build leaves out, called; the platform's
# screen and timer, checked from inside a page; and the hosted copy of a
# later build. Included by tests/CMakeLists.txt, whose folder they build in.
foreach(program unit_tests frames)
  set_target_properties(${program} PROPERTIES SUFFIX ".js")
  target_link_options(${program} PRIVATE ${TWOFIRES_WEB_LINK} -sENVIRONMENT=node
                      -sNODERAWFS=1)
endforeach()
enable_language(C)
add_executable(failing ${PROJECT_SOURCE_DIR}/src/main.cpp ${CMAKE_CURRENT_LIST_DIR}/failing_step_web.c)
target_link_libraries(failing PRIVATE fire)
set(wrapped install_keyboard install_timer set_gfx_mode create_bitmap)
list(TRANSFORM wrapped PREPEND "-Wl,--wrap=")
set_target_properties(failing PROPERTIES SUFFIX ".html"
  LINK_DEPENDS ${PROJECT_BINARY_DIR}/shell.html)
target_link_options(failing PRIVATE ${TWOFIRES_WEB_LINK} -sENVIRONMENT=web -sMINIFY_HTML=0
  "SHELL:--shell-file ${PROJECT_BINARY_DIR}/shell.html" ${wrapped})
add_executable(left_out ${CMAKE_CURRENT_LIST_DIR}/left_out.cpp)
target_link_libraries(left_out PRIVATE PkgConfig::ALLEGRO)
set_target_properties(left_out PROPERTIES SUFFIX ".js")
target_link_options(left_out PRIVATE ${TWOFIRES_WEB_LINK} -sENVIRONMENT=node)
add_executable(screen_web ${CMAKE_CURRENT_LIST_DIR}/screen_web.cpp)
target_link_libraries(screen_web PRIVATE PkgConfig::ALLEGRO)
set_target_properties(screen_web PROPERTIES SUFFIX ".html" OUTPUT_NAME screen
  LINK_DEPENDS ${PROJECT_BINARY_DIR}/shell.html)
target_link_options(screen_web PRIVATE ${TWOFIRES_WEB_LINK} -sENVIRONMENT=web -sMINIFY_HTML=0
  "SHELL:--shell-file ${PROJECT_BINARY_DIR}/shell.html")
# The site's tests put this copy on their host in place of the first.
add_custom_target(site_changed ALL
  COMMAND ${TWOFIRES_NODE} ${CMAKE_CURRENT_LIST_DIR}/changed_page.js
          ${PROJECT_BINARY_DIR}/twofires.html changed.html
  COMMAND ${TWOFIRES_NODE} ${PROJECT_SOURCE_DIR}/platforms/web/site.js changed.html
          ${PROJECT_SOURCE_DIR}/data/icons site-changed
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  COMMENT "The hosted copy of a changed page: tests/site-changed/")
add_dependencies(site_changed twofires)
