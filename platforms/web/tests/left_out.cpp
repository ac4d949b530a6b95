// What the web build of the library leaves out, called: `left_out WHAT`
// draws WHAT on an 8-bit memory bitmap (or formats, or configures), then
// says "drew" with the pixel at (2, 2). A call of a part left out must stop
// the program first, and say what it called.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 2 || install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 2;
    set_color_depth(8);
    BITMAP *b = create_bitmap(16, 16), *sprite = create_bitmap(4, 4);
    clear_to_color(b, 0);
    clear_to_color(sprite, 7);
    const char *what = argv[1];
    char text[64];
    if (!strcmp(what, "rectfill"))
        rectfill(b, 1, 1, 3, 3, 5);
    else if (!strcmp(what, "circlefill"))
        circlefill(b, 2, 2, 1, 5);
    else if (!strcmp(what, "draw_sprite"))
        draw_sprite(b, sprite, 0, 0);
    else if (!strcmp(what, "textout_ex"))
        textout_ex(b, font, "A", 0, 0, 5, -1);
    else if (!strcmp(what, "circle"))
        circle(b, 8, 8, 6, 5);
    else if (!strcmp(what, "floodfill"))
        floodfill(b, 2, 2, 5);
    else if (!strcmp(what, "rotate_sprite"))
        rotate_sprite(b, sprite, 0, 0, itofix(32));
    else if (!strcmp(what, "set_config_int"))
        set_config_int("twofires", "seed", 1);
    else if (!strcmp(what, "usprintf"))
        usprintf(text, "%f", 1.5);
    else
        return 2;
    printf("drew %d\n", getpixel(b, 2, 2));
    return 0;
}
