// The run set-up: seeding, ignition and the copy into NP.
#include "fixture.h"

#include <cstdlib>
#include <vector>

namespace {

// Returns the first n values that rand() gives after srand(seed). This moves the generator on, so
// a test must call srand() with the same seed again before the code under test, which then meets
// the same numbers.
std::vector<int> draws(unsigned seed, int n)
{
    srand(seed);
    std::vector<int> v(n);
    for (int &d : v)
        d = rand();
    return v;
}

TEST(InitBase, EachCellTakesTheNextDrawInStorageOrderWithThe600Threshold)
{
    const unsigned seed = 12345;
    // One number more than there are cells: d[10000] is what rand() must give next if each cell
    // took a single draw.
    const std::vector<int> d = draws(seed, 10001);
    clear_field();
    srand(seed);
    // Both calls eat from one sequence, so their order matters: columns 0 to 49 take draws 0 to
    // 4999, columns 50 to 99 the rest.
    init_base(0, 50, 0, SIZE, FUEL_A);
    init_base(50, SIZE, 0, SIZE, FUEL_B);

    int at599 = 0, at600 = 0;
    for (int k = 0; k < 10000; k++) {
        // Draws go down a whole column before the next one: k = 5023 is cell (50, 23), in the
        // first column of fuel B.
        const int x = k / 100, y = k % 100;
        const int seeded = x < 50 ? FUEL_A : FUEL_B;
        const int r = d[k] % 1000;
        ASSERT_EQ(P[x][y], r < 600 ? seeded : EMPTY)
            << "cell (" << x << ", " << y << ") draw " << k << " remainder " << r;
        at599 += r == 599;
        at600 += r == 600;
    }
    // The boundary remainders really occurred, so both sides were checked.
    EXPECT_GT(at599, 0);
    EXPECT_GT(at600, 0);
    // Exactly 10,000 draws were taken.
    EXPECT_EQ(rand(), d[10000]);
}

TEST(InitBase, OverwritesEveryCellOfItsBlockAndNothingElse)
{
    // Seeding with fuel A can only leave FUEL_A or EMPTY, so a cell still holding FIRE_B was not
    // written.
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++)
            P[x][y] = FIRE_B;
    srand(7);
    init_base(10, 13, 20, 30, FUEL_A);
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++) {
            const bool inside = x >= 10 && x < 13 && y >= 20 && y < 30;
            if (inside)
                EXPECT_TRUE(P[x][y] == FUEL_A || P[x][y] == EMPTY) << x << "," << y;
            else
                EXPECT_EQ(P[x][y], FIRE_B) << x << "," << y;
        }
}

TEST(InitBase, EmptyRangesDrawNothingAndWriteNothing)
{
    struct Range { int x0, x1, y0, y1; };
    // An empty and a reversed range of columns, then the same for rows.
    const Range ranges[] = {{5, 5, 0, 100}, {9, 4, 0, 100}, {0, 100, 7, 7}, {0, 100, 60, 10}};
    for (const Range &r : ranges) {
        const std::vector<int> d = draws(99, 1);
        for (int x = 0; x < SIZE; x++)
            for (int y = 0; y < SIZE; y++)
                P[x][y] = FIRE_A;
        srand(99);
        init_base(r.x0, r.x1, r.y0, r.y1, FUEL_B);
        // If a number had been drawn, rand() would now be at the second value of the sequence
        // instead of d[0].
        EXPECT_EQ(rand(), d[0]) << "a number was drawn for " << r.x0 << ".." << r.x1
                                << " x " << r.y0 << ".." << r.y1;
        EXPECT_EQ(count_state(FIRE_A), SIZE * SIZE);
    }
}

TEST(MiseAFeu, ReplacesOnlyTheGivenStateInItsColumnAndRowsAndCountsThem)
{
    struct Case {
        int y0, y1, from, to, expected;
    };
    // Column 5 holds the states 0,1,2,3,4 repeating down its rows: 20 of each.
    const Case cases[] = {
        {0, 100, FUEL_A, FIRE_A, 20},
        {0, 100, FUEL_B, FIRE_B, 20},
        {0, 10, FUEL_A, FIRE_A, 2},   // rows 1 and 6 only
        {3, 4, FUEL_B, FIRE_B, 1},    // a single row
        {0, 100, 7, FIRE_A, 0},       // no cell in that state
        {50, 50, FUEL_A, FIRE_A, 0},  // empty row range
        {60, 10, FUEL_A, FIRE_A, 0},  // reversed row range
    };
    for (const Case &c : cases) {
        clear_field();
        for (int y = 0; y < SIZE; y++) {
            P[5][y] = y % 5;
            // They hold the very state being replaced, so a write to the wrong column would show.
            P[4][y] = P[6][y] = c.from;  // neighbouring columns must not change
        }
        EXPECT_EQ(mise_a_feu(5, c.y0, c.y1, c.from, c.to), c.expected)
            << "rows " << c.y0 << ".." << c.y1 << " from " << c.from;
        for (int y = 0; y < SIZE; y++) {
            // The end row is excluded: with rows 3..4 and fuel B, only row 3 is hit.
            const bool hit = y >= c.y0 && y < c.y1 && y % 5 == c.from;
            EXPECT_EQ(P[5][y], hit ? c.to : y % 5) << "row " << y;
            EXPECT_EQ(P[4][y], c.from);
            EXPECT_EQ(P[6][y], c.from);
        }
    }
}

TEST(MiseAFeu, TouchesNeitherNPNorTheCount)
{
    clear_field();
    for (int y = 0; y < SIZE; y++)
        P[1][y] = FUEL_A;
    // A count that does not fit the field: adding the 100 lit cells or recounting would both
    // change it.
    cmpt_feu = 42;
    EXPECT_EQ(mise_a_feu(1, 0, SIZE, FUEL_A, FIRE_A), SIZE);
    EXPECT_EQ(cmpt_feu, 42);
    for (int y = 0; y < SIZE; y++)
        EXPECT_EQ(NP[1][y], EMPTY);
}

// What a run set-up must leave, whatever came before it.
void expect_fresh_run()
{
    // Works for any seed, as it checks which states each column may hold and not which cells were
    // seeded. A failed ASSERT leaves only this function, and the calling test goes on.
    int fires = 0;
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++) {
            const int s = P[x][y];
            const int fuel = x < 50 ? FUEL_A : FUEL_B;
            // The -1 is a filler: lit is read only for columns 1 and 98.
            const int lit = x == 1 ? FIRE_A : x == 98 ? FIRE_B : -1;
            if (x == 1 || x == 98) {
                ASSERT_TRUE(s == EMPTY || s == lit) << x << "," << y << " holds " << s;
                fires += s == lit;
            } else {
                ASSERT_TRUE(s == EMPTY || s == fuel) << x << "," << y << " holds " << s;
            }
        }
    EXPECT_GT(fires, 0);
    // The asserts above ruled out a fire in any other column, so this is the count for the whole
    // field.
    EXPECT_EQ(cmpt_feu, fires);
    EXPECT_TRUE(grids_equal());
}

TEST(InitRun, SeedsBothHalvesLightsColumns1And98AndCopiesIntoNP)
{
    clear_field();
    const std::vector<int> d = draws(2026, 10000);
    srand(2026);
    init_run();
    expect_fresh_run();
    // Column 1 lights exactly its fuel A cells, column 98 its fuel B cells.
    for (int y = 0; y < SIZE; y++) {
        // Column x starts at draw 100 * x, so column 1 begins at d[100] and column 98 at d[9800].
        EXPECT_EQ(P[1][y], d[100 + y] % 1000 < 600 ? FIRE_A : EMPTY) << "row " << y;
        EXPECT_EQ(P[98][y], d[9800 + y] % 1000 < 600 ? FIRE_B : EMPTY) << "row " << y;
    }
}

TEST(InitRun, InTheMiddleOfARunLeavesNoTraceOfTheOldOne)
{
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++) {
            // Every cell burns beforehand, so one that is not reseeded outside columns 1 and 98
            // fails as a fire. NP holds fuel B, which no cell of the left half may hold after a
            // set-up, so a missing copy shows too.
            P[x][y] = (x + y) % 2 ? FIRE_A : FIRE_B;
            NP[x][y] = FUEL_B;
        }
    cmpt_feu = 54321;
    srand(3);
    init_run();
    expect_fresh_run();
}

TEST(InitRun, RunsFollowOneAnotherInTheSequenceOfDraws)
{
    const std::vector<int> d = draws(11, 20000);
    srand(11);
    // No srand() between the two runs: the second must go on where the first stopped.
    init_run();
    init_run();
    // The second run was seeded from draws 10,000 to 19,999.
    for (int k = 0; k < 10000; k++) {
        const int x = k / 100, y = k % 100;
        const bool seeded = d[10000 + k] % 1000 < 600;
        // Only filled or empty is compared, because the seeded cells of columns 1 and 98 are
        // burning by now and no longer hold fuel.
        ASSERT_EQ(P[x][y] != EMPTY, seeded) << "cell (" << x << ", " << y << ")";
    }
}

}  // namespace
