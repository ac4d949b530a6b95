'use strict';
// The page as a later build would differ from it, for the test of a new
// build going up on the host: the same page with one more element in its
// head, which the test looks for.
// Usage: node changed_page.js PAGE.html CHANGED.html
const fs = require('fs');
const [from, to] = process.argv.slice(2);
const page = fs.readFileSync(from, 'latin1');
fs.writeFileSync(to, page.replace('</head>', () => '<meta name="twofires-build" content="changed">\n</head>'),
                 'latin1');
