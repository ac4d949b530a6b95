// Writes the pictures that twofires shows for a given seed, computed with the
// program's own field and step code on a memory bitmap.
//
// Usage: frames SEED COUNT FILE
// FILE receives COUNT pictures, one per frame from the first, each 800 x 600
// palette indices, rows top to bottom. Frames follow the program's loop with
// no key held: a new run is seeded whenever the last one has burnt out.
#include "field.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: frames SEED COUNT FILE\n");
        return 2;
    }
    const unsigned seed = strtoul(argv[1], nullptr, 10);
    const int count = atoi(argv[2]);
    FILE *out = fopen(argv[3], "wb");
    if (!out) {
        perror(argv[3]);
        return 1;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "frames: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(8);
    BITMAP *page = create_bitmap(800, 600);
    if (!page) {
        fprintf(stderr, "frames: cannot create the bitmap\n");
        return 1;
    }

    srand(seed);
    for (int frame = 0; frame < count; frame++) {
        while (cmpt_feu == 0)
            init_run();
        propagation(page);
        for (int y = 0; y < 600; y++)
            fwrite(page->line[y], 1, 800, out);
    }
    if (fclose(out) != 0) {
        perror(argv[3]);
        return 1;
    }
    return 0;
}
END_OF_MAIN()
