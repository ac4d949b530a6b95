'use strict';
// What the web build of the library leaves out: a program that calls it
// stops at once, with a failing status, and says what it called; it never
// goes on as if it had drawn. The drawing that the page does stays, and
// draws. The program is platforms/web/tests/left_out.cpp, run by node.
const assert = require('assert/strict');
const { spawnSync } = require('child_process');
const { test } = require('node:test');

const PROGRAM = process.env.TWOFIRES_WEB_LEFT_OUT;
const run = (what) => spawnSync(process.execPath, [PROGRAM, what], { encoding: 'utf8', timeout: 60000 });

test('the drawing that the page does draws', () => {
  for (const [what, pixel] of [['rectfill', 5], ['circlefill', 5]]) {
    const r = run(what);
    assert.equal(r.status, 0, `${what}: ${r.stderr}`);
    assert.equal(r.stdout.trim(), `drew ${pixel}`, what);
  }
});

// Each call, and the name that its failure gives: an entry of the 8-bit
// drawing table, the configuration's setters, the formatting of floats.
const LEFT_OUT = [
  ['draw_sprite', '_linear_draw_sprite8'],
  ['textout_ex', '_linear_draw_glyph8'],
  ['circle', '_soft_circle'],
  ['floodfill', '_soft_floodfill'],
  ['rotate_sprite', '_pivot_scaled_sprite_flip'],
  ['set_config_int', 'set_config_int()'],
  ['usprintf', "usprintf()'s formatting of floating-point numbers (%e, %f, %g)"],
];

test('a call of what is left out stops the program and names it', () => {
  for (const [what, name] of LEFT_OUT) {
    const r = run(what);
    assert.notEqual(r.status, 0, `${what}: the program went on (${r.stdout.trim()})`);
    assert.doesNotMatch(r.stdout, /drew/, `${what}: the program went on`);
    assert.ok(r.stderr.includes(`The web build of the Allegro library leaves out ${name}, ` +
                                'which this program called'), `${what}: ${r.stderr}`);
  }
});
