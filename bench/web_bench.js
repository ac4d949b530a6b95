'use strict';
// The browser's cost of a frame and the page's CPU, in each engine that the
// tests use, beside the native Linux build's CPU in the same run, and
// Lighthouse's performance audit of the hosted copy. The cost
// of a frame is the mean over 200 frames of the program's own loop (the
// step, the blit, then the conversion through the palette and the put on
// the canvas),
// and 200 frames with no pause. The CPU is over SECONDS of the real page:
// the page's own process (the browser's busiest one), and all of the
// browser's; and the page's process for a page that only changes one pixel
// of its canvas a frame (bench/one_pixel.html), the browser's own cost of
// showing a canvas that changes 20 times a second; their ratio, and the
// puts a frame of the real page. Lighthouse audits the hosted copy (the
// page's folder's site/) as a phone and as a desktop.
//
// Usage: node bench/web_bench.js PAGE BENCH_PAGE LINUX_BINARY [SECONDS]
// PAGE is build-web/twofires.html; BENCH_PAGE the page of web_frame.cpp;
// LINUX_BINARY the native build's twofires. Prints one table, in Markdown.
const { spawn } = require('child_process');
const fs = require('fs');
const zlib = require('zlib');
const path = require('path');
const { launch, sleep, treeCpu } = require('../tests/web/engines');
const { audit } = require('../tests/web/audit');

const [page, benchPage, linux, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);
const url = (file) => `file://${path.resolve(file)}`;

function processCpu(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// The renderer of a Chromium page, or Firefox's content process: the
// process of the browser that has used the most CPU while the page ran.
function busiest(before, after) {
  let best = null;
  for (const [pid, cpu] of after)
    if (before.has(pid) && (!best || cpu - before.get(pid) > best.cpu)) best = { pid, cpu: cpu - before.get(pid) };
  return best;
}

async function browser(name) {
  const engine = await launch(name);
  const root = name === 'webkit' ? engine.driverPid() : engine.browser.process().pid;
  try {
    // The frame's cost, in the bench page.
    const bench = await engine.open(url(benchPage), { observe: { read: false } });
    const until = Date.now() + 60000;
    let title;
    while (!(title = await bench.eval('document.title')).startsWith('{')) {
      if (Date.now() > until) throw new Error(`${name}: the bench page gave no figures`);
      await sleep(200);
    }
    const cost = JSON.parse(title);
    await bench.close();
    // The page's CPU at its 20 frames a second.
    const real = await engine.open(url(page), { observe: { read: false } });
    await sleep(1000);
    const before = treeCpu(root), t0 = Date.now();
    await sleep(seconds * 1000);
    const after = treeCpu(root), elapsed = (Date.now() - t0) / 1000;
    const frames = await real.eval('window.__twofires.pictures.length');
    const puts = await real.eval('window.__twofires.pictures.reduce((n, p) => n + p.puts, 0)');
    const total = [...after].reduce((sum, [pid, cpu]) => sum + cpu - (before.get(pid) || 0), 0);
    const content = busiest(before, after);
    await real.close();
    // The browser's own cost of a canvas that changes 20 times a second:
    // a page that changes one pixel a frame.
    const floor = await engine.open(url(path.join(__dirname, 'one_pixel.html')), {});
    await sleep(1000);
    const floor0 = treeCpu(root);
    await sleep(seconds * 1000);
    const floorCpu = busiest(floor0, treeCpu(root)).cpu / seconds;
    await floor.close();
    return { name, version: engine.version, cost, total: total / elapsed, page: content.cpu / elapsed,
             fps: frames / (elapsed + 1), floor: floorCpu, puts: puts / frames };
  } finally {
    await engine.close();
  }
}

// The native build in a virtual X server of its own: its own CPU, and that
// of the X server that shows its pictures.
async function native() {
  const run = spawn('xvfb-run', ['-a', '-s', '-screen 0 1024x768x24', linux],
                    { detached: true, stdio: 'ignore' });
  await sleep(2000);
  const tree = treeCpu(run.pid);
  const pids = [...tree.keys()];
  const program = pids.find((pid) => fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').startsWith(linux));
  const server = pids.find((pid) => fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').startsWith('Xvfb'));
  const p0 = processCpu(program), s0 = processCpu(server), t0 = Date.now();
  await sleep(seconds * 1000);
  const elapsed = (Date.now() - t0) / 1000;
  const result = { program: (processCpu(program) - p0) / elapsed, server: (processCpu(server) - s0) / elapsed };
  process.kill(-run.pid, 'SIGTERM');
  return result;
}

(async () => {
  const bytes = fs.readFileSync(page);
  console.log(`The page: ${bytes.length} bytes, ${zlib.gzipSync(bytes, { level: 9 }).length} gzipped`);
  const linuxCpu = await native();
  const desktop = linuxCpu.program + linuxCpu.server;
  const pct = (v) => `${(v * 100).toFixed(1)} %`;
  console.log(`Linux build: the program ${pct(linuxCpu.program)} of one core, ` +
              `with the X server ${pct(desktop)}`);
  console.log();
  console.log('| engine | step | blit | finding and putting what changed | the same, no pause | ' +
              "frames a second | puts a frame | the page's process | its frames' own work | " +
              'against the program with its X server | the whole browser | ' +
              "a page that changes one pixel a frame, its process | the page against it |");
  console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|');
  for (const name of ['chromium', 'firefox', 'webkit']) {
    const r = await browser(name);
    // What of the page's process is the page's own work: its frames' step,
    // blit and showing, 20 times a second; the rest is the browser's.
    const own = (r.cost.step + r.cost.blit + r.cost.present) * r.fps / 1000;
    console.log(`| ${r.version} | ${r.cost.step.toFixed(3)} ms | ${r.cost.blit.toFixed(3)} ms | ` +
                `${r.cost.present.toFixed(3)} ms | ` +
                `${r.cost.batched.toFixed(3)} ms | ${r.fps.toFixed(1)} | ${r.puts.toFixed(1)} | ` +
                `${pct(r.page)} | ${pct(own)} | ${(r.page / desktop).toFixed(2)} times | ` +
                `${pct(r.total)} | ${pct(r.floor)} | ${(r.page / r.floor).toFixed(2)} times |`);
  }
  // Lighthouse's performance audit of the hosted copy: a figure, with a
  // goal of 100 on a phone.
  console.log();
  console.log('| Lighthouse | performance | first contentful paint | largest contentful paint | ' +
              'total blocking time | cumulative layout shift | speed index |');
  console.log('|---|---|---|---|---|---|---|');
  for (const formFactor of ['mobile', 'desktop']) {
    const lhr = await audit(path.join(path.dirname(page), 'site'), formFactor, ['performance']);
    const metric = (id) => lhr.audits[id].displayValue;
    console.log(`| ${lhr.lighthouseVersion}, ${formFactor} | ` +
                `${Math.round(lhr.categories.performance.score * 100)} | ` +
                `${metric('first-contentful-paint')} | ${metric('largest-contentful-paint')} | ` +
                `${metric('total-blocking-time')} | ${metric('cumulative-layout-shift')} | ` +
                `${metric('speed-index')} |`);
  }
})().catch((e) => { console.error(e); process.exit(1); });
