// Shows what a window of 8 bits per pixel on a desktop of 32 would show
// when it is painted before its first palette is loaded: the library's
// conversion of palette indices 0 to 15 into desktop colours, with a new
// conversion table. The table memory that a mode set earlier gave back,
// full of that mode's magenta, is there to be reused by it.
//
// Usage: conversion FILE
// FILE receives the 16 desktop colours, one a line, as 0xRRGGBB.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: conversion FILE\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "conversion: %s\n", allegro_error);
        return 1;
    }
    // An earlier mode: its table filled with magenta, then given back.
    PALETTE magenta;
    for (int i = 0; i < PAL_SIZE; i++) {
        magenta[i].r = 60;
        magenta[i].g = 0;
        magenta[i].b = 62;
        magenta[i].filler = 0;
    }
    COLORCONV_BLITTER_FUNC *convert = _get_colorconv_blitter(8, 32);
    if (!convert) {
        fprintf(stderr, "conversion: no 8 to 32 bit conversion\n");
        return 1;
    }
    _set_colorconv_palette(magenta, 0, PAL_SIZE - 1);
    _release_colorconv_blitter(convert);

    // The next mode's table, before any palette: what a paint shows then.
    convert = _get_colorconv_blitter(8, 32);
    unsigned char indices[16];
    uint32_t colours[16];
    for (int i = 0; i < 16; i++)
        indices[i] = i;
    GRAPHICS_RECT from = {16, 1, 16, indices};
    GRAPHICS_RECT to = {16, 1, 16 * 4, colours};
    convert(&from, &to);

    FILE *out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    for (uint32_t colour : colours)
        fprintf(out, "0x%06X\n", static_cast<unsigned>(colour & 0xFFFFFF));
    return fclose(out) == 0 ? 0 : 1;
}
END_OF_MAIN()
