# The Linux program's system tests: the program as a user meets it in an X
# server, and under strain; and the sanitized build's long run.

# Preloaded into the program to make one of its start-up steps fail.
enable_language(C)
add_library(failing_step MODULE ${CMAKE_CURRENT_LIST_DIR}/failing_step.c)
target_link_libraries(failing_step PRIVATE PkgConfig::ALLEGRO ${CMAKE_DL_LIBS})

#           name                label        tree       kind     needs                  run    timeout  command
system_test(program             window       plain      linux    -                      timed  600      unittest test_program)
system_test(window              window       plain      linux    -                      timed  600      unittest test_window)
system_test(reliability         reliability  plain      linux    -                      timed  600      unittest test_reliability.StartUpFailures test_reliability.LostDisplay test_reliability.StarvedMachine test_reliability.KeyMashing)
# The minute of resident memory, apart: it may run beside another test.
system_test(reliability_memory  reliability  plain      linux    -                      timed  600      unittest test_reliability.Memory)
system_test(sanitized           sanitized    sanitized  linux    -                      timed  600      unittest test_sanitized)

# cmake --build build --target screenshot: the README's picture and the
# program's icon, taken again.
add_custom_target(screenshot
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${python_path}
          ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/screenshot.py
          $<TARGET_FILE:twofires> ${PROJECT_SOURCE_DIR}/docs/screenshot.png
          ${PROJECT_SOURCE_DIR}/data/icons
  DEPENDS twofires
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}
  USES_TERMINAL)
