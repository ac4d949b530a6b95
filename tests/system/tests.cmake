# The project's own system tests: the library's source that the Windows
# and the web builds fetch, and the set-up script; the guards' patches; and
# the versions, the upstream tarball and uscan.
#           name                label        tree       kind     needs                  run    timeout  command
system_test(package             package      plain      linux    windows,web            idle   600      unittest test_package)
system_test(guards              package      plain      linux    -                      idle   600      unittest test_guards)
system_test(upstream            package      plain      linux    -                      idle   600      unittest test_upstream)
system_test(platforms           package      plain      linux    -                      idle   300      unittest test_platforms)
