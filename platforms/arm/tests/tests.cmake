# The ARM package's program under qemu, through the window tests: the
# package of the release and architecture that the table's ARM platform
# emulates, unpacked with what it depends on into a system of that
# architecture (ARCH_root), then the tests (ARCH_window).
string(JSON number GET "${TWOFIRES_TABLE}" platforms ${index_of_arm} emulates release)
string(JSON arch GET "${TWOFIRES_TABLE}" platforms ${index_of_arm} emulates architecture)
foreach(release ${TWOFIRES_DEBIAN_RELEASES})
  if(number_of_${release} EQUAL number)
    set(emulated ${release})
  endif()
endforeach()
set(emulated_root ${CMAKE_BINARY_DIR}/${arch}-root)
set(folder_arm "${TWOFIRES_DEBIAN_BUILD}")
set(env_arm
  TWOFIRES=${emulated_root}/usr/games/twofires
  "TWOFIRES_EMULATOR=${PROJECT_SOURCE_DIR}/platforms/arm/emulate ${arch} ${emulated_root}"
  ${env_debian})

#           name                label        tree       kind     needs                  run    timeout  command
system_test(${arch}_root        arm          plain      arm      debian                 idle   600      python -c "import debian_checks\ndebian_checks.foreign_root('${emulated}', debian_checks.one_package('${TWOFIRES_DEBIAN_BUILD}/${emulated}-${arch}', '${arch}'), '${emulated_root}', ['libfaketime'])")
system_test(${arch}_window      arm          plain      arm      ${arch}_root           timed  600      unittest test_program test_window test_arm.EmulatedPace)
if(TEST ${arch}_root)
  set_tests_properties(${arch}_root PROPERTIES FIXTURES_SETUP ${arch}_root)
endif()
