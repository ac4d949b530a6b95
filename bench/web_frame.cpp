// The browser's cost of a frame: a page that runs the program's own frames
// (its step, its blit, its pause) and times the step (with its clear of
// the page), the blit to the screen and the showing of the screen on the
// canvas (finding what changed, its conversion through the palette and its
// puts), each with the page's clock. The step's figure takes in the set-up
// of a run too, once a run, as in the program's frames. The step and the
// blit come after the pause, so they are what a frame lasts beyond it.
//
// Firefox and WebKit give the page's clock in whole milliseconds, so the
// figures are means (the clock's steps fall anywhere in a frame, and even
// out), and the same for a batch of frames drawn one after another with no
// pause.
//
// The figures go to the page's title as JSON, for bench/web_bench.js.
#include "field.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include <emscripten.h>

// The library's web layer shows the screen on the canvas at each pause;
// called here first, so that its cost is counted apart from the pause.
extern "C" void _web_present(void);

static double mean(const std::vector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / v.size();
}

int main()
{
    install_allegro(SYSTEM_AUTODETECT, &errno, atexit);
    install_keyboard();
    install_timer();
    set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_WIDTH, WINDOW_HEIGHT, 0, 0);
    BITMAP *page = create_bitmap(WINDOW_WIDTH, WINDOW_HEIGHT);
    PALETTE pal = {};
    std::copy(std::begin(COLOURS), std::end(COLOURS), pal);
    set_palette(pal);

    const int frames = 200;
    std::vector<double> steps, blits, presents;
    srand(1);
    for (int frame = 0; frame < frames; frame++) {
        double start = emscripten_get_now();
        while (!next_frame(page, false))
            continue;
        double t0 = emscripten_get_now();
        acquire_screen();
        blit(page, screen, 0, 0, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
        release_screen();
        double t1 = emscripten_get_now();
        _web_present();
        double t2 = emscripten_get_now();
        steps.push_back(t0 - start);
        blits.push_back(t1 - t0);
        presents.push_back(t2 - t1);
        rest(FRAME_MS);
    }
    // The same, frames one after another with no pause between them: the
    // blits and the showing, timed together.
    const int batch = 200;
    double batched = 0;
    for (int frame = 0; frame < batch; frame++) {
        while (!next_frame(page, false))
            continue;
        double t0 = emscripten_get_now();
        acquire_screen();
        blit(page, screen, 0, 0, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
        release_screen();
        _web_present();
        batched += emscripten_get_now() - t0;
    }
    batched /= batch;

    char json[256];
    snprintf(json, sizeof json,
             "{\"frames\":%d,\"step\":%.4f,\"blit\":%.4f,\"present\":%.4f,\"batched\":%.4f}",
             frames, mean(steps), mean(blits), mean(presents), batched);
    EM_ASM({ document.title = UTF8ToString($0); }, json);
    return 0;
}
END_OF_MAIN()
