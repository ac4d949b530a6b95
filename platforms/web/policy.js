'use strict';
// The page's content security policy: nothing from anywhere, and then only
// what the page itself uses. Its inline scripts and styles are allowed by
// their SHA-256 hashes (a script that is not one of them runs nowhere); its
// WebAssembly is compiled from bytes that the page unpacks itself, which
// needs 'wasm-unsafe-eval'; its icon is a data: image. The page asks the
// network for nothing, so every other request is blocked, and reported to
// the page as a securitypolicyviolation event.
//
// withPolicy(html, more) gives the page (its bytes, a character each, as
// read with 'latin1': a hash is of the bytes that the browser reads) with
// its policy, in a <meta> right
// after its <meta charset>, in place of the one it had; `more` adds sources
// to directives ({ 'img-src': ["'self'"] }) for the hosted copy.
const crypto = require('crypto');

const CHARSET = '<meta charset="utf-8">';
const META = /<meta http-equiv="Content-Security-Policy" content="[^"]*">\n/;

// The hashes of the inline elements of `tag` that the browser runs: every
// <style>, and every <script> without a src that is script (a script of
// another type, such as the page's gzipped program, is data).
function hashes(html, tag) {
  const found = [];
  const element = new RegExp(`<${tag}(\\s[^>]*)?>([\\s\\S]*?)</${tag}>`, 'g');
  for (const [, attributes = '', body] of html.matchAll(element)) {
    if (/\ssrc=/.test(attributes)) continue;
    const type = /\stype="([^"]*)"/.exec(attributes);
    if (tag === 'script' && type && !/^(text|application)\/(java|ecma)script$|^module$/.test(type[1]))
      continue;
    found.push(`'sha256-${crypto.createHash('sha256').update(body, 'latin1').digest('base64')}'`);
  }
  return found;
}

function withPolicy(html, more = {}) {
  html = html.replace(META, '');
  if (!html.includes(CHARSET)) throw new Error(`the page has no ${CHARSET}`);
  const directives = {
    'default-src': ["'none'"],
    'script-src': [...hashes(html, 'script'), "'wasm-unsafe-eval'"],
    'style-src': hashes(html, 'style'),
    'img-src': ['data:'],
    'base-uri': ["'none'"],
    'form-action': ["'none'"],
  };
  for (const [name, sources] of Object.entries(more))
    directives[name] = [...(directives[name] || []), ...sources];
  const policy = Object.entries(directives).map(([name, sources]) => [name, ...sources].join(' '))
    .join('; ');
  return html.replace(CHARSET, () =>
    `${CHARSET}\n<meta http-equiv="Content-Security-Policy" content="${policy}">`);
}

module.exports = { withPolicy };
