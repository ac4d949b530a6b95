// The web platform's screen and timer, checked from inside a page: the
// page's desktop is its canvas, at the window's size before a mode is set;
// after each pause, the canvas shows exactly the screen through the palette,
// whatever was drawn (a full clear, a few shapes, one pixel, pixels all
// over, a palette change with no pixel changed, nothing at all, which puts
// nothing on the canvas); and a timer of the library's ticks while it is
// installed. Ends with status 0 when all of it holds, else with status 1 and
// a line on what did not.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <emscripten.h>

// Counts the page's putImageData() calls.
EM_JS(void, count_puts, (void), {
    var put = CanvasRenderingContext2D.prototype.putImageData;
    Module['puts'] = 0;
    CanvasRenderingContext2D.prototype.putImageData = function () {
        Module['puts']++;
        return put.apply(this, arguments);
    };
});

EM_JS(int, puts_so_far, (void), { return Module['puts']; });

// The first pixel where the canvas is not the screen's indices at `pixels`
// (w x h) through the colours at `rgb` (three bytes an index), as y * w + x;
// -1 when there is none. Its colour goes to `seen`.
EM_JS(int, first_difference, (const unsigned char *pixels, const unsigned char *rgb, int w, int h,
                              unsigned char *seen), {
    var canvas = Module['canvas'];
    var data = canvas.getContext('2d').getImageData(0, 0, w, h).data;
    for (var i = 0; i < w * h; i++) {
        var c = rgb + HEAPU8[pixels + i] * 3;
        if (data[i * 4] !== HEAPU8[c] || data[i * 4 + 1] !== HEAPU8[c + 1] ||
            data[i * 4 + 2] !== HEAPU8[c + 2] || data[i * 4 + 3] !== 255) {
            HEAPU8[seen] = data[i * 4];
            HEAPU8[seen + 1] = data[i * 4 + 1];
            HEAPU8[seen + 2] = data[i * 4 + 2];
            return i;
        }
    }
    return -1;
});

static const int W = 800, H = 600;
static BITMAP *page;
static PALETTE pal;
static volatile int ticks;

static void tick() { ticks++; }
END_OF_FUNCTION(tick)

// Shows `page` and checks, after the pause, that the canvas shows it.
// `puts` is how many putImageData() calls the frame may make at most
// (-1: any number).
static bool frame(const char *what, int puts)
{
    static unsigned char pixels[W * H], rgb[256 * 3];
    acquire_screen();
    blit(page, screen, 0, 0, 0, 0, W, H);
    release_screen();
    const int before = puts_so_far();
    rest(50);
    const int made = puts_so_far() - before;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            pixels[y * W + x] = page->line[y][x];
    for (int i = 0; i < 256; i++) {
        rgb[i * 3] = _rgb_scale_6[pal[i].r];
        rgb[i * 3 + 1] = _rgb_scale_6[pal[i].g];
        rgb[i * 3 + 2] = _rgb_scale_6[pal[i].b];
    }
    unsigned char seen[3];
    const int at = first_difference(pixels, rgb, W, H, seen);
    if (at >= 0) {
        const unsigned char *want = rgb + pixels[at] * 3;
        fprintf(stderr, "screen_web: %s: the canvas at %d,%d shows %d,%d,%d, not %d,%d,%d\n", what,
                at % W, at / W, seen[0], seen[1], seen[2], want[0], want[1], want[2]);
        return false;
    }
    if (puts >= 0 && made > puts) {
        fprintf(stderr, "screen_web: %s: %d putImageData() calls, not at most %d\n", what, made, puts);
        return false;
    }
    printf("screen_web: %s: the canvas is the screen (%d putImageData() calls)\n", what, made);
    return true;
}

int main()
{
    count_puts();
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        fprintf(stderr, "screen_web: the library did not start: %s\n", allegro_error);
        return 1;
    }
    int desktop_w = 0, desktop_h = 0;
    if (get_desktop_resolution(&desktop_w, &desktop_h) != 0 || desktop_w != W || desktop_h != H) {
        fprintf(stderr, "screen_web: the desktop is %dx%d, not the page's canvas of %dx%d\n",
                desktop_w, desktop_h, W, H);
        return 1;
    }
    printf("screen_web: the desktop is the page's canvas, %dx%d\n", desktop_w, desktop_h);
    if (install_keyboard() != 0 || install_timer() != 0 ||
        set_gfx_mode(GFX_AUTODETECT_WINDOWED, W, H, 0, 0) != 0 || !(page = create_bitmap(W, H))) {
        fprintf(stderr, "screen_web: the library did not start: %s\n", allegro_error);
        return 1;
    }
    for (int i = 0; i < 256; i++) {
        pal[i].r = i & 63;
        pal[i].g = (i * 7) & 63;
        pal[i].b = (i * 13) & 63;
    }
    set_palette(pal);

    clear_to_color(page, 1);
    bool ok = frame("a full clear to colour 1", 1);
    rectfill(page, 100, 100, 108, 106, 2);
    circlefill(page, 400, 300, 5, 4);
    rectfill(page, 795, 590, 799, 599, 3);
    ok = ok && frame("two shapes and a corner", -1);
    ok = ok && frame("nothing changed", 0);
    putpixel(page, 0, 0, 200);
    ok = ok && frame("one pixel", 1);
    srand(7);
    for (int i = 0; i < 500; i++)
        putpixel(page, rand() % W, rand() % H, rand() % 256);
    ok = ok && frame("500 pixels all over", -1);
    pal[1].r = 63; pal[1].g = 0; pal[1].b = 0;
    pal[2].r = 0; pal[2].g = 63; pal[2].b = 63;
    set_palette(pal);
    ok = ok && frame("two colours of the palette changed", -1);
    clear_to_color(page, 0);
    ok = ok && frame("a full clear to colour 0", -1);
    if (!ok)
        return 1;

    // A timer of the library's: ticks while it is installed, through pauses
    // that it did not ask for.
    LOCK_VARIABLE(ticks);
    LOCK_FUNCTION(tick);
    if (install_int(tick, 10) != 0) {
        fprintf(stderr, "screen_web: install_int failed\n");
        return 1;
    }
    const double start = emscripten_get_now();
    rest(300);
    const double elapsed = emscripten_get_now() - start;
    const int seen = ticks;
    if (seen < elapsed / 10 - 2 || seen > elapsed / 10 + 2) {
        fprintf(stderr, "screen_web: a timer of 10 ms ticked %d times in a pause of %.1f ms\n", seen,
                elapsed);
        return 1;
    }
    printf("screen_web: a timer of 10 ms ticked %d times in a pause of %.1f ms\n", seen, elapsed);
    // The timer stays installed: the library's exit takes it out of the page.
    return 0;
}
END_OF_MAIN()
