# The Windows build's test programs, run under Wine by the windows tests of
# the Linux build (TWOFIRES_WINDOWS_BUILD): beside the unit tests and the
# frames tool, the library started and stopped again and again in one
# process, each time with a new window thread (restarts); and the colours
# that the library gives a window painted before its first palette
# (conversion). Included by tests/CMakeLists.txt, whose folder they build in.
add_executable(restarts ${CMAKE_CURRENT_LIST_DIR}/restarts.cpp)
add_executable(conversion ${CMAKE_CURRENT_LIST_DIR}/conversion.cpp)
target_link_libraries(restarts PRIVATE PkgConfig::ALLEGRO)
target_link_libraries(conversion PRIVATE PkgConfig::ALLEGRO)
set_target_properties(frames restarts conversion PROPERTIES WIN32_EXECUTABLE ON)
