// One step of the fires: transitions, neighbourhood, count, drawing, commit.
#include "fixture.h"
#include "look.h"

#include <cstdlib>
#include <string>

namespace {

struct Offset {
    int dx, dy;
    const char *name;
};

const Offset orthogonal[] = {{1, 0, "right"}, {0, -1, "above"}, {-1, 0, "left"}, {0, 1, "below"}};
const Offset diagonal[] = {{1, 1, "below right"}, {1, -1, "above right"},
                           {-1, 1, "below left"}, {-1, -1, "above left"}};

int wrap(int v) { return (v + SIZE) % SIZE; }

// A fuel cell with one burning neighbour; returns the cell's state after a step.
int step_one(BITMAP *page, int x, int y, int fuel, Offset o, int fire)
{
    clear_field();
    P[x][y] = fuel;
    P[wrap(x + o.dx)][wrap(y + o.dy)] = fire;
    settle_field();
    propagation(page);
    return P[x][y];
}

TEST_F(StepTest, FuelCatchesItsOwnFireFromAnyOrthogonalNeighbourOnly)
{
    struct Kind { int fuel, fire, other_fire; };
    const Kind kinds[] = {{FUEL_A, FIRE_A, FIRE_B}, {FUEL_B, FIRE_B, FIRE_A}};
    for (const Kind &k : kinds) {
        for (const Offset &o : orthogonal) {
            EXPECT_EQ(step_one(page, 40, 40, k.fuel, o, k.fire), k.fire) << o.name;
            EXPECT_EQ(cmpt_feu, 1) << o.name;  // the neighbour went out, the cell caught
            EXPECT_EQ(step_one(page, 40, 40, k.fuel, o, k.other_fire), k.fuel)
                << o.name << " burns the other fire";
        }
        for (const Offset &o : diagonal)
            EXPECT_EQ(step_one(page, 40, 40, k.fuel, o, k.fire), k.fuel) << o.name;
    }
}

TEST_F(StepTest, EachFireBurnsOneStepAndLeavesTheOtherFuel)
{
    clear_field();
    P[20][20] = FIRE_A;
    P[60][60] = FIRE_B;
    P[30][30] = FIRE_A;  // fire A beside fire B: both simply go out
    P[31][30] = FIRE_B;
    P[70][70] = EMPTY;
    settle_field();
    propagation(page);
    EXPECT_EQ(P[20][20], FUEL_B);
    EXPECT_EQ(P[60][60], FUEL_A);
    EXPECT_EQ(P[30][30], FUEL_B);
    EXPECT_EQ(P[31][30], FUEL_A);
    EXPECT_EQ(P[70][70], EMPTY);
    EXPECT_EQ(cmpt_feu, 0);
    EXPECT_TRUE(grids_equal());
}

TEST_F(StepTest, RowsWrapBetweenTopAndBottom)
{
    EXPECT_EQ(step_one(page, 10, 0, FUEL_A, {0, -1, "row 99"}, FIRE_A), FIRE_A);
    EXPECT_EQ(step_one(page, 10, 99, FUEL_A, {0, 1, "row 0"}, FIRE_A), FIRE_A);
    EXPECT_EQ(step_one(page, 70, 0, FUEL_B, {0, -1, "row 99"}, FIRE_B), FIRE_B);
    EXPECT_EQ(step_one(page, 70, 99, FUEL_B, {0, 1, "row 0"}, FIRE_B), FIRE_B);
}

TEST_F(StepTest, ColumnZeroIsNeverUpdatedSoNoFireCrossesTheSideEdges)
{
    clear_field();
    for (int y = 0; y < SIZE; y++) {
        P[0][y] = FUEL_A;
        P[1][y] = FIRE_A;   // beside column 0 on its right
        P[99][y] = FIRE_B;  // beside column 0 through the wrap
    }
    settle_field();
    propagation(page);
    for (int y = 0; y < SIZE; y++)
        ASSERT_EQ(P[0][y], FUEL_A) << "row " << y;
    EXPECT_EQ(cmpt_feu, 0);
    for (int py = 0; py < look::HEIGHT; py++)
        for (int px = 0; px <= 2; px++)
            ASSERT_EQ(getpixel(page, px, py), 0) << px << "," << py;
}

TEST_F(StepTest, SeveralBurningNeighboursIgniteACellOnce)
{
    clear_field();
    P[50][50] = FUEL_A;
    for (const Offset &o : orthogonal)
        P[50 + o.dx][50 + o.dy] = FIRE_A;
    settle_field();
    propagation(page);
    EXPECT_EQ(P[50][50], FIRE_A);
    EXPECT_EQ(cmpt_feu, 1);
    EXPECT_EQ(count_pixels(page, FIRE_A), 9 * 7);
}

TEST_F(StepTest, FireSpreadsOneCellPerStepWhicheverWayTheSweepRuns)
{
    // Chains running with the sweep (down, right) and against it (up, left).
    struct Chain { int x, y, dx, dy; };
    const Chain chains[] = {{10, 10, 1, 0}, {30, 10, -1, 0}, {10, 40, 0, 1}, {10, 80, 0, -1}};
    for (const Chain &c : chains) {
        for (int fuel : {FUEL_A, FUEL_B}) {
            const int fire = fuel + 1;
            clear_field();
            P[c.x][c.y] = fire;
            for (int i = 1; i <= 5; i++)
                P[c.x + i * c.dx][c.y + i * c.dy] = fuel;
            settle_field();
            propagation(page);
            EXPECT_EQ(P[c.x + c.dx][c.y + c.dy], fire);
            for (int i = 2; i <= 5; i++)
                EXPECT_EQ(P[c.x + i * c.dx][c.y + i * c.dy], fuel)
                    << "chain " << c.dx << "," << c.dy << " cell " << i;
            EXPECT_EQ(cmpt_feu, 1);
        }
    }
}

TEST_F(StepTest, TheCountMovesByIgnitionsAndExtinctionsFromWhatItWas)
{
    clear_field();
    P[20][20] = FIRE_A;  // goes out, lights two
    P[21][20] = FUEL_A;
    P[20][21] = FUEL_A;
    P[60][60] = FIRE_B;  // goes out, lights one
    P[60][59] = FUEL_B;
    settle_field();
    ASSERT_EQ(cmpt_feu, 2);
    propagation(page);
    EXPECT_EQ(cmpt_feu, 3);
    EXPECT_EQ(count_burning(), 3);
    // The count is adjusted, not recounted: an offset carries through. The
    // three fires go out and light nothing, as they only border the other
    // fire's fuel.
    cmpt_feu += 100;
    propagation(page);
    EXPECT_EQ(count_burning(), 0);
    EXPECT_EQ(cmpt_feu, 100);
}

TEST_F(StepTest, AFireSpreadsIntoGroundTheOtherFireHasJustBurnt)
{
    clear_field();
    P[40][40] = FIRE_A;
    P[41][40] = FUEL_B;
    P[42][40] = FIRE_B;
    settle_field();
    propagation(page);  // (40,40) leaves fuel B, (41,40) catches fire B
    EXPECT_EQ(P[40][40], FUEL_B);
    EXPECT_EQ(P[41][40], FIRE_B);
    EXPECT_EQ(P[42][40], FUEL_A);
    propagation(page);
    EXPECT_EQ(P[40][40], FIRE_B);
    EXPECT_EQ(P[41][40], FUEL_A);
    EXPECT_EQ(cmpt_feu, 1);
}

TEST_F(StepTest, AStepThatIgnitesNothingLeavesABlackPicture)
{
    clear_field();
    P[30][30] = FIRE_A;
    P[70][70] = FIRE_B;
    settle_field();
    propagation(page);
    EXPECT_EQ(cmpt_feu, 0);
    EXPECT_EQ(count_pixels(page, 0), look::WIDTH * look::HEIGHT);
}

TEST_F(StepTest, RectanglesAre9By7AndDiscs11AcrossAtTheCellCorner)
{
    clear_field();
    P[9][10] = FIRE_A;  // lights (10,10)
    P[10][10] = FUEL_A;
    P[60][21] = FIRE_B;  // lights (60,20)
    P[60][20] = FUEL_B;
    settle_field();
    propagation(page);
    ASSERT_EQ(cmpt_feu, 2);

    // Rectangle: pixel columns 80..88, rows 60..66, both ends included.
    for (int py = 58; py <= 68; py++)
        for (int px = 78; px <= 90; px++) {
            const bool inside = px >= 80 && px <= 88 && py >= 60 && py <= 66;
            ASSERT_EQ(getpixel(page, px, py), inside ? FIRE_A : 0) << px << "," << py;
        }
    EXPECT_EQ(count_pixels(page, FIRE_A), 9 * 7);

    // Disc: centred on (480, 120), radius 5, 11 pixels across both ways.
    const int cx = 480, cy = 120;
    for (int d = -5; d <= 5; d++) {
        EXPECT_EQ(getpixel(page, cx + d, cy), FIRE_B) << "dx " << d;
        EXPECT_EQ(getpixel(page, cx, cy + d), FIRE_B) << "dy " << d;
    }
    EXPECT_EQ(getpixel(page, cx - 6, cy), 0);
    EXPECT_EQ(getpixel(page, cx + 6, cy), 0);
    EXPECT_EQ(getpixel(page, cx, cy - 6), 0);
    EXPECT_EQ(getpixel(page, cx, cy + 6), 0);
    EXPECT_EQ(getpixel(page, cx + 5, cy + 5), 0);  // round, not square
    for (int py = 0; py < look::HEIGHT; py++)
        for (int px = 0; px < look::WIDTH; px++)
            if (getpixel(page, px, py) == FIRE_B) {
                ASSERT_LE((px - cx) * (px - cx) + (py - cy) * (py - cy), 36) << px << "," << py;
            }
}

TEST_F(StepTest, ShapesAtTheEdgesAreClippedToTheBitmap)
{
    clear_field();
    P[98][99] = FIRE_A;  // lights (99,99): bottom-right corner
    P[99][99] = FUEL_A;
    P[70][1] = FIRE_B;   // lights (70,0): top row
    P[70][0] = FUEL_B;
    settle_field();
    propagation(page);
    ASSERT_EQ(cmpt_feu, 2);
    // 8 x 6 after clipping away pixel column 800 and row 600.
    EXPECT_EQ(count_pixels(page, FIRE_A), 8 * 6);
    for (int px = 792; px < 800; px++)
        EXPECT_EQ(getpixel(page, px, 599), FIRE_A);
    // Only the lower half of the disc at (560, 0) is left.
    EXPECT_EQ(getpixel(page, 560, 0), FIRE_B);
    EXPECT_EQ(getpixel(page, 560, 5), FIRE_B);
    EXPECT_EQ(getpixel(page, 555, 0), FIRE_B);
    EXPECT_EQ(getpixel(page, 565, 0), FIRE_B);
}

TEST_F(StepTest, LaterShapesPaintOverEarlierOnes)
{
    // Rectangle of (10,10) first (column 10), then the disc of (11,11).
    clear_field();
    P[10][10] = FUEL_A;
    P[10][9] = FIRE_A;
    P[11][11] = FUEL_B;
    P[11][12] = FIRE_B;
    settle_field();
    propagation(page);
    ASSERT_EQ(cmpt_feu, 2);
    EXPECT_EQ(getpixel(page, 86, 64), FIRE_B);  // inside both shapes
    EXPECT_EQ(getpixel(page, 81, 61), FIRE_A);  // rectangle only

    // Within one column, the disc of (20,30) is drawn before the
    // rectangle of (20,31), which covers the disc's lower part.
    clear_field();
    P[20][30] = FUEL_B;
    P[21][30] = FIRE_B;
    P[20][31] = FUEL_A;
    P[19][31] = FIRE_A;
    settle_field();
    propagation(page);
    ASSERT_EQ(cmpt_feu, 2);
    EXPECT_EQ(getpixel(page, 162, 186), FIRE_A);  // inside both
    EXPECT_EQ(getpixel(page, 160, 182), FIRE_B);  // disc only
}

TEST_F(StepTest, TheCellsThatARunLightsAreNeverDrawn)
{
    srand(5);
    init_run();
    propagation(page);
    // Column 1's rectangles would fill pixel columns 8 to 15, column 98's
    // discs the pixel columns 782 to 786 that no neighbour's disc reaches.
    for (int py = 0; py < look::HEIGHT; py++) {
        for (int px = 0; px < 16; px++)
            ASSERT_EQ(getpixel(page, px, py), 0) << px << "," << py;
        for (int px = 782; px <= 786; px++)
            ASSERT_EQ(getpixel(page, px, py), 0) << px << "," << py;
    }
    EXPECT_GT(count_pixels(page, FIRE_A), 0);
    EXPECT_GT(count_pixels(page, FIRE_B), 0);
}

// The next field, worked out on its own from the rules, cell by cell.
void expected_next(int next[SIZE][SIZE], int *ignitions)
{
    *ignitions = 0;
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++) {
            const int s = P[x][y];
            const int n[4] = {P[(x + 1) % SIZE][y], P[x][(y + 99) % SIZE],
                              P[(x + 99) % SIZE][y], P[x][(y + 1) % SIZE]};
            auto near = [&](int fire) {
                return n[0] == fire || n[1] == fire || n[2] == fire || n[3] == fire;
            };
            int to = s;
            if (x > 0) {
                if (s == FUEL_A && near(FIRE_A)) to = FIRE_A;
                if (s == FIRE_A) to = FUEL_B;
                if (s == FUEL_B && near(FIRE_B)) to = FIRE_B;
                if (s == FIRE_B) to = FUEL_A;
            }
            next[x][y] = to;
            *ignitions += (to == FIRE_A || to == FIRE_B) && to != s;
        }
}

// Whole runs from real seeds: every step matches the rules, keeps NP equal
// to P and the count exact, and its picture shows just the burning cells.
TEST_F(StepTest, RealRunsFollowTheRulesStepByStep)
{
    static int next[SIZE][SIZE];
    for (unsigned seed : {1u, 77u, 1765000000u}) {
        srand(seed);
        init_run();
        for (int step = 0; step < 400 && cmpt_feu > 0; step++) {
            int ignitions = 0;
            expected_next(next, &ignitions);
            propagation(page);
            const std::string at = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            for (int x = 0; x < SIZE; x++)
                for (int y = 0; y < SIZE; y++)
                    ASSERT_EQ(P[x][y], next[x][y]) << at << " cell " << x << "," << y;
            ASSERT_TRUE(grids_equal()) << at;
            ASSERT_EQ(cmpt_feu, ignitions) << at;
            ASSERT_EQ(cmpt_feu, count_burning()) << at;

            // Each burning cell shows its shape: a rectangle pixel that no
            // disc can reach, or a disc's centre that no later shape covers.
            // And no pixel is coloured outside the shapes' reach.
            const int cw = look::CELL_WIDTH, ch = look::CELL_HEIGHT, r = look::DISC_RADIUS;
            static bool reach[look::HEIGHT][look::WIDTH];
            for (auto &row : reach)
                for (bool &b : row)
                    b = false;
            for (int x = 0; x < SIZE; x++)
                for (int y = 0; y < SIZE; y++) {
                    if (P[x][y] == FIRE_A) {
                        ASSERT_EQ(getpixel(page, cw * x + 2, ch * y + 1), FIRE_A) << at;
                        for (int py = ch * y; py <= ch * y + ch && py < look::HEIGHT; py++)
                            for (int px = cw * x; px <= cw * x + cw && px < look::WIDTH; px++)
                                reach[py][px] = true;
                    } else if (P[x][y] == FIRE_B) {
                        ASSERT_EQ(getpixel(page, cw * x, ch * y), FIRE_B) << at;
                        for (int py = ch * y - r; py <= ch * y + r; py++)
                            for (int px = cw * x - r; px <= cw * x + r; px++)
                                if (py >= 0 && py < look::HEIGHT && px >= 0 && px < look::WIDTH)
                                    reach[py][px] = true;
                    }
                }
            // The whole picture, read from the memory bitmap's rows of
            // bytes: a library call for each of 480,000 pixels a step
            // made this test take seconds, and minutes under emulation.
            for (int py = 0; py < look::HEIGHT; py++) {
                const unsigned char *row = page->line[py];
                for (int px = 0; px < look::WIDTH; px++) {
                    const int c = row[px];
                    ASSERT_TRUE(c == 0 || ((c == FIRE_A || c == FIRE_B) && reach[py][px]))
                        << at << " pixel " << px << "," << py << " colour " << c;
                }
            }
        }
    }
}

}  // namespace
