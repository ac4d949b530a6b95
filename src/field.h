// The fire field shared by the run set-up, the propagation step and the shell.
//
// The field is SIZE x SIZE cells, indexed [column][row] and stored column by
// column. Cell (x, y) is drawn at pixel (CELL_WIDTH x, CELL_HEIGHT y) of a
// WINDOW_WIDTH x WINDOW_HEIGHT bitmap. The look and the pace of the program
// are the constants below.
#ifndef TWOFIRES_FIELD_H
#define TWOFIRES_FIELD_H

#include <allegro.h>

// Cell states. The palette index used to draw an ignition equals the new
// state, so FIRE_A and FIRE_B double as colour indices.
enum {
    EMPTY = 0,
    FUEL_A = 1,
    FIRE_A = 2,
    FUEL_B = 3,
    FIRE_B = 4
};

const int SIZE = 100;  // columns, and rows

// The look and the pace.
const int CELL_WIDTH = 8;   // pixels of a cell, across
const int CELL_HEIGHT = 6;  // and down
const int WINDOW_WIDTH = SIZE * CELL_WIDTH;    // 800
const int WINDOW_HEIGHT = SIZE * CELL_HEIGHT;  // 600
const int DISC_RADIUS = 5;  // fire B's disc, centred on its cell's top-left pixel
const int FRAME_MS = 50;    // the pause after each frame is shown

// A run's set-up: a cell gets fuel where rand() % 1000 < FUEL_PER_MILLE, and
// fire A is lit in one column of fuel A, fire B in one of fuel B.
const int FUEL_PER_MILLE = 600;
const int FIRE_A_COLUMN = 1;
const int FIRE_B_COLUMN = SIZE - 2;

// The palette's first entries, on the library's 0..63 scale: black, then the
// colour of each state; the rest of the palette is black.
const RGB COLOURS[] = {
    {0, 0, 0, 0},     // EMPTY: black
    {0, 0, 63, 0},    // FUEL_A: blue
    {63, 32, 13, 0},  // FIRE_A: orange
    {0, 63, 0, 0},    // FUEL_B: green
    {13, 43, 63, 0},  // FIRE_B: light blue
};

// Current field and next field. Between steps NP is an exact copy of P.
extern int P[SIZE][SIZE];
extern int NP[SIZE][SIZE];

// Number of cells of P that are burning (FIRE_A or FIRE_B).
extern int cmpt_feu;

// Seeds columns [x0, x1) and rows [y0, y1) of P, column by column, rows
// fastest: one rand() per cell, `state` where rand() % 1000 < FUEL_PER_MILLE,
// else EMPTY.
void init_base(int x0, int x1, int y0, int y1, int state);

// In column x, rows [y0, y1) of P, turns every `from_state` cell into
// `to_state`; returns how many cells it changed.
int mise_a_feu(int x, int y0, int y1, int from_state, int to_state);

// Starts a new run: seeds fuel A on the left half and fuel B on the right
// half, lights FIRE_A_COLUMN and FIRE_B_COLUMN, sets cmpt_feu and copies P
// into NP.
void init_run();

// Advances the field one step and draws that step's ignitions into `bmp`
// (a WINDOW_WIDTH x WINDOW_HEIGHT bitmap at 8 bits per pixel), on colour
// index 0.
void propagation(BITMAP *bmp);

// The field's part of a frame: a new run when the last one has burnt out or
// `new_run` asks for one, then a step drawn into `bmp`. Returns false, with
// nothing drawn, when the new run lit no cell: the caller seeds again.
bool next_frame(BITMAP *bmp, bool new_run);

#endif
