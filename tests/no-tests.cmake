# The one test of a build configured with TWOFIRES_TESTS=OFF (as ./run.sh
# configures a new build folder): it fails and says how to get the tests.
message(FATAL_ERROR "This build folder was configured without tests (TWOFIRES_TESTS=OFF). "
        "Run ./test.sh (with -L LABEL for some of them), which installs what the tests need "
        "and configures them.")
