# The Windows build's system tests, under Wine, on the build that the test
# command names (TWOFIRES_WINDOWS_BUILD); and its two clean builds compared.
set(env_windows
  TWOFIRES_VERSION=${twofires_version}
  TWOFIRES_EXE=${TWOFIRES_WINDOWS_BUILD}/twofires.exe
  TWOFIRES_FRAMES_EXE=${TWOFIRES_WINDOWS_BUILD}/tests/frames.exe
  TWOFIRES_UNIT_EXE=${TWOFIRES_WINDOWS_BUILD}/tests/unit_tests.exe
  TWOFIRES_WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
  TWOFIRES_FRAMES=$<TARGET_FILE:frames>
  ${env_common})

#           name                label        tree       kind     needs                  run    timeout  command
# About 2 minutes under Wine; 4 to 5 beside three browsers taking screenshots.
system_test(windows             windows      plain      windows  windows                timed  600      unittest test_windows)
# Built at the idle priority: it may wait long for CPU time on a machine
# busy with timed tests.
system_test(windows_package     package      plain      linux    windows                idle   1800     unittest test_windows_package)
