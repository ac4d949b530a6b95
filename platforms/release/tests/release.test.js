'use strict';
// The release as a user meets it in a browser: its folder served from
// 127.0.0.1 by a host of the tests' own, its download page read and every
// file taken from it by a link, as a browser downloads it; the page's
// audits; and the hosted copy in the folder, played in each engine and
// again without a connection.
const assert = require('assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { describe, test, before, after } = require('node:test');
const { launch, limited } = require('../../web/tests/engines');
const { spawn } = require('child_process');
const { audit, failed } = require('../../web/tests/audit');
const { FAKE_SEED, hostedCopy, checkRun, pictures, violations, sleep } = require('../../web/tests/suite');

const RELEASE = process.env.TWOFIRES_RELEASE;
const CATEGORIES = ['accessibility', 'best-practices', 'seo'];
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
function figure(text) { console.log(`figure: ${text}`); }

// The release's folder on nginx, with the configuration that a host of a
// release is given (nginx_host.py), until it is stopped. The hosted copy's
// tests put it on a host of their own, which stops and starts again.
class Nginx {
  constructor(root) {
    this.root = root;
    this.child = null;
    this.url = null;
  }

  async start() {
    this.child = spawn('/usr/bin/python3', [path.join(__dirname, 'nginx_host.py'), this.root],
                       { stdio: ['pipe', 'pipe', 'inherit'] });
    this.url = await new Promise((resolve, reject) => {
      let out = '';
      this.child.stdout.on('data', (data) => {
        out += data;
        if (out.includes('\n')) resolve(out.split('\n')[0]);
      });
      this.child.once('exit', (status) => reject(new Error(`nginx_host.py ended with status ${status}`)));
    });
  }

  async stop() {
    if (!this.child) return;
    const child = this.child;
    this.child = null;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.stdin.end();
    await ended;
  }
}

// SHA256SUMS as the host serves it: the SHA-256 of each file, by its path
// in the folder.
async function sums(host) {
  const response = await fetch(`${host.url}SHA256SUMS`);
  assert.equal(response.status, 200, 'SHA256SUMS');
  const lines = (await response.text()).trim().split('\n');
  return new Map(lines.map((line) => {
    const m = /^([0-9a-f]{64}) {2}(\S.*)$/.exec(line);
    assert.ok(m, `a line of SHA256SUMS that is no checksum: ${line}`);
    return [m[2], m[1]];
  }));
}

// What a link of the download page gives in Chromium, followed: the page
// or picture that the browser shows, or the file that it downloads. Each
// in a profile of its own, as a first visit: the hosted copy's service
// worker, once it is there, answers any page of its folder with the page.
async function follow(engine, url, downloads) {
  const context = await limited(engine.browser.createBrowserContext(), 'a new profile');
  try {
    const tab = await limited(context.newPage(), 'a new tab');
    const cdp = await tab.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads,
                                                    browserContextId: context.id, eventsEnabled: true });
    const downloaded = new Promise((resolve, reject) => {
      cdp.on('Browser.downloadProgress', (e) => {
        if (e.state === 'completed') resolve(e.guid);
        else if (e.state === 'canceled') reject(new Error(`the download of ${url} was cancelled`));
      });
    });
    let status = null;
    tab.on('response', (r) => { if (r.url() === url) status = r.status(); });
    try {
      const response = await limited(tab.goto(url, { waitUntil: 'load' }), `opening ${url}`);
      return { status: response.status(), bytes: Buffer.from(await response.buffer()), how: 'shown' };
    } catch (e) {
      if (!/ERR_ABORTED/.test(String(e))) throw e;
      const guid = await limited(downloaded, `the download of ${url}`);
      return { status, bytes: fs.readFileSync(path.join(downloads, guid)), how: 'downloaded' };
    }
  } finally {
    await context.close();
  }
}

// Follows every link of the download page of the release in `root`,
// served: each answers 200 with the bytes that SHA256SUMS names, and the
// size and SHA-256 that the page gives beside it; each file of SHA256SUMS
// has one, but the page itself. What it saw, in a few words.
async function checkDownloads(engine, root) {
  const host = new Nginx(root);
  await host.start();
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'twofires-downloads-'));
  try {
    const listed = await sums(host);
    const page = await engine.open(host.url);
    const links = await page.eval(`[...new Set([
      ...Array.from(document.querySelectorAll('a[href], link[href]'), (e) => e.href),
      ...Array.from(document.querySelectorAll('img[src]'), (e) => e.src)])]`);
    // Each file's entry: its link, its size and its SHA-256.
    const entries = await page.eval(`Array.from(document.querySelectorAll('ul.files > li'), (li) =>
      [li.querySelector('a').href, li.querySelector('dd').textContent, li.querySelector('code').textContent])`);
    assert.deepEqual(page.errors, [], 'errors in the console');
    assert.deepEqual(page.requests.filter((url) => !url.startsWith(host.url)), [],
                     'the page asked for something outside the folder');
    await page.close();
    // The page itself is the one that SHA256SUMS names.
    const index = Buffer.from(await (await fetch(host.url)).arrayBuffer());
    assert.equal(sha256(index), listed.get('index.html'), 'index.html');

    const got = new Map();
    const how = { shown: 0, downloaded: 0 };
    for (const url of links) {
      assert.ok(url.startsWith(host.url), `a link outside the folder: ${url}`);
      let name = decodeURIComponent(url.slice(host.url.length));
      if (name === '' || name.endsWith('/')) name += 'index.html';
      const answer = await follow(engine, url, downloads);
      how[answer.how]++;
      assert.equal(answer.status, 200, `${name}: status ${answer.status}`);
      got.set(url, answer.bytes);
      if (name === 'SHA256SUMS' || name === 'SHA256SUMS.asc') continue;
      assert.ok(listed.has(name), `a link to ${name}, which SHA256SUMS does not name`);
      assert.equal(sha256(answer.bytes), listed.get(name), `the bytes of ${name}`);
    }
    for (const [url, size, sum] of entries) {
      const name = decodeURIComponent(url.slice(host.url.length));
      assert.equal(sum, sha256(got.get(url)), `the SHA-256 that the page gives for ${name}`);
      assert.ok(size.endsWith(` (${got.get(url).length.toLocaleString('en-US')} bytes)`),
                `the size that the page gives for ${name}: ${size}`);
    }
    const linked = new Set(links.map((url) => decodeURIComponent(url.slice(host.url.length))
      .replace(/(^|\/)$/, '$1index.html')));
    assert.deepEqual([...listed.keys()].filter((name) => name !== 'index.html' && !linked.has(name)), [],
                     'files of SHA256SUMS that the page has no link to');
    return `${links.length} links, each 200 with its bytes (${how.shown} shown, ${how.downloaded} ` +
      `downloaded by Chromium); ${entries.length} with their size and SHA-256; ${listed.size} files in SHA256SUMS`;
  } finally {
    await host.stop();
    fs.rmSync(downloads, { recursive: true, force: true });
  }
}

describe('the release, served', { concurrency: false }, () => {
  let host;
  before(async () => {
    assert.ok(RELEASE && fs.existsSync(path.join(RELEASE, 'SHA256SUMS')), `no release in ${RELEASE}`);
    host = new Nginx(path.resolve(RELEASE));
    await host.start();
  });
  after(async () => { if (host) await host.stop(); });

  test('every link of the download page answers 200 with the bytes that SHA256SUMS names for it, ' +
       'the size and SHA-256 that the page gives; every file has a link; one byte changed fails',
  async () => {
    const engine = await launch('chromium');
    const changed = fs.mkdtempSync(path.join(os.tmpdir(), 'twofires-changed-release-'));
    try {
      const said = await checkDownloads(engine, path.resolve(RELEASE));
      figure(`download page: ${said}`);
      // The same release with one byte of one file changed after it was made.
      fs.cpSync(RELEASE, changed, { recursive: true });
      const name = fs.readdirSync(changed).find((n) => n.endsWith('-win64.zip'));
      const bytes = fs.readFileSync(path.join(changed, name));
      bytes[bytes.length >> 1] ^= 1;
      fs.writeFileSync(path.join(changed, name), bytes);
      await assert.rejects(checkDownloads(engine, changed), (e) => e.message.includes(name),
                           `a changed ${name} passed`);
    } finally {
      await engine.close();
      fs.rmSync(changed, { recursive: true, force: true });
    }
  });

  for (const name of ['chromium', 'firefox', 'webkit']) {
    test(`${name}: the download page asks for nothing outside the folder, with no error, and fits a ` +
         'phone; the hosted copy in the folder plays, and again without a connection', async () => {
      const engine = await launch(name);
      try {
        for (const viewport of [{ width: 1280, height: 800, dpr: 1, phone: false },
                                { width: 390, height: 844, dpr: 3, phone: true }]) {
          if (name === 'webkit' && viewport.phone) continue;  // no viewport of its own
          const page = await engine.open(host.url, { viewport });
          try {
            if (page.errors) assert.deepEqual(page.errors, [], 'errors in the console');
            if (page.requests)
              assert.deepEqual(page.requests.filter((url) => !url.startsWith(host.url)), [],
                               'the page asked for something outside the folder');
            const [scroll, width] = await page.eval(
              '[document.documentElement.scrollWidth, window.innerWidth]');
            assert.ok(scroll <= width, `the page is ${scroll} pixels wide in a window of ${width}`);
          } finally {
            await page.close();
          }
        }
        const copy = await hostedCopy(engine, path.resolve(RELEASE), 'play/');
        try {
          assert.deepEqual(copy.host.requests.filter((file) => !file.startsWith('/play/')), [],
                           'the hosted copy asked for something outside its folder');
          await copy.host.stop();
          const asked = copy.host.requests.length;
          await copy.page.reload();
          await sleep(1500);
          const got = await pictures(copy.page);
          assert.ok(got.length >= 20, `only ${got.length} pictures in 1.5 s without a connection`);
          const { start } = await checkRun(engine, copy.page, got, engine.canPreload ? FAKE_SEED : undefined);
          if (copy.page.errors) assert.deepEqual(copy.page.errors, [], 'errors in the console');
          assert.deepEqual(await violations(copy.page), [], 'what the content security policy blocked');
          assert.equal(copy.host.requests.length, asked);
          figure(`release, ${name}: the hosted copy without a connection, ${got.length} pictures, ` +
                 `each exactly frame ${start} onwards of its seed`);
        } finally {
          await copy.page.close();
          await copy.host.stop();
        }
      } finally {
        await engine.close();
      }
    });
  }

  for (const formFactor of ['mobile', 'desktop']) {
    test(`Lighthouse on the download page as ${formFactor === 'mobile' ? 'a phone' : 'a desktop'}: ` +
         'accessibility, best practices and SEO at 100', async () => {
      const lhr = await audit(path.resolve(RELEASE), formFactor, CATEGORIES);
      const scores = CATEGORIES.map((c) => `${c} ${Math.round(lhr.categories[c].score * 100)}`);
      figure(`Lighthouse ${lhr.lighthouseVersion} on the download page, ${formFactor}: ${scores.join(', ')}`);
      assert.deepEqual(lhr.runWarnings, [], 'Lighthouse warned of its run');
      for (const category of CATEGORIES) {
        assert.deepEqual(failed(lhr, category).map((a) => `${a.id}: ${a.title} ${a.explanation || ''}`),
                         [], `failed audits in ${category}`);
        assert.equal(lhr.categories[category].score, 1, category);
      }
    });
  }
});
