/* Preloaded into twofires to make one step fail, as named by the
 * environment variable TWOFIRES_FAIL: one of the start-up steps
 * install_keyboard, install_timer, set_gfx_mode or create_bitmap, or
 * "display", which breaks the X connection in the pause of a frame (see
 * rest() below). Every other call, and every call that the library makes to
 * itself, goes through to the library unchanged. */
#define _GNU_SOURCE
#include <allegro.h>
#include <xalleg.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* True when `name` is the step to fail and the call comes from the
 * program rather than from inside the library. */
static int fail_here(const char *name, void *caller)
{
    const char *which = getenv("TWOFIRES_FAIL");
    Dl_info info;
    if (!which || strcmp(which, name) != 0)
        return 0;
    return !(dladdr(caller, &info) && info.dli_fname && strstr(info.dli_fname, "liballeg"));
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int install_keyboard(void)
{
    if (fail_here("install_keyboard", __builtin_return_address(0)))
        return -1;
    return REAL(install_keyboard)();
}

int install_timer(void)
{
    if (fail_here("install_timer", __builtin_return_address(0)))
        return -1;
    return REAL(install_timer)();
}

int set_gfx_mode(int card, int w, int h, int v_w, int v_h)
{
    if (fail_here("set_gfx_mode", __builtin_return_address(0))) {
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "mode refused for this test");
        return -1;
    }
    return REAL(set_gfx_mode)(card, w, h, v_w, v_h);
}

BITMAP *create_bitmap(int width, int height)
{
    if (fail_here("create_bitmap", __builtin_return_address(0)))
        return NULL;
    return REAL(create_bitmap)(width, height);
}

/* --- TWOFIRES_FAIL=display ----------------------------------------------
 * The X connection breaks where the library's event thread, not the main
 * thread, is the one to see it: in the pause after the copy of the tenth
 * frame (during the copy the main thread holds the library's X lock, and
 * would see the break itself). The main thread is held in that pause until
 * the event thread has met the break, which the X library reports and ends
 * the process for, from that thread; then until the library's exit handler
 * has taken the screen away, or 2 s. Then the loop goes on. The process's
 * exit is held back for a moment after the library's exit handler, so that
 * whatever the loop does after the screen is gone happens for certain. */

static volatile int broken, seen;
static XIOErrorHandler x_report;

static int note_break(Display *d)
{
    seen = 1;
    return x_report(d);  /* the X library's own report, and its exit */
}

static void hold_exit(void)
{
    if (seen)
        usleep(500 * 1000);
}

/* Registered before the library's exit handler, so it runs after it. */
__attribute__((constructor)) static void arm(void)
{
    const char *which = getenv("TWOFIRES_FAIL");
    if (which && strcmp(which, "display") == 0)
        atexit(hold_exit);
}

/* Waits up to 2 s for `done` to become true. */
#define WAIT_FOR(done) \
    for (int ms = 0; ms < 2000 && !(done); ms++) \
        usleep(1000)

void rest(unsigned int ms)
{
    static int frames;
    if (!broken && fail_here("display", __builtin_return_address(0)) && ++frames == 10) {
        broken = 1;
        x_report = XSetIOErrorHandler(note_break);
        shutdown(ConnectionNumber(_xwin.display), SHUT_RD);
        WAIT_FOR(seen);
        WAIT_FOR(*(BITMAP *volatile *)&screen == NULL);
        return;
    }
    REAL(rest)(ms);
}
