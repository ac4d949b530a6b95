// The program's sizes and palette, held to what the other tests expect of
// its pictures (tests/look.json): a change to either alone fails here.
#include "field.h"
#include "look.h"

#include <iterator>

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

}  // namespace
