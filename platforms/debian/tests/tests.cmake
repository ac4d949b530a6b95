# The Debian packages of ./debian.sh (TWOFIRES_DEBIAN_BUILD), checked with
# Debian's QA tools, a ctest test each, so that those which time nothing
# run two at once; autopkgtest runs the window tests in its testbed.
set(env_debian
  TWOFIRES_DEBIAN_BUILD=${TWOFIRES_DEBIAN_BUILD}
  TWOFIRES_FRAMES=$<TARGET_FILE:frames>
  ${env_common})

#           name                label        tree       kind     needs                  run    timeout  command
system_test(debian_lintian      debian       plain      debian   debian                 idle   1800     unittest test_debian.Lintian test_debian.CrossBuilds test_debian.Archives)
# The package checks of each release's packages.
foreach(release ${TWOFIRES_DEBIAN_RELEASES})
  system_test(debian_${release} debian       plain      debian   debian                 timed  1800     unittest -k Package_${release}_ test_debian)
endforeach()
system_test(debian_autopkgtest  debian       plain      debian   debian,testbeds        timed  1800     unittest test_debian.Autopkgtest)
system_test(debian_piuparts     debian       plain      debian   debian,testbeds        idle   1800     unittest test_debian.Piuparts.test_install_remove_and_purge_leave_nothing_on_every_release)
system_test(debian_upgrade      debian       plain      debian   debian,testbeds        idle   1800     unittest test_debian.Piuparts.test_a_system_with_the_package_upgrades_to_the_next_release)
system_test(debian_reprotest    debian       plain      debian   debian                 idle   1800     unittest test_debian.Reprotest)
system_test(debian_faults       debian       plain      debian   debian                 timed  1800     unittest test_debian.Faults)
# The page built in a clean system of another release, with its emscripten.
system_test(debian_web          debian       plain      debian   -                      nice   1800     unittest test_debian.WebPageOnTheOtherDebian)
