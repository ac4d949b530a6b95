// The program's sizes, palette and first step, held to what the other
// tests expect of its pictures (tests/look.json): a change to either alone
// fails here.
#include "field.h"
#include "fixture.h"
#include "look.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

namespace {

TEST(Look, TheWindowTheCellsAndTheDiscAreTheSizesThatTheTestsExpect)
{
    EXPECT_EQ(WINDOW_WIDTH, look::WIDTH);
    EXPECT_EQ(WINDOW_HEIGHT, look::HEIGHT);
    EXPECT_EQ(CELL_WIDTH, look::CELL_WIDTH);
    EXPECT_EQ(CELL_HEIGHT, look::CELL_HEIGHT);
    EXPECT_EQ(DISC_RADIUS, look::DISC_RADIUS);
    // The field fills the window, a cell for each cell.
    EXPECT_EQ(look::WIDTH, SIZE * look::CELL_WIDTH);
    EXPECT_EQ(look::HEIGHT, SIZE * look::CELL_HEIGHT);
}

TEST(Look, ThePaletteIsTheOneThatTheTestsExpect)
{
    ASSERT_EQ(std::size(COLOURS), std::size(look::PALETTE));
    for (size_t i = 0; i < std::size(COLOURS); i++) {
        EXPECT_EQ(COLOURS[i].r, look::PALETTE[i][0]) << "entry " << i;
        EXPECT_EQ(COLOURS[i].g, look::PALETTE[i][1]) << "entry " << i;
        EXPECT_EQ(COLOURS[i].b, look::PALETTE[i][2]) << "entry " << i;
    }
}

// The columns of cells that hold `fire` after a step.
std::set<int> burning_columns(int fire)
{
    std::set<int> columns;
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++)
            if (P[x][y] == fire)
                columns.insert(x);
    return columns;
}

using FirstStep = StepTest;

TEST_F(FirstStep, LightsTheColumnsThatTheTestsExpectWithEachFire)
{
    // Over many runs, so that each listed column is seen lit: the first
    // step lights those columns and no other.
    std::set<int> a, b;
    for (unsigned seed = 1; seed <= 20; seed++) {
        srand(seed);
        init_run();
        propagation(page);
        const std::set<int> run_a = burning_columns(FIRE_A), run_b = burning_columns(FIRE_B);
        a.insert(run_a.begin(), run_a.end());
        b.insert(run_b.begin(), run_b.end());
    }
    EXPECT_EQ(a, std::set<int>(std::begin(look::FIRST_STEP_FIRE_A),
                               std::end(look::FIRST_STEP_FIRE_A)));
    EXPECT_EQ(b, std::set<int>(std::begin(look::FIRST_STEP_FIRE_B),
                               std::end(look::FIRST_STEP_FIRE_B)));
}

}  // namespace
