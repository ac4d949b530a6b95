/*
 * Gives the unit tests a started library, a field to fill by hand and a bitmap to draw into. The
 * environment registered here runs its SetUp() before the first test. A test then clears the
 * field, writes its cells into P and calls settle_field() last, because NP and cmpt_feu are
 * derived from what P holds at that moment.
 */
#include "fixture.h"
#include "look.h"

#include <cerrno>
#include <cstdlib>

void AllegroEnvironment::SetUp()
{
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0) << allegro_error;
    set_color_depth(8);
}

// Registration happens during static initialisation, before RUN_ALL_TESTS(); googletest then owns
// the object and deletes it.
static ::testing::Environment *const allegro_env =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

void clear_field()
{
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++)
            P[x][y] = NP[x][y] = EMPTY;
    cmpt_feu = 0;
}

void settle_field()
{
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++)
            NP[x][y] = P[x][y];
    cmpt_feu = count_burning();
}

int count_state(int state)
{
    int n = 0;
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++)
            n += P[x][y] == state;
    return n;
}

int count_burning()
{
    return count_state(FIRE_A) + count_state(FIRE_B);
}

bool grids_equal()
{
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++)
            if (P[x][y] != NP[x][y])
                return false;
    return true;
}

int count_pixels(BITMAP *bmp, int colour)
{
    int n = 0;
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++)
            n += getpixel(bmp, x, y) == colour;
    return n;
}

void StepTest::SetUp()
{
    page = create_bitmap(look::WIDTH, look::HEIGHT);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(bitmap_color_depth(page), 8);
    // Any leftover picture must be wiped by the step itself.
    clear_to_color(page, 7);
    clear_field();
}

void StepTest::TearDown()
{
    // googletest calls TearDown() even after a fatal failure in SetUp(), so page can still be null
    // here.
    if (page)
        destroy_bitmap(page);
}
