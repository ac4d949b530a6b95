// The fire field shared by the run set-up, the propagation step and the shell.
//
// The field is 100 x 100 cells, indexed [column][row] and stored column by
// column. Cell (x, y) is drawn at pixel (8x, 6y) of an 800 x 600 bitmap.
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

// Current field and next field. Between steps NP is an exact copy of P.
extern int P[SIZE][SIZE];
extern int NP[SIZE][SIZE];

// Number of cells of P that are burning (FIRE_A or FIRE_B).
extern int cmpt_feu;

// Seeds columns [x0, x1) and rows [y0, y1) of P, column by column, rows
// fastest: one rand() per cell, `state` where rand() % 1000 < 600, else EMPTY.
void init_base(int x0, int x1, int y0, int y1, int state);

// In column x, rows [y0, y1) of P, turns every `from_state` cell into
// `to_state`; returns how many cells it changed.
int mise_a_feu(int x, int y0, int y1, int from_state, int to_state);

// Starts a new run: seeds fuel A on the left half and fuel B on the right
// half, lights columns 1 and 98, sets cmpt_feu and copies P into NP.
void init_run();

// Advances the field one step and draws that step's ignitions into `bmp`
// (an 800 x 600 bitmap at 8 bits per pixel), on colour index 0.
void propagation(BITMAP *bmp);

#endif
