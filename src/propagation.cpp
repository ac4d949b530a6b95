// One step of the two fires.
//
// Every test reads the old field P and every change goes to NP, so the new
// field does not depend on the order of the sweep. Column 0 is never swept:
// it keeps its seeded cells for the whole run, which stops fire from
// wrapping between the right and left edges.
#include "field.h"

#include <cstring>

// True when a neighbour of the cell, tested right, above, left, below, holds
// `fire`. The arguments are the cell's column and its two neighbouring
// columns, and its row's neighbouring rows.
static inline bool beside(const int *left, const int *col, const int *right,
                          int y, int up, int down, int fire)
{
    return right[y] == fire || col[up] == fire || left[y] == fire ||
           col[down] == fire;
}

// True when the column holds a burning cell. It looks at every row, with
// no early exit, so that the compiler can test several rows at once.
static bool burns(const int *col)
{
    int found = 0;
    for (int y = 0; y < SIZE; y++)
        found |= (col[y] == FIRE_A) | (col[y] == FIRE_B);
    return found != 0;
}

void propagation(BITMAP *bmp)
{
    clear(bmp);

    // A cell changes only when it burns or a neighbour does, so a column
    // with no fire in it or beside it is passed over whole.
    bool burning[SIZE];
    for (int x = 0; x < SIZE; x++)
        burning[x] = burns(P[x]);

    for (int x = 1; x < SIZE; x++) {
        const int xr = x + 1 == SIZE ? 0 : x + 1;
        if (!(burning[x - 1] || burning[x] || burning[xr]))
            continue;

        const int *left = P[x - 1];
        const int *col = P[x];
        const int *right = P[xr];
        int *next = NP[x];

        for (int y = 0; y < SIZE; y++) {
            const int up = y == 0 ? SIZE - 1 : y - 1;
            const int down = y == SIZE - 1 ? 0 : y + 1;
            const int s = col[y];

            if (s == FUEL_A && beside(left, col, right, y, up, down, FIRE_A)) {
                next[y] = FIRE_A;
                cmpt_feu++;
                rectfill(bmp, CELL_WIDTH * x, CELL_HEIGHT * y, CELL_WIDTH * (x + 1),
                         CELL_HEIGHT * (y + 1), FIRE_A);
            } else if (s == FIRE_A) {
                next[y] = FUEL_B;
                cmpt_feu--;
            }

            // Judged on P again: a fire A cell just put out as fuel B cannot
            // catch fire B in the same step.
            if (s == FUEL_B && beside(left, col, right, y, up, down, FIRE_B)) {
                next[y] = FIRE_B;
                cmpt_feu++;
                circlefill(bmp, CELL_WIDTH * x, CELL_HEIGHT * y, DISC_RADIUS, FIRE_B);
            } else if (s == FIRE_B) {
                next[y] = FUEL_A;
                cmpt_feu--;
            }
        }
    }

    for (int x = 0; x < SIZE; x++)
        memcpy(P[x], NP[x], sizeof P[x]);
}
