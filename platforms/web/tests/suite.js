'use strict';
// The web page of twofires as a user meets it, in one browser engine: its
// pictures, its keys, its pace, its end, its failures, its file. Each engine's
// file (chromium.test.js, firefox.test.js, webkit.test.js) runs these on the
// real page that the web build made.
const assert = require('assert/strict');
const { spawnSync, execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { describe, test, before, after } = require('node:test');
const { launch, sleep } = require('./engines');
const { Host } = require('./host');
const LOOK = require('./look');

const PAGE = process.env.TWOFIRES_WEB_PAGE;
const FAILING = process.env.TWOFIRES_WEB_FAILING;
const SCREEN = process.env.TWOFIRES_WEB_SCREEN;
const FRAMES = process.env.TWOFIRES_WEB_FRAMES;
const SITE = process.env.TWOFIRES_WEB_SITE;
const SITE_CHANGED = process.env.TWOFIRES_WEB_SITE_CHANGED;
const EVIDENCE = process.env.TWOFIRES_EVIDENCE;
const URL_OF = (file) => `file://${path.resolve(file)}`;

// The seed that the faked calendar clock gives the program: time(NULL) is
// the page's Date.now() in whole seconds (look.json's seeded_at, UTC).
const FAKE_SEED = Date.parse(`${LOOK.seeded_at.replace(' ', 'T')}Z`) / 1000;
const FAKE_TIME = FAKE_SEED * 1000 + 500;

const PALETTE = { black: LOOK.colours[0], orange: LOOK.colours[2], blue: LOOK.colours[4] };
const [WIDTH, HEIGHT] = LOOK.window;
const [CELL_WIDTH, CELL_HEIGHT] = LOOK.cell;

function figure(text) { console.log(`figure: ${text}`); }

// The CRC-32 of each of the first `count` pictures that the program shows
// for `seed`, from the frames tool built for the page's own C library.
const expectedCache = new Map();
function expectedFrames(seed, count) {
  const key = `${seed}:${count}`;
  if (!expectedCache.has(key)) {
    const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'twofires-frames-')), 'crc');
    const run = spawnSync('node', [FRAMES, '--crc', String(seed), String(count), out],
                          { encoding: 'utf8', timeout: 30000 });
    assert.equal(run.status, 0, `frames tool: ${run.stderr}`);
    expectedCache.set(key, fs.readFileSync(out, 'utf8').trim().split('\n').map(Number));
    fs.rmSync(path.dirname(out), { recursive: true, force: true });
  }
  return expectedCache.get(key);
}

// The frames of `seed` as the canvas shows them: a frame the same as the
// one before it puts nothing on the canvas, so it is no picture of its own.
// Each is { crc, frame }, frame its number in the run.
function shownFrames(seed, count) {
  const shown = [];
  expectedFrames(seed, count).forEach((crc, frame) => {
    if (!shown.length || shown[shown.length - 1].crc !== crc) shown.push({ crc, frame });
  });
  return shown;
}

// The cells that caught fire in each of the first `count` frames of `seed`,
// as [column, row, state], from the frames tool.
function ignitions(seed, count) {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'twofires-cells-')), 'cells');
  const run = spawnSync('node', [FRAMES, '--cells', String(seed), String(count), out],
                        { encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 0, `frames tool: ${run.stderr}`);
  const lines = fs.readFileSync(out, 'utf8').split('\n').slice(0, count);
  fs.rmSync(path.dirname(out), { recursive: true, force: true });
  return lines.map((line) => line.split(' ').filter(Boolean).map((cell) => cell.split(',').map(Number)));
}

// The rectangle that a cell's fire is drawn in, clipped to the picture:
// fire A's rectangle, fire B's disc about the cell's corner.
const FIRE_A = 2;
function cellRect([x, y, state]) {
  const [px, py, r] = [CELL_WIDTH * x, CELL_HEIGHT * y, LOOK.disc_radius];
  const [x0, y0, x1, y1] = state === FIRE_A ? [px, py, px + CELL_WIDTH, py + CELL_HEIGHT]
                                            : [px - r, py - r, px + r, py + r];
  return [Math.max(0, x0), Math.max(0, y0), Math.min(WIDTH - 1, x1), Math.min(HEIGHT - 1, y1)];
}

// The pixel columns that the first step of a fresh run may draw each fire
// in: fire A's rectangles and fire B's discs in the cell columns that it
// lights (look.json).
const FIRST_STEP_A = [Math.min(...LOOK.first_step.fire_a) * CELL_WIDTH,
                      Math.max(...LOOK.first_step.fire_a) * CELL_WIDTH + CELL_WIDTH];
const FIRST_STEP_B = [Math.min(...LOOK.first_step.fire_b) * CELL_WIDTH - LOOK.disc_radius,
                      Math.min(Math.max(...LOOK.first_step.fire_b) * CELL_WIDTH + LOOK.disc_radius,
                               WIDTH - 1)];

// Orange and light blue only in those columns: the first step of a fresh run.
function firstStepOnly(picture) {
  const inside = (span, [low, high]) => span[0] < 0 || (span[0] >= low && span[1] <= high);
  return inside(picture.orange, FIRST_STEP_A) && inside(picture.blue, FIRST_STEP_B);
}

async function waitFor(page, expression, ms, what) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await page.eval(expression);
    if (value) return value;
    if (Date.now() > until) throw new Error(`not within ${ms} ms: ${what}`);
    await sleep(50);
  }
}

// The pictures of 1.5 s while Enter was held (by `what`): a new run in
// each, its first step; then, let go, the run goes on for 1.5 s.
async function checkHeld(page, held, what) {
  assert.ok(held.length > 15, `only ${held.length} pictures in 1.5 s of ${what} held`);
  held.forEach((p, n) => {
    assert.ok(firstStepOnly(p), `picture ${n} while ${what} was held: not a first step`);
    assert.ok(p.orange[0] >= 0 || p.blue[0] >= 0, `picture ${n} while ${what} was held: no fire`);
  });
  assert.ok(new Set(held.map((p) => p.crc)).size > held.length / 2, 'the same run again and again');
  const from = (await pictures(page)).length;
  await sleep(1500);
  const afterwards = (await pictures(page)).slice(from);
  assert.ok(afterwards.length > 15, `only ${afterwards.length} pictures in 1.5 s after`);
  assert.ok(!afterwards.every(firstStepOnly), `the fires stayed at the edges after ${what} was let go`);
}

async function hold(page, key, ms) {
  await page.keyDown(key);
  try {
    await sleep(ms);
  } finally {
    await page.keyUp(key);
  }
}

const pictures = (page) => page.eval('window.__twofires.pictures');
const violations = (page) => page.eval('window.__twofires.violations');
const statusOf = (page) => page.eval(
  `[document.getElementById('status').getAttribute('data-exit-status'),
    document.getElementById('status').innerText]`);

// Keeps a screenshot that failed a check beside the test log.
function keep(engine, name, picture) {
  if (!EVIDENCE) return;
  fs.mkdirSync(EVIDENCE, { recursive: true });
  const file = path.join(EVIDENCE, `${Date.now()}-web-${engine.name}-${name}.rgba`);
  fs.writeFileSync(file, picture.rgba);
  console.log(`kept ${picture.width}x${picture.height} RGBA picture: ${file}`);
}

// What the tests put in a page whose run they check: the faked clock where
// it goes in before the page's script. In WebKit it would go in at some
// moment of the page's start, before or after the program reads the clock.
const seeded = (engine) => ({ read: true, fixedTime: engine.canPreload ? FAKE_TIME : undefined });

// Checks that `got` is the run that `seed` gives: from its first frame in
// an engine that observed the page from before its script ran; else, found
// among the seeds of the second in which the page started, from wherever
// its first observed picture is in that run.
async function checkRun(engine, page, got, seed) {
  assert.ok(got.length > 0, 'no picture reached the canvas');
  got.forEach((p, n) => assert.equal(p.outside, 0, `picture ${n}: pixels of no palette colour`));
  let start = 0, expected;
  if (seed !== undefined) {
    expected = shownFrames(seed, got.length + 50);
  } else {
    const origin = await page.eval('performance.timeOrigin');
    const seeds = [0, 1, 2].map((d) => Math.floor(origin / 1000) + d);
    for (const s of seeds) {
      const run = shownFrames(s, got.length + 200);
      const at = run.findIndex((f) => f.crc === got[0].crc);
      if (at >= 0) {
        expected = run;
        start = at;
        seed = s;
        break;
      }
    }
    if (!expected) {
      // Evidence: where the picture is, if it is anywhere near.
      let where = 'in none of the first 1000 frames of the seeds of the minute before';
      for (let d = -60; d <= 3 && where.startsWith('in none'); d++) {
        const at = expectedFrames(Math.floor(origin / 1000) + d, 1000).indexOf(got[0].crc);
        if (at >= 0) where = `frame ${at} of the seed ${d} s from the page's start`;
      }
      const now = await page.eval('Date.now()');
      assert.fail(`the first picture is no frame of the first 200 of seeds ${seeds}: it is ${where} ` +
                  `(page started at ${origin}, now ${now}, ${got.length} pictures)`);
    }
  }
  const want = expected.slice(start, start + got.length);
  const wrong = got.findIndex((p, n) => !want[n] || p.crc !== want[n].crc);
  assert.equal(wrong, -1, `picture ${wrong} is not frame ${want[wrong] ? want[wrong].frame : '?'} ` +
               `of seed ${seed}`);
  // Each picture's frame in the run.
  return { seed, start: want[0].frame, frames: want.map((f) => f.frame) };
}

// The hosted copy in `root`, or in its folder `at`, on a host of its own
// (an origin of its own: the browser keeps nothing of another test's
// copy), opened and reloaded once, so that its service worker controls it.
// The host and the page are the test's to close once they are given;
// if the copy fails to start, they are closed here (a host left
// listening would keep node from ever ending).
async function hostedCopy(engine, root, at = '') {
  const host = new Host(root);
  await host.start();
  let page = null;
  try {
    page = await engine.open(host.url + at, { observe: seeded(engine) });
    await waitFor(page, `navigator.serviceWorker.ready.then(() => true)`, 10000,
                  'the service worker to be active');
    await page.reload();
    assert.ok(await page.eval('navigator.serviceWorker.controller !== null'),
              'no service worker controls the page after a reload');
    return { host, page };
  } catch (e) {
    if (page) await page.close().catch(() => {});
    await host.stop();
    throw e;
  }
}

function suite(name) {
  describe(`the page in ${name}`, { concurrency: false }, () => {
    let engine;

    before(async () => {
      engine = await launch(name);
      figure(`${name}: ${engine.version}`);
    });
    after(async () => { if (engine) await engine.close(); });

    test('every picture is a frame of the seeded run; the keypad Enter and other keys change nothing',
         async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: seeded(engine) });
      try {
        await sleep(700);
        await hold(page, 'NumpadEnter', 400);
        for (const key of ['KeyA', 'Space', 'Slash', 'Tab'])
          await hold(page, key, 150);
        await sleep(700);
        const got = await pictures(page);
        assert.ok(got.length >= 20, `only ${got.length} pictures in about 2.5 s`);
        const { start } = await checkRun(engine, page, got, engine.canPreload ? FAKE_SEED : undefined);
        figure(`${name}: ${got.length} pictures, each exactly frame ${start} onwards of its seed`);
      } finally {
        await page.close();
      }
    });

    test('Enter held: a new run in every frame; released, the run goes on', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: { read: true } });
      try {
        await sleep(500);
        await page.keyDown('Enter');
        let held;
        try {
          await sleep(300);
          const from = (await pictures(page)).length;
          await sleep(1500);
          held = (await pictures(page)).slice(from);
        } finally {
          await page.keyUp('Enter');
        }
        await checkHeld(page, held, 'Enter');
      } finally {
        await page.close();
      }
    });

    // Where on the page the picture is, in CSS pixels: [left, top, width,
    // height].
    const pictureRect = (page) => page.eval(`(() => { const r = document.getElementById('screen')
      .getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()`);

    // A phone in landscape, where the engine can pass for one.
    const touchScreen = () => (engine.canBePhone ? { width: 640, height: 360, dpr: 2, phone: true } : undefined);

    test('a finger (a pen in WebKit) held on the picture, still or moving: a new run in every frame; ' +
         'lifted, the run goes on', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: { read: true }, viewport: touchScreen() });
      try {
        await sleep(500);
        const [left, top, width, height] = await pictureRect(page);
        const x = left + width / 2, y = top + height / 2;
        await page.fingerDown(x, y);
        let held;
        try {
          await sleep(300);
          const from = (await pictures(page)).length;
          // A browser that pans or zooms under a moving finger cancels the
          // touch: the finger goes on holding the run.
          for (let k = 1; k <= 6; k++) {
            await sleep(200);
            await page.fingerMove(x + 10 * k, y + 6 * k);
          }
          await sleep(300);
          held = (await pictures(page)).slice(from);
          // Lifted off the picture, over the line below it.
          await page.fingerMove(x, top + height + 10);
        } finally {
          await page.fingerUp();
        }
        await checkHeld(page, held, `the ${engine.touch}`);
      } finally {
        await page.close();
      }
    });

    test('a long press of the picture, and in Chromium a pinch, open no menu, select nothing, ' +
         'and neither scroll nor zoom the page', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: { read: false }, viewport: touchScreen() });
      try {
        await sleep(500);
        // A listener after the page's: a menu that the page let open is one
        // whose event is not cancelled.
        await page.eval(`(window.__menus = [], window.addEventListener('contextmenu',
          (e) => __menus.push(e.defaultPrevented)), 1)`);
        const [left, top, width, height] = await pictureRect(page);
        const x = left + width / 2, y = top + height / 2;
        await page.fingerDown(x, y);
        try {
          await sleep(1500);
        } finally {
          await page.fingerUp();
        }
        if (engine.canBePhone)
          await page.pinch(x, y, 100);
        await sleep(300);
        const [menus, scale, scrolled, selected] = await page.eval(`[window.__menus,
          window.visualViewport ? visualViewport.scale : 1, [scrollX, scrollY,
          window.visualViewport ? visualViewport.offsetLeft : 0, window.visualViewport ? visualViewport.offsetTop : 0],
          String(getSelection())]`);
        assert.deepEqual(menus.filter((prevented) => !prevented), [], 'a menu was let open');
        assert.equal(scale, 1, 'the page was zoomed');
        assert.deepEqual(scrolled, [0, 0, 0, 0], 'the page was scrolled');
        assert.equal(selected, '', 'text was selected');
        assert.deepEqual(await pictureRect(page), [left, top, width, height], 'the picture moved');
      } finally {
        await page.close();
      }
    });

    test('the mouse held on the picture changes nothing: every picture a frame of the seeded run', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: seeded(engine) });
      try {
        await sleep(500);
        const [left, top, width, height] = await pictureRect(page);
        await page.mouseDown(left + width / 2, top + height / 2);
        try {
          await sleep(1500);
        } finally {
          await page.mouseUp();
        }
        await sleep(300);
        const got = await pictures(page);
        assert.ok(got.length >= 30, `only ${got.length} pictures in about 2.3 s`);
        await checkRun(engine, page, got, engine.canPreload ? FAKE_SEED : undefined);
      } finally {
        await page.close();
      }
    });

    test('Esc: status 0, the page says so, and nothing of the program runs afterwards', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: { read: false } });
      try {
        await sleep(500);
        await hold(page, 'Escape', 300);
        await waitFor(page, `document.getElementById('status').hasAttribute('data-exit-status')`, 3000,
                      'the page to show that the program ended');
        const [status, text] = await statusOf(page);
        assert.equal(status, '0');
        assert.match(text, /Two Fires has ended\. Reload the page to start it again\./);
        assert.equal(await page.eval(`getComputedStyle(document.getElementById('status')).display`) === 'none',
                     false, 'the end line is not shown');
        const count = (await pictures(page)).length;
        await hold(page, 'Enter', 300);
        const cpu0 = engine.cpuSeconds(), t0 = Date.now();
        await sleep(1500);
        const cpu = (engine.cpuSeconds() - cpu0) / ((Date.now() - t0) / 1000);
        assert.equal((await pictures(page)).length, count, 'pictures after the end');
        assert.equal(await page.eval('window.__twofires.pending()'), 0,
                     'timeouts or animation frames still pending after the end, the timeouts set at ' +
                     (await page.eval('window.__twofires.pendingFrom()')).join('; '));
        // Nothing is due to run in the page: that is what shows that nothing
        // of the program runs. The browser's CPU is a figure only: it holds
        // the browser's own work too (Firefox's, in its first seconds, has
        // been 14% of a core here with the page at rest).
        figure(`${name}: after Esc, the browser's CPU ${(cpu * 100).toFixed(1)}% of one core`);
      } finally {
        await page.close();
      }
    });

    // The median period between the pictures put from `from` on, over
    // `ms` ms; and the page's process's CPU over that time, and the whole
    // browser's.
    async function pace(page, ms) {
      const from = (await pictures(page)).length;
      const cpu0 = engine.cpuByProcess(), t0 = Date.now();
      // Meanwhile, what is due to run in the page: the pause's timeout.
      const due = [];
      while (Date.now() - t0 < ms) {
        await sleep(250);
        due.push(await page.eval('window.__twofires.pending()'));
      }
      const cpu1 = engine.cpuByProcess(), elapsed = (Date.now() - t0) / 1000;
      // The page's own process is the browser's busiest; the whole
      // browser's is given beside it.
      let busiest = 0, total = 0;
      for (const [pid, seconds] of cpu1) {
        const used = (seconds - (cpu0.get(pid) || 0)) / elapsed;
        total += used;
        busiest = Math.max(busiest, used);
      }
      const times = (await pictures(page)).slice(from).map((p) => p.t);
      const periods = times.slice(1).map((t, n) => t - times[n]).sort((a, b) => a - b);
      return { median: periods[Math.floor(periods.length / 2)], count: periods.length, busiest, total, due };
    }

    test('20 frames a second, as on the desktop, at little CPU, with no timeout but the pause\'s', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: { read: false } });
      try {
        await sleep(500);
        const { median, count, busiest, total, due } = await pace(page, 4000);
        figure(`${name}: frame period median ${median.toFixed(2)} ms over ${count} frames; ` +
               `the page's process ${(busiest * 100).toFixed(1)}% of one core, the whole browser ` +
               `${(total * 100).toFixed(1)}%`);
        assert.ok(median >= 49.5 && median <= 51, `median frame period ${median.toFixed(2)} ms`);
        assert.ok(busiest < 0.5, `the page's process used ${(busiest * 100).toFixed(1)}% of a core`);
        // A timeout of the page's beside the pause's makes Chromium wake the
        // pause's 4 ms late.
        assert.ok(due.every((n) => n <= 1), `timeouts due in the page: ${due}`);
      } finally {
        await page.close();
      }
    });

    test('20 frames a second when every timeout of the browser comes 3 ms late, and one set from ' +
         'timeouts more than five deep on the next multiple of 4 ms', async (t) => {
      if (!engine.canPreload) {
        t.skip('WebDriver runs no script in a page before its own');
        return;
      }
      const page = await engine.open(URL_OF(PAGE), { observe: { read: false, lateBy: 3, alignNested: 4 } });
      try {
        // The pause learns the timeouts' lateness over its first frames.
        await sleep(1500);
        const { median, count } = await pace(page, 3000);
        figure(`${name}: with timeouts 3 ms late and nested ones on a 4 ms grid, frame period ` +
               `median ${median.toFixed(2)} ms over ${count} frames`);
        assert.ok(median >= 49.5 && median <= 51, `median frame period ${median.toFixed(2)} ms`);
        // Browsers may delay a timeout set from timeouts more than five deep.
        const deepest = await page.eval('window.__twofires.deepest');
        assert.ok(deepest <= 5, `a timeout of the page's was set from timeouts ${deepest} deep`);
      } finally {
        await page.close();
      }
    });

    test('each frame puts on the canvas a few rectangles apart, each within the bounds of the cells ' +
         'that caught fire then and in the frame before that it meets', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: { ...seeded(engine), rects: true } });
      try {
        await sleep(2500);
        const got = await pictures(page);
        const { seed, frames } = await checkRun(engine, page, got,
                                                engine.canPreload ? FAKE_SEED : undefined);
        const cells = ignitions(seed, frames[frames.length - 1] + 1);
        const meets = (a, b) => a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
        let area = 0, puts = 0, cellArea = 0, checked = 0;
        // The first picture is the whole canvas: it showed nothing before.
        for (let n = 1; n < got.length; n++) {
          const changed = [...cells[frames[n - 1]], ...cells[frames[n]]].map(cellRect);
          const mask = new Uint8Array(WIDTH * HEIGHT);
          for (const [x0, y0, x1, y1] of changed)
            for (let y = y0; y <= y1; y++) mask.fill(1, y * WIDTH + x0, y * WIDTH + x1 + 1);
          const rects = got[n].rects.map(([x, y, w, h]) => [x, y, x + w - 1, y + h - 1]);
          const where = `picture ${n} (frame ${frames[n]})`;
          assert.ok(rects.length <= 4, `${where}: ${rects.length} puts`);
          rects.forEach((r, i) => {
            // The bounds of the cells that the put meets: what merging them
            // needs, and no more.
            const met = changed.filter((c) => meets(c, r));
            assert.ok(met.length, `${where}: a put at ${r} meets no cell that changed`);
            const bounds = [Math.min(...met.map((c) => c[0])), Math.min(...met.map((c) => c[1])),
                            Math.max(...met.map((c) => c[2])), Math.max(...met.map((c) => c[3]))];
            assert.ok(r[0] >= bounds[0] && r[1] >= bounds[1] && r[2] <= bounds[2] && r[3] <= bounds[3],
                      `${where}: the put ${r} is over the bounds ${bounds} of the cells it meets`);
            rects.slice(i + 1).forEach((q) => assert.ok(!meets(r, q), `${where}: puts ${r} and ${q} overlap`));
          });
          area += got[n].area;
          puts += got[n].puts;
          cellArea += mask.reduce((a, b) => a + b, 0);
          checked++;
        }
        assert.ok(checked >= 20, `only ${checked} pictures after the first`);
        figure(`${name}: ${checked} frames, each ${(puts / checked).toFixed(1)} rectangles of ` +
               `${(area / checked).toFixed(0)} pixels on average (${(100 * area / checked / 480000).toFixed(1)}% ` +
               `of the picture), over the ${(cellArea / checked).toFixed(0)} pixels of the cells that changed`);
      } finally {
        await page.close();
      }
    });

    test('the desktop is the page\'s canvas; the screen on the canvas is exactly the screen, ' +
         'whatever is drawn: a full clear, a few ' +
         'shapes, nothing, pixels all over, a palette change; a timer ticks, and nothing is left after',
         async () => {
      const page = await engine.open(URL_OF(SCREEN), { observe: { read: false } });
      try {
        await waitFor(page, `document.getElementById('status').hasAttribute('data-exit-status')`, 10000,
                      'the screen test to end');
        const [status, text] = await statusOf(page);
        assert.equal(status, '0', text);
        if (engine.canPreload)
          assert.equal(await page.eval('window.__twofires.pending()'), 0,
                       'timeouts or animation frames still pending after the end, the timeouts set at ' +
                       (await page.eval('window.__twofires.pendingFrom()')).join('; '));
      } finally {
        await page.close();
      }
    });

    // The window sizes of a desktop, a laptop at 150 %, a small window, and a
    // phone in portrait and in landscape (where the engine can pass for a
    // phone, which then has a coarse pointer and no keys).
    const viewports = [{ width: 1000, height: 700, dpr: 1 },
                       { width: 1000, height: 700, dpr: 1.5 },
                       { width: 640, height: 400, dpr: 1 },
                       { width: 360, height: 640, dpr: 2 },
                       { width: 360, height: 640, dpr: 2, phone: true },
                       { width: 640, height: 360, dpr: 2, phone: true }];
    const KEYS_LINE = 'Hold Enter for a new run; Esc ends Two Fires.';
    const TOUCH_LINE = 'Touch and hold the picture for a new run.';
    for (const viewport of viewports) {
      const size = `${viewport.width}x${viewport.height} ${viewport.phone ? 'phone' : 'window'}`;
      test(`only the palette's black, orange and light blue, sharp, in a ${size} at ${viewport.dpr} device ` +
           'pixels a pixel; the line on the controls below it, never over it', async (t) => {
        if (!engine.canScale && (viewport.dpr !== 1 || viewport.width !== 1000)) {
          t.skip('WebDriver sets neither the device pixel ratio nor a viewport smaller than the window');
          return;
        }
        if (viewport.phone && !engine.canBePhone) {
          t.skip('the engine cannot pass for a phone');
          return;
        }
        const page = await engine.open(URL_OF(PAGE), { viewport, observe: seeded(engine) });
        try {
          await sleep(1000);
          const [picture, line, text, inner] = await page.eval(`(() => {
            const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
            const controls = document.getElementById('controls');
            return [box(document.getElementById('screen')), box(controls), controls.innerText,
                    [innerWidth, innerHeight]]; })()`);
          const [left, top, width, height] = picture;
          const dpr = viewport.dpr;
          // The line, whole, in the window and below the picture; the
          // picture as large as the rest of the window lets it be.
          assert.equal(text.trim(), viewport.phone ? TOUCH_LINE : KEYS_LINE);
          assert.ok(line[1] >= top + height - 0.5, `the line (at ${line[1]}) is over the picture (${top} to ${top + height})`);
          assert.ok(line[0] >= 0 && line[1] >= 0 && line[0] + line[2] <= inner[0] + 0.5 && line[1] + line[3] <= inner[1] + 0.5,
                    `the line ${line} is not all in the ${inner} window`);
          const fits = Math.min(WIDTH, inner[0], (inner[1] - line[3]) * WIDTH / HEIGHT);
          assert.ok(Math.abs(width - fits) < 1, `the picture is ${width} wide, not ${fits}`);
          assert.ok(Math.abs(width * 3 - height * 4) < 2, `the picture is ${width}x${height}, not 4:3`);
          const shot = await page.screenshot();
          // The picture's pixels, a device pixel in from each edge.
          const x0 = Math.ceil(left * dpr) + 1, x1 = Math.floor((left + width) * dpr) - 1;
          const y0 = Math.ceil(top * dpr) + 1, y1 = Math.floor((top + height) * dpr) - 1;
          assert.ok(x1 <= shot.width && y1 <= shot.height, `the screenshot is ${shot.width}x${shot.height}`);
          const seen = { black: 0, orange: 0, blue: 0 };
          let outside = 0, example;
          for (let y = y0; y < y1; y++) {
            for (let x = x0; x < x1; x++) {
              const i = (y * shot.width + x) * 4;
              const rgb = [shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]];
              const colour = Object.keys(PALETTE).find((c) => PALETTE[c].every((v, k) => v === rgb[k]));
              if (colour) seen[colour]++;
              else if (outside++ === 0) example = `${rgb} at ${x},${y}`;
            }
          }
          // The line's text shows: grey pixels in its box.
          let lit = 0;
          for (let y = Math.ceil(line[1] * dpr); y < Math.floor((line[1] + line[3]) * dpr); y++) {
            for (let x = Math.ceil(line[0] * dpr); x < Math.floor((line[0] + line[2]) * dpr); x++) {
              const i = (y * shot.width + x) * 4;
              if (shot.rgba[i] > 64 && shot.rgba[i + 1] > 64 && shot.rgba[i + 2] > 64) lit++;
            }
          }
          figure(`${name}: ${size} at ${dpr}: picture ${width.toFixed(1)}x${height.toFixed(1)}, ` +
                 `${seen.orange} orange and ${seen.blue} light-blue device pixels; the line ` +
                 `${line[3].toFixed(0)} high, ${lit} lit device pixels`);
          if (outside || !lit) keep(engine, 'colours', shot);
          assert.equal(outside, 0, `${outside} device pixels of no palette colour, the first ${example}`);
          // The screenshot shows one of the frames that the page has shown
          // when its pictures are read, just after. A fire that lights no
          // cell in a frame has burnt out, and its colour is gone until the
          // next run: a fire that each of those frames lit shows, and one
          // that none lit does not. (The tests' fixed seed lights both fires
          // in each of its first 600 frames; a seed of the clock, in WebKit,
          // may not: 5 of 4,500 frames 15 to 29 of 300 seeds lack fire B.)
          const { seed, frames } = await checkRun(engine, page, await pictures(page),
                                                  engine.canPreload ? FAKE_SEED : undefined);
          const last = frames[frames.length - 1];
          const cells = ignitions(seed, last + 1);
          const span = `frames ${frames[0]} to ${last} of seed ${seed}`;
          figure(`${name}: ${size} at ${dpr}: the screenshot is one of ${span}`);
          for (const [colour, lights] of [['orange', (s) => s === FIRE_A], ['blue', (s) => s !== FIRE_A]]) {
            const lighting = frames.filter((f) => cells[f].some(([, , state]) => lights(state))).length;
            if (lighting === frames.length) assert.ok(seen[colour] > 0, `no ${colour}, which each of ${span} lights`);
            if (lighting === 0) assert.equal(seen[colour], 0, `${colour}, which none of ${span} lights`);
          }
          assert.ok(lit > 100, `the line's text does not show (${lit} lit device pixels)`);
        } finally {
          await page.close();
        }
      });
    }

    const failures = [
      ['install_keyboard', 'twofires: installing the keyboard failed: the library gave no reason'],
      ['install_timer', 'twofires: installing the timer failed: the library gave no reason'],
      ['set_gfx_mode', 'twofires: opening the 800x600 window failed: mode refused for this test'],
      ['create_bitmap', 'twofires: creating the 800x600 bitmap failed: out of memory'],
    ];
    for (const [step, message] of failures) {
      test(`${step} fails: status 1 and the line that says why`, async () => {
        const page = await engine.open(`${URL_OF(FAILING)}?fail=${step}`, { observe: { read: false } });
        try {
          await waitFor(page, `document.getElementById('status').hasAttribute('data-exit-status')`, 3000,
                        'the page to show that the program ended');
          const [status, text] = await statusOf(page);
          assert.equal(status, '1');
          assert.ok(text.includes(message), `"${text}" has no "${message}"`);
          assert.match(text, /Two Fires has stopped \(status 1\)\. Reload the page to try again\./);
          assert.equal((await pictures(page)).length, 0, 'a picture reached the canvas');
        } finally {
          await page.close();
        }
      });
    }

    test('a canvas that cannot draw: status 1 and the line that says why', async (t) => {
      if (!engine.canPreload) {
        t.skip('WebDriver runs no script in a page before its own');
        return;
      }
      const page = await engine.open(URL_OF(PAGE), { observe: { read: false }, breakCanvas: true });
      try {
        await waitFor(page, `document.getElementById('status').hasAttribute('data-exit-status')`, 3000,
                      'the page to show that the program ended');
        const [status, text] = await statusOf(page);
        assert.equal(status, '1');
        assert.ok(text.includes("twofires: opening the 800x600 window failed: " +
                                "The page's canvas cannot draw (no 2D context)"), text);
      } finally {
        await page.close();
      }
    });

    test('from file:// with every network request blocked', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: { read: false }, blockNetwork: true });
      try {
        await sleep(1000);
        assert.ok((await pictures(page)).length >= 10, 'the program does not run');
        assert.deepEqual(await page.eval(`performance.getEntriesByType('resource').map((e) => e.name)`), [],
                         'the page loaded something');
        if (page.errors) assert.deepEqual(page.errors, [], 'errors in the console');
        assert.deepEqual(await violations(page), [], 'what the content security policy blocked');
        // The program's WebAssembly is in the page, as a data: address.
        if (page.requests)
          assert.deepEqual(page.requests.filter((url) => !url.startsWith('data:') && url !== URL_OF(PAGE)),
                           [], 'the page asked for something');
      } finally {
        await page.close();
      }
    });

    test('the hosted copy: installable, kept by its service worker, and run without a connection, ' +
         'every picture a frame of the seeded run', async () => {
      const { host, page } = await hostedCopy(engine, SITE);
      try {
        if (engine.name === 'chromium') {
          const cdp = await page.cdp();
          const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
          assert.deepEqual(installabilityErrors, [], 'Chromium would not install the copy');
          const manifest = await cdp.send('Page.getAppManifest');
          assert.equal(manifest.url, `${host.url}manifest.webmanifest`);
          assert.deepEqual(manifest.errors, [], 'errors in the manifest');
          assert.deepEqual(JSON.parse(manifest.data),
                           JSON.parse(fs.readFileSync(path.join(SITE, 'manifest.webmanifest'), 'utf8')));
        }
        await host.stop();
        const asked = host.requests.length;
        await page.reload();
        await sleep(1500);
        const got = await pictures(page);
        assert.ok(got.length >= 20, `only ${got.length} pictures in 1.5 s without a connection`);
        const { start } = await checkRun(engine, page, got, engine.canPreload ? FAKE_SEED : undefined);
        // Every file of the copy but the worker itself is kept: the page
        // gets each, the same bytes as on the host. The requests pass the
        // browser's HTTP cache by, which holds the files for 10 minutes
        // too: what the page gets is what the worker keeps.
        const names = fs.readdirSync(SITE).filter((file) => file !== 'sw.js').sort();
        assert.deepEqual(await page.eval(`Promise.all(${JSON.stringify(names)}.map((name) =>
          fetch(name, { cache: 'no-store' })
          .then((r) => r.arrayBuffer().then((b) => crypto.subtle.digest('SHA-256', b)).then((d) =>
            [name, r.status, Array.from(new Uint8Array(d), (x) => x.toString(16).padStart(2, '0')).join('')]))
          .catch((e) => [name, String(e), ''])))`),
                         names.map((name) => [name, 200, crypto.createHash('sha256')
                           .update(fs.readFileSync(path.join(SITE, name))).digest('hex')]),
                         'the files of the copy, fetched without a connection');
        if (page.errors) assert.deepEqual(page.errors, [], 'errors in the console');
        assert.deepEqual(await violations(page), [], 'what the content security policy blocked');
        assert.equal(host.requests.length, asked);
        figure(`${name}: without a connection, ${got.length} pictures, each exactly frame ${start} onwards ` +
               'of its seed');
      } finally {
        await page.close();
        await host.stop();
      }
    });

    // A script run in the page, as a page mailed, mirrored or hosted beside
    // other files can be made to run one: it fetches an address of another
    // host and adds an image from it.
    async function planted(page, other) {
      const fetched = `${other.url}fetched`, image = `${other.url}image.png`;
      await page.eval(`(fetch('${fetched}').catch(() => null),
        document.body.appendChild(Object.assign(new Image(), { src: '${image}' })), true)`);
      await waitFor(page, `window.__twofires.violations.length >= 2`, 5000,
                    'the content security policy to report the planted requests').catch(() => {});
      assert.deepEqual(other.requests, [], 'the planted requests reached the other host');
      assert.deepEqual((await violations(page)).sort(), [`connect-src ${fetched}`, `img-src ${image}`],
                       'what the content security policy blocked');
    }

    test('a request that the page did not plan is blocked and reported, from file:// and in the ' +
         'hosted copy', async () => {
      const other = new Host(os.tmpdir());
      await other.start();
      try {
        const running = 'window.__twofires.pictures.length >= 5';
        const page = await engine.open(URL_OF(PAGE), { observe: { read: false } });
        try {
          await waitFor(page, running, 5000, 'the program to run from file://');
          await planted(page, other);
        } finally {
          await page.close();
        }
        const { host, page: hosted } = await hostedCopy(engine, SITE);
        try {
          await waitFor(hosted, running, 5000, 'the program to run in the hosted copy');
          await planted(hosted, other);
        } finally {
          await hosted.close();
          await host.stop();
        }
      } finally {
        await other.stop();
      }
    });

    test('a new build put on the host runs within two reloads', async () => {
      const { host, page } = await hostedCopy(engine, SITE);
      try {
        const isNew = `document.querySelector('meta[name="twofires-build"]') !== null`;
        assert.equal(await page.eval(isNew), false);
        host.root = SITE_CHANGED;
        const cache = fs.readFileSync(path.join(SITE_CHANGED, 'sw.js'), 'utf8').match(/'(twofires-[^']*)'/)[1];
        // The first reload opens the kept copy, and the browser finds the
        // new worker; it is installed once it holds the new copy alone.
        await page.reload();
        const t0 = Date.now();
        const updated = `Promise.all([caches.keys(), navigator.serviceWorker.getRegistration()]).then(
          ([names, r]) => names.length === 1 && names[0] === '${cache}' && !r.installing && !r.waiting)`;
        await waitFor(page, updated, 10000, 'the new build to be kept in place of the old').catch(() => {});
        const waited = Date.now() - t0;
        await page.reload();
        assert.ok(await page.eval(isNew), 'after two reloads the page is still the old build');
        const from = (await pictures(page)).length;
        await sleep(1000);
        assert.ok((await pictures(page)).length - from >= 10, 'the new build does not run');
        figure(`${name}: a new build on the host: kept ${waited} ms after the first reload, run at the second`);
      } finally {
        await page.close();
        await host.stop();
      }
    });

    test('a tab that was hidden goes on when it is shown again', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: seeded(engine) });
      try {
        await sleep(600);
        await page.hide();
        if (engine.canPreload)
          assert.equal(await page.eval('document.visibilityState'), 'hidden');
        await sleep(1500);
        await page.show();
        await waitFor(page, `document.visibilityState === 'visible'`, 3000, 'the page to be shown');
        const shown = await page.eval('performance.now()');
        await sleep(1500);
        const got = await pictures(page);
        const after = got.filter((p) => p.t > shown).length;
        figure(`${name}: ${got.length - after} pictures before and while hidden, ${after} in 1.5 s after`);
        assert.ok(after >= 20, `only ${after} pictures in 1.5 s after`);
        await checkRun(engine, page, got, engine.canPreload ? FAKE_SEED : undefined);
      } finally {
        await page.close();
      }
    });

    test('a key let go while another page is in front counts as let go', async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: { read: true } });
      try {
        await sleep(500);
        await page.keyDown('Enter');
        await sleep(300);
        await page.hide();
        await page.keyUpElsewhere('Enter');
        await sleep(300);
        await page.show();
        await waitFor(page, `document.visibilityState === 'visible'`, 3000, 'the page to be shown');
        const shown = await page.eval('performance.now()');
        await sleep(1500);
        const after = (await pictures(page)).filter((p) => p.t > shown);
        assert.ok(after.length > 15, `only ${after.length} pictures in 1.5 s`);
        assert.ok(!after.every(firstStepOnly), 'Enter still held: every picture a first step');
      } finally {
        await page.close();
      }
    });

    test('a browser without WebAssembly, without DecompressionStream, or without script, gets a line ' +
         'that says what it lacks',
         async (t) => {
      if (!engine.canPreload) {
        t.skip('WebDriver runs no script in a page before its own, and turns off no script');
        return;
      }
      const bare = await engine.open(URL_OF(PAGE), { noWebAssembly: true });
      try {
        await sleep(300);
        assert.match(await bare.text(), /Two Fires needs WebAssembly, which this browser does not have\./);
      } finally {
        await bare.close();
      }
      const old = await engine.open(URL_OF(PAGE), { noDecompression: true });
      try {
        await sleep(300);
        assert.match(await old.text(), /Two Fires needs a newer browser: this one cannot unpack the program/);
      } finally {
        await old.close();
      }
      const scriptless = name === 'firefox' ? await launch(name, { javascript: false }) : engine;
      try {
        const page = await scriptless.open(URL_OF(PAGE), { javascript: false });
        assert.match(await page.text(), /Two Fires needs JavaScript, which is turned off in this browser\./);
        await page.close();
      } finally {
        if (scriptless !== engine) await scriptless.close();
      }
    });

    test("the browser's own keys keep their actions; the program's keys none", async () => {
      const page = await engine.open(URL_OF(PAGE), { observe: { read: false } });
      try {
        // A listener after the page's: what the page left, it cancels, so
        // that the test's F5 reloads nothing.
        await page.eval(`(window.__keys = [], window.addEventListener('keydown', (e) => {
          __keys.push([e.code, e.ctrlKey, e.defaultPrevented]); e.preventDefault(); }), 1)`);
        for (const key of ['F5', 'F11', 'Space', 'KeyA', 'Slash', 'Tab', 'Enter'])
          await hold(page, key, 60);
        await page.keyDown('Control');
        for (const key of ['KeyR', 'Equal'])
          await hold(page, key, 60);
        await page.keyUp('Control');
        const keys = await page.eval('window.__keys');
        const prevented = Object.fromEntries(keys.map(([code, ctrl, p]) => [(ctrl && code !== 'ControlLeft' ? 'Control+' : '') + code, p]));
        assert.deepEqual(prevented, { F5: false, F11: false, Space: true, KeyA: true, Slash: true,
                                      Tab: true, Enter: true, ControlLeft: false,
                                      'Control+KeyR': false, 'Control+Equal': false });
      } finally {
        await page.close();
      }
    });
  });
}

module.exports = { suite, FAKE_SEED, FAKE_TIME, expectedFrames, hostedCopy, checkRun, seeded, pictures, violations,
                   sleep };
