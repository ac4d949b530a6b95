// The cell field and the set-up of a run.
#include "field.h"

#include <cstdlib>
#include <cstring>

int P[SIZE][SIZE];
int NP[SIZE][SIZE];
int cmpt_feu;

void init_base(int x0, int x1, int y0, int y1, int state)
{
    for (int x = x0; x < x1; x++)
        for (int y = y0; y < y1; y++)
            P[x][y] = (double)(rand() % 1000) < (double)FUEL_PER_MILLE ? state : EMPTY;
}

int mise_a_feu(int x, int y0, int y1, int from_state, int to_state)
{
    int changed = 0;
    for (int y = y0; y < y1; y++) {
        if (P[x][y] == from_state) {
            P[x][y] = to_state;
            changed++;
        }
    }
    return changed;
}

void init_run()
{
    init_base(0, SIZE / 2, 0, SIZE, FUEL_A);
    init_base(SIZE / 2, SIZE, 0, SIZE, FUEL_B);
    cmpt_feu = mise_a_feu(FIRE_A_COLUMN, 0, SIZE, FUEL_A, FIRE_A);
    cmpt_feu += mise_a_feu(FIRE_B_COLUMN, 0, SIZE, FUEL_B, FIRE_B);
    // The step only writes the cells that change, so NP must start as P.
    for (int x = 0; x < SIZE; x++)
        memcpy(NP[x], P[x], sizeof NP[x]);
}

bool next_frame(BITMAP *bmp, bool new_run)
{
    if (cmpt_feu == 0 || new_run)
        init_run();
    if (cmpt_feu == 0)
        return false;
    propagation(bmp);
    return true;
}
