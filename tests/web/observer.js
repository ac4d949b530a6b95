'use strict';
// What the tests put in the page, before its own script where the browser
// allows (Chromium, Firefox), or as soon as the page has loaded (WebKit):
// every picture that reaches the canvas is noted, as it is read back from
// the canvas; every timer of the page is counted while it is pending; the
// clock of the calendar can be fixed, so that the program's seed is known.
//
// window.__twofires = {
//   pictures: [{ t, crc, outside, left, right }], one for each putImageData:
//     t its time (performance.now()), crc the CRC-32 of the canvas read
//     back as palette indices (as the frames tool gives it), outside the
//     number of pixels of no palette colour, left and right the leftmost
//     and rightmost columns that are not black (-1 when all are);
//   pending(): the page's timeouts, intervals and animation frames still
//     to come;
//   ended: when the program's end was shown (performance.now()), or null.
// }
function observer(options) {
  if (window.__twofires)
    return;
  const palette = { 0x000000: 0, 0x0000ff: 1, 0xff8234: 2, 0x00ff00: 3, 0x34aeff: 4 };
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++)
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  const state = { pictures: [], ended: null, timers: new Set(), frames: new Set() };
  window.__twofires = state;

  if (options.fixedTime !== undefined) {
    const fixed = options.fixedTime;
    Date.now = function () { return fixed; };
  }

  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function () {
    const result = put.apply(this, arguments);
    const t = performance.now();
    const note = { t };
    if (options.read) {
      const w = this.canvas.width, h = this.canvas.height;
      const data = this.getImageData(0, 0, w, h).data;
      let crc = 0xffffffff, outside = 0, left = -1, right = -1;
      for (let y = 0, i = 0; y < h; y++) {
        for (let x = 0; x < w; x++, i += 4) {
          let index = palette[(data[i] << 16) | (data[i + 1] << 8) | data[i + 2]];
          if (index === undefined || data[i + 3] !== 255) {
            index = 255;
            outside++;
          }
          if (index !== 0) {
            if (left < 0 || x < left) left = x;
            if (x > right) right = x;
          }
          crc = table[(crc ^ index) & 0xff] ^ (crc >>> 8);
        }
      }
      note.crc = (crc ^ 0xffffffff) >>> 0;
      note.outside = outside;
      note.left = left;
      note.right = right;
    }
    state.pictures.push(note);
    return result;
  };

  const setT = window.setTimeout, clearT = window.clearTimeout;
  const setI = window.setInterval, clearI = window.clearInterval;
  const raf = window.requestAnimationFrame, caf = window.cancelAnimationFrame;
  window.setTimeout = function (fn, ms) {
    const rest = Array.prototype.slice.call(arguments, 2);
    const id = setT.call(window, function () {
      state.timers.delete(id);
      return typeof fn === 'function' ? fn.apply(this, rest) : undefined;
    }, ms);
    state.timers.add(id);
    return id;
  };
  window.clearTimeout = function (id) { state.timers.delete(id); return clearT.call(window, id); };
  window.setInterval = function () {
    const id = setI.apply(window, arguments);
    state.timers.add(id);
    return id;
  };
  window.clearInterval = function (id) { state.timers.delete(id); return clearI.call(window, id); };
  window.requestAnimationFrame = function (fn) {
    const id = raf.call(window, function (t) { state.frames.delete(id); return fn(t); });
    state.frames.add(id);
    return id;
  };
  window.cancelAnimationFrame = function (id) { state.frames.delete(id); return caf.call(window, id); };
  state.pending = function () { return state.timers.size + state.frames.size; };

  const watch = function () {
    const status = document.getElementById('status');
    if (!status)
      return;
    new MutationObserver(function () {
      if (status.hasAttribute('data-exit-status') && state.ended === null)
        state.ended = performance.now();
    }).observe(status, { attributes: true });
  };
  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', watch);
  else
    watch();
}

module.exports = { observer };
