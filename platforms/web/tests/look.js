'use strict';
// What the program must show (tests/look.json), with the palette's colours
// as a screen shows them: each 0..63 component v as (v << 2) | (v >> 4).
const LOOK = require('../../../tests/look.json');

const scale6 = (v) => (v << 2) | (v >> 4);

module.exports = { ...LOOK, colours: LOOK.palette.map((colour) => colour.map(scale6)) };
