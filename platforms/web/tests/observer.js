'use strict';
// What the tests put in the page, before its own script where the browser
// allows (Chromium, Firefox), or as soon as the page has loaded (WebKit):
// every picture that reaches the canvas is noted, as putImageData() puts it;
// every timer of the page is counted while it is pending; the clock of the
// calendar can be fixed, so that the program's seed is known; the page's
// timeouts can be made late.
//
// window.__twofires = {
//   pictures: [{ t, puts, area, rects, crc, outside, orange, blue }], one for
//     each picture put: the putImageData() calls of one task (the page puts
//     a picture as the rectangles that changed, all at once). t its time
//     (performance.now()), puts how many calls, area how many pixels they
//     covered, rects those calls' rectangles as [x, y, width, height] (with
//     the option rects); with the option read: crc the CRC-32 of the whole
//     canvas then, read back as palette indices (as the frames tool gives
//     it), outside the number of pixels of no palette colour, orange and
//     blue the leftmost and rightmost columns of each fire's colour ([-1, -1]
//     for none);
//   pending(): the page's timeouts, intervals and animation frames still
//     to come;
//   violations: each request or script that the page's content security
//     policy blocked, as "DIRECTIVE URI" (securitypolicyviolation events);
//   deepest: how deep in timeouts set from timeouts the page has set one;
// }
function observer(options) {
  if (window.__twofires)
    return;
  // The palette's colours 0 to 4 (options.colours, from look.js) as opaque
  // RGBA pixels in memory.
  const rgba = ([r, g, b]) => ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;
  const [BLACK, FUEL_A, ORANGE, FUEL_B, BLUE] = options.colours.map(rgba);
  const OTHER = { 1: FUEL_A, 3: FUEL_B };
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++)
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  const state = { pictures: [], timers: new Set(), frames: new Set(), made: new Map(),
                  violations: [], deepest: 0 };
  window.__twofires = state;
  document.addEventListener('securitypolicyviolation', (event) => {
    state.violations.push(`${event.effectiveDirective} ${event.blockedURI}`);
  });

  if (options.fixedTime !== undefined) {
    const fixed = options.fixedTime;
    Date.now = function () { return fixed; };
  }

  // What the canvas holds, kept as putImageData() writes it: the picture
  // given, at the place given, within the dirty rectangle given. The
  // screenshots of the tests show what the screen makes of it.
  const put = CanvasRenderingContext2D.prototype.putImageData;
  let shadow = null, picture = null, canvas = null;
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, rx, ry, rw, rh) {
    // Where the page had put pictures before the observer came (WebKit),
    // the picture that the canvas held then.
    if (options.read && !shadow)
      shadow = new Uint8ClampedArray(this.getImageData(0, 0, this.canvas.width, this.canvas.height).data);
    const result = put.apply(this, arguments);
    if (!picture) {
      picture = { t: performance.now(), puts: 0, area: 0, rects: [] };
      canvas = this.canvas;
      queueMicrotask(noted);
    }
    const w = this.canvas.width, h = this.canvas.height;
    if (rx === undefined) { rx = 0; ry = 0; rw = image.width; rh = image.height; }
    const x0 = Math.max(0, dx + rx), y0 = Math.max(0, dy + ry);
    const x1 = Math.min(w, dx + rx + rw), y1 = Math.min(h, dy + ry + rh);
    picture.puts++;
    if (x1 > x0 && y1 > y0) {
      picture.area += (x1 - x0) * (y1 - y0);
      if (options.rects) picture.rects.push([x0, y0, x1 - x0, y1 - y0]);
    }
    if (options.read) {
      if (!shadow || shadow.length !== w * h * 4)
        shadow = new Uint8ClampedArray(w * h * 4);
      for (let y = y0; y < y1; y++) {
        const from = ((y - dy) * image.width + (x0 - dx)) * 4;
        shadow.set(image.data.subarray(from, from + (x1 - x0) * 4), (y * w + x0) * 4);
      }
    }
    return result;
  };

  // Once the task that put the picture is over: the whole canvas as it
  // then is.
  function noted() {
    const note = picture;
    picture = null;
    if (!options.rects) delete note.rects;
    if (options.read) {
      const w = canvas.width, h = canvas.height;
      // Each pixel as the 32 bits that it is in memory (little-endian:
      // alpha, blue, green, red from the top), against the palette's.
      const pixels = new Uint32Array(shadow.buffer);
      let crc = 0xffffffff, outside = 0;
      const orange = [-1, -1], blue = [-1, -1];
      for (let y = 0, i = 0; y < h; y++) {
        for (let x = 0; x < w; x++, i++) {
          const v = pixels[i];
          let index;
          if (v === BLACK) index = 0;
          else if (v === ORANGE) {
            index = 2;
            if (orange[0] < 0 || x < orange[0]) orange[0] = x;
            if (x > orange[1]) orange[1] = x;
          } else if (v === BLUE) {
            index = 4;
            if (blue[0] < 0 || x < blue[0]) blue[0] = x;
            if (x > blue[1]) blue[1] = x;
          } else {
            index = v === OTHER[1] ? 1 : v === OTHER[3] ? 3 : 255;
            if (index === 255) outside++;
          }
          crc = table[(crc ^ index) & 0xff] ^ (crc >>> 8);
        }
      }
      note.crc = (crc ^ 0xffffffff) >>> 0;
      note.outside = outside;
      note.orange = orange;
      note.blue = blue;
    }
    state.pictures.push(note);
  }

  // Every timeout of the page made this much later (a browser whose
  // timeouts come late).
  const lateBy = options.lateBy || 0;
  // Timeouts set from a timeout that was itself set from timeouts more than
  // five deep come on the next multiple of this many ms on the page's clock
  // (as in WebKitGTK 2.52, which moves them to a 4 ms grid).
  const alignNested = options.alignNested || 0;
  let depth = 0;    // how deep the timeout running now was set from timeouts
  const setT = window.setTimeout, clearT = window.clearTimeout;
  const setI = window.setInterval, clearI = window.clearInterval;
  const raf = window.requestAnimationFrame, caf = window.cancelAnimationFrame;
  window.setTimeout = function (fn, ms) {
    const rest = Array.prototype.slice.call(arguments, 2);
    const level = depth + 1;
    let delay = (Number(ms) || 0) + lateBy;
    if (alignNested && depth > 5) {
      const now = performance.now();
      delay = Math.ceil((now + delay) / alignNested) * alignNested - now;
    }
    const id = setT.call(window, function () {
      state.timers.delete(id);
      state.made.delete(id);
      const outer = depth;
      depth = level;
      try {
        return typeof fn === 'function' ? fn.apply(this, rest) : undefined;
      } finally {
        depth = outer;
      }
    }, delay);
    // WebKitWebDriver's own scripts set timeouts of their own in the page.
    const stack = String(new Error().stack);
    if (stack.indexOf('evaluateJavaScriptFunction') < 0) {
      state.timers.add(id);
      state.made.set(id, stack);
      state.deepest = Math.max(state.deepest, depth);
    }
    return id;
  };
  window.clearTimeout = function (id) { state.timers.delete(id); state.made.delete(id); return clearT.call(window, id); };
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
  // Where each timeout still pending was set.
  state.pendingFrom = function () {
    return Array.from(state.timers).map(function (id) { return String(state.made.get(id)); });
  };
}

module.exports = { observer };
