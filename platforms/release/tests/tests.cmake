# The release's folder (TWOFIRES_RELEASE_BUILD) as a user downloads it,
# served from 127.0.0.1. Its tests take its files from its folder; the rest
# (the frames tools, which tell each seed's pictures, the clean Debian
# systems and the Wine prefix) are the tests' own.
string(JSON arch GET "${TWOFIRES_TABLE}" platforms ${index_of_arm} emulates architecture)
set(env_release
  TWOFIRES_RELEASE=${TWOFIRES_RELEASE_BUILD}/twofires-${twofires_version}
  TWOFIRES_VERSION=${twofires_version}
  TWOFIRES_DEBIAN_BUILD=${TWOFIRES_DEBIAN_BUILD}
  TWOFIRES_FRAMES=$<TARGET_FILE:frames>
  TWOFIRES_FRAMES_EXE=${TWOFIRES_WINDOWS_BUILD}/tests/frames.exe
  TWOFIRES_WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
  TWOFIRES_WEB_FRAMES=${TWOFIRES_WEB_BUILD}/tests/frames.js
  TWOFIRES_RELEASE_ARM_ROOTS=${CMAKE_BINARY_DIR}/release-${arch}
  TWOFIRES_RELEASE_LATER=${CMAKE_BINARY_DIR}/release-later
  TWOFIRES_RELEASE_SIGNED=${CMAKE_BINARY_DIR}/release-signed
  ${env_common})

#           name                label        tree       kind     needs                  run    timeout  command
system_test(release             release      plain      release  release                idle   1200     unittest test_release.Checksums test_release.Host test_release.Signed test_release.Reproducible test_release.Faults test_release.DownloadPageMarkup)
system_test(release_web         release      plain      release  release,web            timed  600      node --test --test-concurrency=1 release.test.js)
system_test(release_debian      release      plain      release  release,testbeds       timed  1800     unittest test_release.Debian)
# The ARM packages, fetched and unpacked with what they need (at the idle
# priority), then under qemu through the window tests.
system_test(release_arm_roots   release      plain      release  release                idle   900      unittest test_release.ArmRoots)
system_test(release_arm         release      plain      release  release_arm_roots      timed  900      unittest test_release.Arm)
# A later release, its Debian packages for this machine and its Windows
# files alone, for the upgrades (at the idle priority); the signed release
# with its apt repository, and the clean systems that install it and
# upgrade (at the idle priority), then the window tests on their programs.
system_test(release_later       release      plain      release  windows,debian         idle   1800     python later_release.py ${CMAKE_BINARY_DIR}/release-later)
system_test(release_apt         release      plain      release  release,testbeds,release_later idle 1800 unittest test_apt.Repository)
system_test(release_apt_window  release      plain      release  release_apt            timed  900      unittest test_apt.Window)
system_test(release_windows     release      plain      release  release,windows,release_later,release_apt timed 900 unittest test_release.Windows test_release.WindowsUpgrade test_release.Authenticode)
foreach(fixture release_arm_roots release_later release_apt)
  if(TEST ${fixture})
    set_tests_properties(${fixture} PROPERTIES FIXTURES_SETUP ${fixture})
  endif()
endforeach()
