# The web build's system tests, on the build that the test command names
# (TWOFIRES_WEB_BUILD): its unit tests in node, the parts that it leaves
# out, the page in three browsers and Lighthouse; and the page's weight,
# markup and two clean builds compared.
set(env_web
  TWOFIRES_WEB_PAGE=${TWOFIRES_WEB_BUILD}/twofires.html
  TWOFIRES_WEB_FAILING=${TWOFIRES_WEB_BUILD}/tests/failing.html
  TWOFIRES_WEB_SCREEN=${TWOFIRES_WEB_BUILD}/tests/screen.html
  TWOFIRES_WEB_LEFT_OUT=${TWOFIRES_WEB_BUILD}/tests/left_out.js
  TWOFIRES_WEB_FRAMES=${TWOFIRES_WEB_BUILD}/tests/frames.js
  TWOFIRES_WEB_SITE=${TWOFIRES_WEB_BUILD}/site
  TWOFIRES_WEB_SITE_CHANGED=${TWOFIRES_WEB_BUILD}/tests/site-changed
  ${env_common})

#           name                label        tree       kind     needs                  run    timeout  command
system_test(web_unit            web          plain      web      web                    idle   300      node ${TWOFIRES_WEB_BUILD}/tests/unit_tests.js)
system_test(web_left_out        web          plain      web      web                    idle   300      node --test left_out.test.js)
system_test(web                 web          plain      web      web                    timed  300      node --test --test-concurrency=1 chromium.test.js firefox.test.js webkit.test.js lighthouse.test.js)
# Built at the idle priority: it may wait long for CPU time on a machine
# busy with timed tests.
system_test(web_package         package      plain      linux    web                    idle   1800     unittest test_web_package)
