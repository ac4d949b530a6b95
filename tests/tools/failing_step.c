/* Preloaded into twofires to make one start-up step fail, as named by the
 * environment variable TWOFIRES_FAIL: install_keyboard, install_timer,
 * set_gfx_mode or create_bitmap. Every other call, and every call that the
 * library makes to itself, goes through to the library unchanged. */
#define _GNU_SOURCE
#include <allegro.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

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
