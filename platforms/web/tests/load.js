'use strict';
// A load to run beside other tests, as a shared machine gives them one: the
// three browser engines of the web tests, each showing the web page and
// taking screenshots of it in a loop, as the web tests do.
//
// Usage: node platforms/web/tests/load.js PAGE [SECONDS]
// Runs for SECONDS (600 unless told), or until it is sent SIGINT or SIGTERM,
// then closes the browsers and prints how many screenshots each took.
const path = require('path');
const { launch, sleep } = require('./engines');

const [page, secondsArg] = process.argv.slice(2);
if (!page) {
  console.error('usage: node platforms/web/tests/load.js PAGE [SECONDS]');
  process.exit(2);
}
const until = Date.now() + 1000 * Number(secondsArg || 600);
let stopping = false;
// puppeteer's own handlers would close its browsers and end the process at
// once, leaving WebKit's behind: the load ends its loops and closes all
// three itself.
function listen() {
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.removeAllListeners(signal);
    process.on(signal, () => { stopping = true; });
  }
}
listen();

async function load(name) {
  const engine = await launch(name);
  listen();
  let shots = 0;
  try {
    const tab = await engine.open(`file://${path.resolve(page)}`, {});
    while (!stopping && Date.now() < until) {
      await tab.screenshot();
      shots++;
      // A screenshot now and then, as a test takes them, not as fast as
      // the browser can.
      await sleep(100);
    }
  } finally {
    await engine.close();
  }
  return `${name} ${shots}`;
}

(async () => {
  const t0 = Date.now();
  const counts = await Promise.all(['chromium', 'firefox', 'webkit'].map(load));
  console.log(`load.js: ${((Date.now() - t0) / 1000).toFixed(0)} s, screenshots: ${counts.join(', ')}`);
})().catch((e) => { console.error(e); process.exit(1); });
