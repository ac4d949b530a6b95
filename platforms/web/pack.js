'use strict';
// Makes the page from what emscripten linked: the program's WebAssembly,
// which the runtime carries as a base64 data: address, goes into the page
// gzipped instead (a third of its size), in an element of its own that the
// page's script decodes with the browser's DecompressionStream; and the
// page gets its content security policy (platforms/web/policy.js).
//
// Usage: node platforms/web/pack.js LINKED.html PAGE.html
// The gzip is zopfli's, a twelfth smaller than zlib's best; the same input
// gives the same bytes (its header has no time or name).
const { execFileSync } = require('child_process');
const fs = require('fs');
const zlib = require('zlib');
const { withPolicy } = require('./policy');

const [from, to] = process.argv.slice(2);
const page = fs.readFileSync(from, 'latin1');
const prefix = 'data:application/octet-stream;base64,';
const start = page.indexOf(prefix + 'AGFzbQ');  // "\0asm", a WebAssembly module
const marker = '<!--program-->';
if (start < 0 || page.indexOf(prefix, start + 1) >= 0 || page.indexOf(marker) < 0) {
  console.error(`pack.js: ${from} holds no one WebAssembly data: address and marker`);
  process.exit(1);
}
const end = page.indexOf('"', start);
const wasm = Buffer.from(page.slice(start + prefix.length, end), 'base64');
const file = `${to}.wasm`;
fs.writeFileSync(file, wasm);
const gzipped = execFileSync('zopfli', ['--gzip', '-c', file], { maxBuffer: 1 << 26 });
fs.rmSync(file);
if (!zlib.gunzipSync(gzipped).equals(wasm)) {
  console.error('pack.js: the gzipped WebAssembly does not unpack to the same bytes');
  process.exit(1);
}
const packed = gzipped.toString('base64');
const out = (page.slice(0, start) + prefix + page.slice(end))
  .replace(marker, () => `<script id="program" type="application/gzip">${packed}</script>`);
fs.writeFileSync(to, withPolicy(out), 'latin1');
