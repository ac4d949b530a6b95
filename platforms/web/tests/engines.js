'use strict';
// The three browser engines, each on Debian's own browser, behind one small
// interface: Blink (chromium) and Gecko (firefox-esr) through puppeteer-core,
// over the DevTools protocol and WebDriver BiDi; WebKit (WebKitGTK's
// MiniBrowser) through WebKitWebDriver, over plain WebDriver, in a virtual
// X server of its own.
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { decode } = require('./png');
const { observer } = require('./observer');
const { colours } = require('./look');

const LIMIT = 30000;  // ms for any one request to a browser

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// Every wait of the tests has a limit, and says what it waited for.
function limited(promise, what, ms = LIMIT) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms: ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// User plus system CPU seconds of a process and of each of its
// descendants, by process id.
function treeCpu(root) {
  const children = new Map();
  const cpu = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1'); } catch { continue; }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ppid = Number(fields[1]);
    cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / 100);  // USER_HZ
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const tree = new Map();
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    if (cpu.has(pid)) tree.set(pid, cpu.get(pid));
    todo.push(...(children.get(pid) || []));
  }
  return tree;
}

// The CPU seconds of a process and all its descendants.
function treeCpuSeconds(root) {
  let seconds = 0;
  for (const cpu of treeCpu(root).values()) seconds += cpu;
  return seconds;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const observerSource = (options) => `(${observer})(${JSON.stringify({ ...options, colours })})`;

// --- Blink and Gecko, through puppeteer -------------------------------------

// Chromium's sandbox does not start as root; a user keeps it.
const CHROMIUM_ARGS = [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
  '--disable-gpu', '--no-first-run', '--disable-quic',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-default-apps', '--disable-extensions', '--mute-audio',
  // Timers of a page in a tab that is not shown are slowed, not stopped, as
  // for any user; nothing else of the browser's is kept from the page.
  '--disable-renderer-backgrounding'];

class PuppeteerEngine {
  constructor(name, browser, profile) {
    this.name = name;
    this.browser = browser;
    this.profile = profile;
    this.canPreload = true;
    this.canScale = true;
    // What touches the picture: a finger (DevTools' and WebDriver BiDi's
    // touch events); Chromium alone also passes for a phone (a touch
    // screen, a coarse pointer, pinch zoom).
    this.touch = 'finger';
    this.canBePhone = name === 'chromium';
  }

  static async launch(name, { javascript = true } = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), `twofires-${name}-`));
    let options;
    if (name === 'chromium') {
      const args = [...CHROMIUM_ARGS, `--user-data-dir=${profile}`];
      options = { browser: 'chrome', executablePath: '/usr/bin/chromium', headless: true, args,
                  userDataDir: profile };
    } else {
      const prefs = { 'browser.shell.checkDefaultBrowser': false, 'app.update.enabled': false,
                      'network.captive-portal-service.enabled': false,
                      'network.connectivity-service.enabled': false,
                      'browser.safebrowsing.update.enabled': false };
      // WebDriver BiDi turns off no page's script: the whole browser's is.
      if (!javascript) prefs['javascript.enabled'] = false;
      options = { browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
                  userDataDir: profile, extraPrefsFirefox: prefs };
    }
    const browser = await limited(puppeteer.launch({ ...options, protocolTimeout: LIMIT }),
                                  `starting ${name}`, 60000);
    const engine = new PuppeteerEngine(name, browser, profile);
    engine.version = await browser.version();
    return engine;
  }

  cpuSeconds() { return treeCpuSeconds(this.browser.process().pid); }
  cpuByProcess() { return treeCpu(this.browser.process().pid); }

  async open(url, { observe, viewport = { width: 1000, height: 700, dpr: 1, phone: false },
                    javascript = true, blockNetwork = false, breakCanvas = false,
                    noWebAssembly = false, noDecompression = false } = {}) {
    const page = await limited(this.browser.newPage(), `a new page in ${this.name}`);
    const requests = [], errors = [];
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('request', (request) => {
      requests.push(request.url().slice(0, 100));
      if (blockNetwork) {
        const scheme = new URL(request.url()).protocol;
        if (scheme === 'file:' || scheme === 'data:') request.continue();
        else request.abort();
      }
    });
    if (blockNetwork) await page.setRequestInterception(true);
    await page.setViewport({ width: viewport.width, height: viewport.height,
                             deviceScaleFactor: viewport.dpr,
                             ...(viewport.phone ? { isMobile: true, hasTouch: true } : {}) });
    if (!javascript && this.name === 'chromium') await page.setJavaScriptEnabled(false);
    if (observe) await page.evaluateOnNewDocument(observerSource(observe));
    if (noWebAssembly)
      await page.evaluateOnNewDocument('delete window.WebAssembly');
    if (noDecompression)
      await page.evaluateOnNewDocument('delete window.DecompressionStream');
    if (breakCanvas)
      await page.evaluateOnNewDocument('HTMLCanvasElement.prototype.getContext = () => null');
    const loads = new Loads(page);
    await limited(page.goto(url, { waitUntil: 'load' }), `loading ${url} in ${this.name}`);
    const opened = new PuppeteerPage(this, page, requests, errors, loads);
    await opened.settled();
    return opened;
  }

  async close() {
    await limited(this.browser.close(), `closing ${this.name}`).catch(() => {
      try { this.browser.process().kill('SIGKILL'); } catch { /* gone */ }
    });
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

const BIDI_KEYS = { Enter: '\uE006', NumpadEnter: '\uE007', Space: ' ', KeyA: 'a', Slash: '/',
                    KeyR: 'r', Equal: '=' };

// The requests of a page's document, each in flight or ended, as the
// browser reports them; a navigation starts a new document's.
class Loads {
  constructor(page) {
    this.ended = new Map();
    page.on('request', (request) => this.ended.set(request, false));
    const end = (request) => { if (this.ended.has(request)) this.ended.set(request, true); };
    page.on('requestfinished', end);
    page.on('requestfailed', end);
  }

  newDocument() { this.ended = new Map(); }
  urls() { return [...this.ended.keys()].map((request) => request.url()); }
  inFlight() { return [...this.ended].filter(([, ended]) => !ended).map(([request]) => request.url()); }
}

// Firefox loads a page's touch icons for itself after the page's load
// event. A navigation that comes while such a load is being answered by
// a service worker cancels it, and Firefox writes that into the console as
// the worker's "unexpected error"; so a page is loaded only once these
// loads have ended too.
const LOADED_AFTER_LOAD = { firefox: 'link[rel~="apple-touch-icon"]' };

class PuppeteerPage {
  constructor(engine, page, requests, errors, loads) {
    this.engine = engine;
    this.page = page;
    this.requests = requests;
    this.errors = errors;  // the console's errors, and the page's
    this.loads = loads;
  }

  async reload() {
    this.loads.newDocument();
    await limited(this.page.reload({ waitUntil: 'load' }), `a reload in ${this.engine.name}`);
    await this.settled();
  }

  // Once the page has loaded, in Firefox: until its own loads of the page
  // after the load event have been made, and no request of the page is in
  // flight. (Chromium loads a manifest's icons for itself too, and does not
  // always report the end of those loads: they are not waited for.)
  async settled() {
    const selector = LOADED_AFTER_LOAD[this.engine.name];
    if (!selector) return;
    // A page with its script turned off cannot be asked for its links.
    const expected = await this.eval(
      `Array.from(document.querySelectorAll('${selector}'), (link) => link.href)`).catch(() => []);
    const until = Date.now() + LIMIT;
    for (;;) {
      const urls = this.loads.urls();
      const waiting = [...expected.filter((url) => !urls.includes(url)), ...this.loads.inFlight()];
      if (!waiting.length) return;
      if (Date.now() > until)
        throw new Error(`not within ${LIMIT} ms: the loads of the page in ${this.engine.name}: ${waiting}`);
      await sleep(20);
    }
  }

  // A finger on the page at x, y (CSS pixels), moved, and lifted: in
  // Chromium as the DevTools protocol's touch events, in Firefox as
  // WebDriver BiDi's touch actions.
  async cdp() {
    if (!this.session) this.session = await this.page.createCDPSession();
    return this.session;
  }

  async touch(type, x, y) {
    if (this.engine.name === 'chromium') {
      const cdp = await this.cdp();
      return limited(cdp.send('Input.dispatchTouchEvent', {
        type: { down: 'touchStart', move: 'touchMove', up: 'touchEnd' }[type],
        touchPoints: type === 'up' ? [] : [{ x, y }] }), `a touch ${type}`);
    }
    if (type === 'down') this.finger = await limited(this.page.touchscreen.touchStart(x, y), 'a touch down');
    else if (type === 'move') await limited(this.finger.move(x, y), 'a touch move');
    else await limited(this.finger.end(), 'a touch up');
  }

  fingerDown(x, y) { return this.touch('down', x, y); }
  fingerMove(x, y) { return this.touch('move', x, y); }
  fingerUp() { return this.touch('up'); }

  // Two fingers on the page, moved apart by `by` CSS pixels each, then
  // lifted (Chromium).
  async pinch(x, y, by) {
    const cdp = await this.cdp();
    const points = (d) => [{ x: x - 20 - d, y, id: 1 }, { x: x + 20 + d, y, id: 2 }];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(0) });
    for (let k = 1; k <= 10; k++) {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: points(k * by / 10) });
      await sleep(30);
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  mouseDown(x, y) {
    return limited(this.page.mouse.move(x, y).then(() => this.page.mouse.down()), 'the mouse down');
  }

  mouseUp() { return limited(this.page.mouse.up(), 'the mouse up'); }

  eval(expression) {
    return limited(this.page.evaluate(expression), `${expression} in ${this.engine.name}`);
  }

  // Over BiDi, puppeteer knows no keypad Enter, and gives its Enter as the
  // WebDriver key that is the keypad's: both go as WebDriver keys.
  bidiKey(key) {
    return this.engine.name === 'firefox' && key in BIDI_KEYS ? BIDI_KEYS[key] : key;
  }

  keyDown(key) { return limited(this.page.keyboard.down(this.bidiKey(key)), `${key} down`); }
  keyUp(key) { return limited(this.page.keyboard.up(this.bidiKey(key)), `${key} up`); }

  async screenshot() {
    return decode(Buffer.from(await limited(this.page.screenshot({ type: 'png' }), 'a screenshot')));
  }

  // Puts another page in front of this one, then this one again.
  async hide() {
    this.other = await limited(this.engine.browser.newPage(), 'another page');
    await limited(this.other.bringToFront(), 'the other page to the front');
  }

  async show() {
    await limited(this.page.bringToFront(), 'the page to the front');
    await this.other.close();
  }

  // A key let go while another page is in front: that page gets it.
  keyUpElsewhere(key) { return limited(this.other.keyboard.up(this.bidiKey(key)), `${key} up elsewhere`); }

  // What the page shows as text, read without the page's script.
  async text() { return limited(this.page.$eval('body', (b) => b.innerText), 'the page\'s text'); }

  close() { return limited(this.page.close(), `closing a page in ${this.engine.name}`); }
}

// --- WebKit, through WebKitWebDriver ------------------------------------------

const MINIBROWSER = (() => {
  try {
    return execFileSync('dpkg', ['-L', 'libwebkit2gtk-4.1-0'], { encoding: 'utf8' })
      .split('\n').find((line) => line.endsWith('/MiniBrowser'));
  } catch {
    return undefined;
  }
})();

// The WebDriver key of each key the tests press.
const WEBDRIVER_KEYS = { Enter: '\uE006', NumpadEnter: '\uE007', Escape: '\uE00C', Space: ' ',
                         KeyA: 'a', Slash: '/', F5: '\uE035', F11: '\uE03B', Control: '\uE009',
                         KeyR: 'r', Equal: '=', Tab: '\uE004' };

class WebKitEngine {
  constructor(driver, port, session) {
    this.name = 'webkit';
    this.driver = driver;
    this.base = `http://127.0.0.1:${port}/session/${session}`;
    this.canPreload = false;
    this.canScale = false;
    // WebKitGTK has no touch events: WebKitWebDriver's touch actions come
    // to the page as the mouse. Its pen actions come as a pen.
    this.touch = 'pen';
    this.canBePhone = false;
  }

  static async request(url, method = 'GET', body) {
    const response = await limited(fetch(url, {
      method, headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    }), `WebKitWebDriver: ${method} ${url}`);
    const answer = await response.json();
    if (!response.ok)
      throw new Error(`WebKitWebDriver: ${method} ${url}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  static async launch() {
    // The driver and its browser in a virtual X server of their own, on a
    // display number that the server takes for itself (-displayfd), so that
    // two started at once (a test's and a load's beside it) cannot both
    // pick the same one.
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
                    { detached: true, stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let driver = null;
    const stop = () => {
      for (const child of [driver, x])
        try { if (child) process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
    };
    try {
      const display = await limited(new Promise((resolve, reject) => {
        let number = '';
        x.stdio[3].on('data', (chunk) => {
          number += chunk;
          if (number.endsWith('\n')) resolve(`:${number.trim()}`);
        });
        x.on('exit', (code) => reject(new Error(`Xvfb ended with status ${code}`)));
      }), 'the virtual X server of WebKit to start', 20000);
      x.stdio[3].destroy();
      const port = await freePort();
      // The virtual X server has no GPU: WebKit's compositing in GL would be
      // emulated on the CPU (llvmpipe), which a Safari with its GPU does not
      // do; without it, the CPU that the tests measure is the page's.
      const env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
      delete env.XAUTHORITY;
      driver = spawn('WebKitWebDriver', [`--port=${port}`],
                     { detached: true, stdio: ['ignore', 'ignore', 'pipe'], env });
      let log = '';
      driver.stderr.on('data', (chunk) => { log += chunk; });
      const until = Date.now() + 20000;
      for (;;) {
        try {
          await WebKitEngine.request(`http://127.0.0.1:${port}/status`);
          break;
        } catch (e) {
          if (Date.now() > until || driver.exitCode !== null)
            throw new Error(`WebKitWebDriver did not start: ${e.message}\n${log}`);
          await sleep(100);
        }
      }
      const session = await WebKitEngine.request(`http://127.0.0.1:${port}/session`, 'POST', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {
          binary: MINIBROWSER, args: ['--automation'] } } },
      });
      const engine = new WebKitEngine(driver, port, session.sessionId);
      engine.x = { DISPLAY: display, XAUTHORITY: '' };
      engine.stop = stop;
      engine.version = `WebKitGTK ${session.capabilities.browserVersion}`;
      await engine.call('window/rect', 'POST', { width: 1000, height: 760 });
      return engine;
    } catch (e) {
      stop();
      throw e;
    }
  }

  call(what, method = 'GET', body) { return WebKitEngine.request(`${this.base}/${what}`, method, body); }

  // The browser's processes: the driver's, not the virtual X server's.
  cpuSeconds() { return treeCpuSeconds(this.driverPid()); }
  cpuByProcess() { return treeCpu(this.driverPid()); }

  driverPid() { return this.driver.pid; }

  // The browser's virtual X server: its DISPLAY, with no XAUTHORITY.
  display() { return this.x; }

  async open(url, { observe } = {}) {
    await this.call('url', 'POST', { url: 'about:blank' });
    await this.call('url', 'POST', { url });
    const page = new WebKitPage(this, observe);
    if (observe) await page.eval(observerSource(observe));
    return page;
  }

  async close() {
    await this.call('', 'DELETE').catch(() => {});
    this.stop();
  }
}

class WebKitPage {
  constructor(engine, observe) {
    this.engine = engine;
    this.observe = observe;
    this.requests = null;  // WebDriver shows neither requests
    this.errors = null;    // nor the console
  }

  async reload() {
    await this.engine.call('refresh', 'POST', {});
    if (this.observe) await this.eval(observerSource(this.observe));
  }

  // The pointer of `type` at x, y (CSS pixels of the page), pressed, moved
  // and lifted, each as WebDriver actions of their own; the pointer stays
  // down between them.
  pointer(type, actions) {
    return this.engine.call('actions', 'POST', {
      actions: [{ type: 'pointer', id: type, parameters: { pointerType: type }, actions }] });
  }

  static move(x, y, duration) {
    return { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration };
  }

  fingerDown(x, y) { return this.pointer('pen', [WebKitPage.move(x, y, 0), { type: 'pointerDown', button: 0 }]); }
  fingerMove(x, y) { return this.pointer('pen', [WebKitPage.move(x, y, 100)]); }
  fingerUp() { return this.pointer('pen', [{ type: 'pointerUp', button: 0 }]); }

  mouseDown(x, y) { return this.pointer('mouse', [WebKitPage.move(x, y, 0), { type: 'pointerDown', button: 0 }]); }

  mouseUp() { return this.pointer('mouse', [{ type: 'pointerUp', button: 0 }]); }

  eval(expression) {
    return this.engine.call('execute/sync', 'POST', { script: `return (${expression});`, args: [] });
  }

  key(type, key) {
    // WebKitWebDriver gives its keypad Enter as the main Enter: that one
    // goes as a real key event of the X server, to the browser's window.
    if (key === 'NumpadEnter') {
      const env = { ...process.env, ...this.engine.display() };
      execFileSync('xdotool', ['mousemove', '400', '300'], { env, timeout: 10000 });
      execFileSync('xdotool', [type === 'keyDown' ? 'keydown' : 'keyup', 'KP_Enter'],
                   { env, timeout: 10000 });
      return Promise.resolve();
    }
    const value = WEBDRIVER_KEYS[key];
    if (!value) throw new Error(`no WebDriver key for ${key}`);
    return this.engine.call('actions', 'POST', {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type, value }] }] });
  }

  keyDown(key) { return this.key('keyDown', key); }
  keyUp(key) { return this.key('keyUp', key); }

  async screenshot() {
    return decode(Buffer.from(await this.engine.call('screenshot'), 'base64'));
  }

  async hide() {
    const handle = await this.engine.call('window');
    this.handle = handle;
    const other = await this.engine.call('window/new', 'POST', { type: 'tab' });
    await this.engine.call('window', 'POST', { handle: other.handle });
    this.other = other.handle;
  }

  async show() {
    await this.engine.call('window', 'DELETE');
    await this.engine.call('window', 'POST', { handle: this.handle });
  }

  keyUpElsewhere(key) { return this.key('keyUp', key); }

  async close() {}
}

async function launch(name, options) {
  return name === 'webkit' ? WebKitEngine.launch(options) : PuppeteerEngine.launch(name, options);
}

module.exports = { launch, limited, sleep, treeCpu, treeCpuSeconds, CHROMIUM_ARGS };
