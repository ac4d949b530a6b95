// Shared helpers for the unit tests: a field built by hand and the memory
// bitmap that a step draws into.
#ifndef TWOFIRES_TEST_FIXTURE_H
#define TWOFIRES_TEST_FIXTURE_H

#include "field.h"

#include <gtest/gtest.h>

// Starts the library once with no system driver: memory bitmaps and the
// drawing calls work without a display.
class AllegroEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
};

// Empties both grids and the count.
void clear_field();

// Makes NP a copy of P and sets cmpt_feu to the number of burning cells,
// as a run set-up would leave them.
void settle_field();

int count_state(int state);
int count_burning();
bool grids_equal();

// Number of pixels of `bmp` with the given colour index.
int count_pixels(BITMAP *bmp, int colour);

// A fresh bitmap of the window's size at 8 bits per pixel, freed when the test ends.
class StepTest : public ::testing::Test {
protected:
    BITMAP *page = nullptr;
    void SetUp() override;
    void TearDown() override;
};

#endif
