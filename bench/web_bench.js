'use strict';
// The browser's cost of a frame and the page's CPU, in each engine that the
// tests use, beside the native Linux build's CPU in the same run, and
// Lighthouse's performance audit of the hosted copy. The cost
// of a frame is the mean over 200 frames of the program's own loop (the
// step, the blit, then the conversion through the palette and the put on
// the canvas),
// and 200 frames with no pause. The CPU is over SECONDS of the real page,
// three times: the page's own process (the browser's busiest one), and the
// whole browser's, against the whole browser's for a page that only
// changes one pixel of its canvas a frame (bench/one_pixel.html), the
// browser's own cost of showing a canvas that changes 20 times a second,
// run after each run of the page. Lighthouse audits the hosted copy (the
// page's folder's site/) as a phone and as a desktop.
//
// Usage: node bench/web_bench.js PAGE BENCH_PAGE LINUX_BINARY [SECONDS]
// PAGE is build-web/twofires.html; BENCH_PAGE the page of web_frame.cpp;
// LINUX_BINARY the native build's twofires. Prints one table, in Markdown.
const { spawn } = require('child_process');
const fs = require('fs');
const zlib = require('zlib');
const path = require('path');
const { launch, sleep, treeCpu } = require('../platforms/web/tests/engines');
const { audit } = require('../platforms/web/tests/audit');
const { FAKE_TIME } = require('../platforms/web/tests/suite');

const [page, benchPage, linux, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);
const url = (file) => `file://${path.resolve(file)}`;
const RUNS = 3;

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

// What kind of process of a browser `pid` is, from its command line: the
// page's (Chromium's renderer, Firefox's content process, WebKit's web
// process), the one that paints (Chromium's GPU process), the browser's
// own (its main process, Firefox's parent, WebKit's UI process), or
// another (utility, network, socket processes; WebKit's driver).
function kind(pid) {
  let command;
  // Chromium and Firefox rewrite a process's command line as one string.
  try { command = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').split(/[\0 ]/); } catch { return 'other'; }
  const type = (command.find((arg) => arg.startsWith('--type=')) || '').slice(7);
  if (type === 'renderer' || command.includes('tab') && command.includes('-contentproc') ||
      /WebKitWebProcess$/.test(command[0])) return 'page';
  if (type === 'gpu-process' || command.includes('gpu') && command.includes('-contentproc')) return 'painting';
  if (type || command.includes('-contentproc') || /WebKit(Network|WebDriver)|WebDriver/.test(command[0]))
    return 'other';
  return 'browser';
}
const KINDS = ['page', 'painting', 'browser', 'other'];

// The whole browser's CPU while `url` runs for SECONDS, as a share of one
// core: every process of the browser, the page's and the others' (its
// compositor, its GPU process), after a second to settle.
async function browserCpu(engine, root, url, observe) {
  const page = await engine.open(url, { observe });
  try {
    await sleep(1000);
    const before = treeCpu(root), t0 = Date.now();
    await sleep(seconds * 1000);
    const after = treeCpu(root), elapsed = (Date.now() - t0) / 1000;
    const total = [...after].reduce((sum, [pid, cpu]) => sum + cpu - (before.get(pid) || 0), 0);
    const kinds = Object.fromEntries(KINDS.map((k) => [k, 0]));
    for (const [pid, cpu] of after) kinds[kind(pid)] += (cpu - (before.get(pid) || 0)) / elapsed;
    const content = busiest(before, after);
    const frames = await page.eval('window.__twofires.pictures.length');
    const puts = await page.eval('window.__twofires.pictures.reduce((n, p) => n + p.puts, 0)');
    return { total: total / elapsed, own: content.cpu / elapsed, elapsed, frames, puts, kinds };
  } finally {
    await page.close();
  }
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
    // The page at its 20 frames a second, then the browser's own cost of a
    // canvas that changes 20 times a second, a page that changes one pixel
    // a frame: RUNS times each, one after the other, so that a change in
    // the machine's load falls on both. The page's run is seeded as the
    // tests seed it, where the engine lets a script run before the page's;
    // both pages have the tests' observer, which counts their pictures.
    const observe = { read: false, fixedTime: engine.canPreload ? FAKE_TIME : undefined };
    const runs = [];
    for (let i = 0; i < RUNS; i++) {
      const real = await browserCpu(engine, root, url(page), observe);
      const floor = await browserCpu(engine, root, url(path.join(__dirname, 'one_pixel.html')), observe);
      runs.push({ real, floor });
    }
    return { name, version: engine.version, cost, runs, seeded: engine.canPreload };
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
  const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
  const spread = (values) => `${pct(mean(values))} (${pct(Math.min(...values))} to ${pct(Math.max(...values))})`;
  const results = [];
  for (const name of ['chromium', 'firefox', 'webkit']) results.push(await browser(name));
  console.log("| engine | step | blit | finding and putting what changed | the same, no pause | " +
              "frames a second | puts a frame | the page's process | its frames' own work | " +
              'against the program with its X server |');
  console.log('|---|---|---|---|---|---|---|---|---|---|');
  for (const r of results) {
    const real = r.runs.map((run) => run.real);
    const fps = mean(real.map((run) => run.frames / (run.elapsed + 1)));
    const own = (r.cost.step + r.cost.blit + r.cost.present) * fps / 1000;
    const content = mean(real.map((run) => run.own));
    const puts = mean(real.map((run) => run.puts / run.frames));
    console.log(`| ${r.version} | ${r.cost.step.toFixed(3)} ms | ${r.cost.blit.toFixed(3)} ms | ` +
                `${r.cost.present.toFixed(3)} ms | ${r.cost.batched.toFixed(3)} ms | ${fps.toFixed(1)} | ` +
                `${puts.toFixed(1)} | ${pct(content)} | ${pct(own)} | ${(content / desktop).toFixed(2)} times |`);
  }
  // The whole browser's CPU: the page against the page that changes one
  // pixel a frame, the mean of RUNS runs of each and their range.
  console.log();
  console.log(`| engine | the whole browser, the page (${RUNS} runs of ${seconds} s) | ` +
              'the whole browser, a page that changes one pixel a frame | the page against it | ' +
              'the seed |');
  console.log('|---|---|---|---|---|');
  for (const r of results) {
    const real = r.runs.map((run) => run.real.total), floor = r.runs.map((run) => run.floor.total);
    console.log(`| ${r.version} | ${spread(real)} | ${spread(floor)} | ` +
                `${(mean(real) / mean(floor)).toFixed(2)} times | ${r.seeded ? 'fixed' : "the clock's"} |`);
  }
  // Where the whole browser's CPU goes, by kind of process, the mean of
  // the runs: the page's, and the one-pixel page's.
  console.log();
  console.log('| engine | page | ' + KINDS.map((k) => `${k}'s processes`).join(' | ') + ' | frames a second |');
  console.log('|---|---|' + KINDS.map(() => '---|').join('') + '---|');
  for (const r of results) {
    for (const which of ['real', 'floor']) {
      const runs = r.runs.map((run) => run[which]);
      console.log(`| ${which === 'real' ? r.version : ''} | ${which === 'real' ? 'the page' : 'one pixel'} | ` +
                  KINDS.map((k) => pct(mean(runs.map((run) => run.kinds[k])))).join(' | ') + ' | ' +
                  `${mean(runs.map((run) => run.frames / (run.elapsed + 1))).toFixed(1)} |`);
    }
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
