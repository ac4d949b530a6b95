'use strict';
// Where the page's main thread spends its time in Chromium, against the
// page that changes one pixel a frame: Chromium's own CPU profiler (V8's,
// sampling every 100 µs) over SECONDS of each page, seeded as the tests
// seed it. Prints, for each page, the milliseconds a frame of each function
// that took at least 0.005 ms a frame, and of the whole main thread. The
// page's WebAssembly functions have their names in a page linked with them
// (bench/CMakeLists.txt: twofires_profiled). "(program)" is Chromium's own
// work on the main thread outside JavaScript and WebAssembly; the painting
// of the page happens in other threads and processes (bench/web_bench.js).
//
// Usage: node bench/web_profile.js PAGE FLOOR_PAGE [SECONDS]
const path = require('path');
const { launch, sleep } = require('../platforms/web/tests/engines');
const { FAKE_TIME } = require('../platforms/web/tests/suite');

const [page, floor, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);

async function profile(engine, file) {
  const opened = await engine.open(`file://${path.resolve(file)}`,
                                   { observe: { read: false, fixedTime: FAKE_TIME } });
  try {
    const cdp = await opened.page.createCDPSession();
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await sleep(1000);
    const before = await opened.eval('window.__twofires.pictures.length');
    await cdp.send('Profiler.start');
    await sleep(seconds * 1000);
    const { profile: p } = await cdp.send('Profiler.stop');
    const frames = await opened.eval('window.__twofires.pictures.length') - before;
    const ms = (p.endTime - p.startTime) / 1000;
    const nodes = new Map(p.nodes.map((n) => [n.id, n]));
    const self = new Map();
    for (const id of p.samples) {
      const name = nodes.get(id).callFrame.functionName || '(anonymous)';
      self.set(name, (self.get(name) || 0) + 1);
    }
    const perFrame = (samples) => samples / p.samples.length * ms / frames;
    const busy = p.samples.length - (self.get('(idle)') || 0);
    return { frames, busy: perFrame(busy),
             functions: [...self].filter(([name]) => name !== '(idle)')
               .map(([name, samples]) => [name, perFrame(samples)]).sort((a, b) => b[1] - a[1]) };
  } finally {
    await opened.close();
  }
}

(async () => {
  const engine = await launch('chromium');
  try {
    for (const [what, file] of [['the page', page], ['one pixel a frame', floor]]) {
      const r = await profile(engine, file);
      console.log(`${engine.version}, ${what}: the main thread ${r.busy.toFixed(3)} ms a frame ` +
                  `(${r.frames} frames in ${seconds} s)`);
      console.log('| function | ms a frame |');
      console.log('|---|---|');
      for (const [name, t] of r.functions.filter(([, t]) => t >= 0.005))
        console.log(`| ${name} | ${t.toFixed(3)} |`);
      console.log();
    }
  } finally {
    await engine.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
