// twofires: two fires chasing each other over a 100 x 100 field.
//
// Esc quits; holding the main Enter key seeds a new run in every frame.
#include "field.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <thread>

#include <unistd.h>

#ifdef ALLEGRO_WITH_XWINDOWS
#include <xalleg.h>

// The icon that the library gives its X window, in the XPM form that it
// reads: the 48 x 48 picture installed under share/icons.
#include "48x48.xpm"
extern "C" void *allegro_icon;
#endif

static BITMAP *page;
static PALETTE pal;

// Reports a start-up step that failed, with the library's reason, and gives
// the exit status for it. Nothing has been drawn at that point.
static int fail(const char *step, const char *fallback)
{
    const char *why = allegro_error[0] ? allegro_error : fallback;
#ifdef ALLEGRO_WINDOWS
    // A Windows program has no console: the library shows a message box.
    allegro_message("twofires: %s failed: %s\n", step, why);
#else
    fprintf(stderr, "twofires: %s failed: %s\n", step, why);
#endif
    return 1;
}

// A start-up step that names the window's size, "opening the 800x600
// window": the words before the size, and the thing of that size. The
// library's own formatting writes it, as it writes its messages.
static const char *sized(const char *before, const char *thing)
{
    static char step[64];
    uszprintf(step, sizeof step, "%s %dx%d %s", before, WINDOW_WIDTH, WINDOW_HEIGHT, thing);
    return step;
}

static std::thread::id main_thread;

// When the X connection breaks, the library's event thread reports it and
// exits the process while the main loop may still be drawing; the library's
// own exit handler would then take the screen away under the loop, which
// crashes. An exit from any thread but main's ends the process at once,
// with the status that the X library gives such an exit.
static void end_at_once_off_main_thread()
{
    if (std::this_thread::get_id() != main_thread)
        _exit(1);
}

int main()
{
    main_thread = std::this_thread::get_id();
#ifdef ALLEGRO_WITH_XWINDOWS
    // A desktop matches a window to its menu entry by the window's class
    // (the entry's StartupWMClass), and window managers show its icon in
    // title bars and task bars. The library sets both on the window that it
    // makes in install_allegro.
    xwin_set_window_name("twofires", "twofires");
    allegro_icon = const_cast<char **>(twofires_icon_xpm);
#endif
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0)
        return fail("starting the Allegro library",
                    "no system driver could start (is there an X display?)");
    // Registered after the library's handler, so it runs before it.
    atexit(end_at_once_off_main_thread);
    // Only Esc ends the program: turn off the library's emergency exit on
    // Ctrl+Alt+End, which would otherwise kill it with a signal.
    three_finger_flag = FALSE;
    if (install_keyboard() != 0)
        return fail("installing the keyboard", "the library gave no reason");
    // Without the timer module rest() returns at once and the loop would
    // spin; with it each pause really lasts 50 ms.
    if (install_timer() != 0)
        return fail("installing the timer", "the library gave no reason");
    srand(time(NULL));
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_WIDTH, WINDOW_HEIGHT, 0, 0) != 0)
        return fail(sized("opening the", "window"), "the library gave no reason");
    page = create_bitmap(WINDOW_WIDTH, WINDOW_HEIGHT);
    if (!page)
        return fail(sized("creating the", "bitmap"), "out of memory");

    std::copy(std::begin(COLOURS), std::end(COLOURS), pal);
    set_palette(pal);

    cmpt_feu = 0;
    for (;;) {
        if (key[KEY_ESC])
            return 0;
        if (!next_frame(page, key[KEY_ENTER]))
            continue;  // nothing was lit: seed again at once

        acquire_screen();
        blit(page, screen, 0, 0, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
        release_screen();
        rest(FRAME_MS);
    }
}
END_OF_MAIN()
