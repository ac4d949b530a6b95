/* Linked into a test page of twofires, with the linker's --wrap for each of
 * the start-up steps install_keyboard, install_timer, set_gfx_mode and
 * create_bitmap, to make the one that the page's address names fail
 * (twofires-failing.html?fail=set_gfx_mode). Every other call goes to the
 * library unchanged. */
#include <allegro.h>
#include <emscripten.h>
#include <string.h>

EM_JS(int, asked_to_fail, (const char *name), {
   return new URLSearchParams(location.search).get('fail') === UTF8ToString(name);
});

int __real_install_keyboard(void);
int __real_install_timer(void);
int __real_set_gfx_mode(int card, int w, int h, int v_w, int v_h);
BITMAP *__real_create_bitmap(int width, int height);

int __wrap_install_keyboard(void)
{
    return asked_to_fail("install_keyboard") ? -1 : __real_install_keyboard();
}

int __wrap_install_timer(void)
{
    return asked_to_fail("install_timer") ? -1 : __real_install_timer();
}

int __wrap_set_gfx_mode(int card, int w, int h, int v_w, int v_h)
{
    if (asked_to_fail("set_gfx_mode")) {
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "mode refused for this test");
        return -1;
    }
    return __real_set_gfx_mode(card, w, h, v_w, v_h);
}

BITMAP *__wrap_create_bitmap(int width, int height)
{
    return asked_to_fail("create_bitmap") ? NULL : __real_create_bitmap(width, height);
}
