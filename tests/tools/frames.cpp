// Writes the pictures that twofires shows for a given seed, computed with the
// program's own field and step code on a memory bitmap.
//
// Usage: frames [--crc|--cells] SEED COUNT FILE
// FILE receives COUNT pictures, one per frame from the first, each
// WINDOW_WIDTH x WINDOW_HEIGHT palette indices, rows top to bottom; with --crc, only the CRC-32 of each
// picture, one decimal number a line; with --cells, a line a frame of the
// cells that caught fire in it, each as COLUMN,ROW,STATE, space-separated.
// Frames follow the program's loop with no key held: a new run is seeded
// whenever the last one has burnt out.
#include "field.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320).
static uint32_t crc32(uint32_t crc, const unsigned char *data, size_t size)
{
    static uint32_t table[256];
    if (!table[1])
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    crc = ~crc;
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

int main(int argc, char **argv)
{
    const bool cells = argc > 1 && strcmp(argv[1], "--cells") == 0;
    const bool crc_only = cells || (argc > 1 && strcmp(argv[1], "--crc") == 0);
    if (argc != 4 + crc_only) {
        fprintf(stderr, "usage: frames [--crc|--cells] SEED COUNT FILE\n");
        return 2;
    }
    const unsigned seed = strtoul(argv[1 + crc_only], nullptr, 10);
    const int count = atoi(argv[2 + crc_only]);
    const char *path = argv[3 + crc_only];
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "frames: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(8);
    BITMAP *page = create_bitmap(WINDOW_WIDTH, WINDOW_HEIGHT);
    if (!page) {
        fprintf(stderr, "frames: cannot create the bitmap\n");
        return 1;
    }
    FILE *out = fopen(path, crc_only ? "w" : "wb");
    if (!out) {
        perror(path);
        return 1;
    }

    srand(seed);
    for (int frame = 0; frame < count; frame++) {
        while (!next_frame(page, false))
            continue;
        if (cells) {
            // A cell that burnt before the step has gone out in it, so every
            // burning cell caught fire in this frame.
            const char *gap = "";
            for (int x = 0; x < SIZE; x++)
                for (int y = 0; y < SIZE; y++)
                    if (P[x][y] == FIRE_A || P[x][y] == FIRE_B) {
                        fprintf(out, "%s%d,%d,%d", gap, x, y, P[x][y]);
                        gap = " ";
                    }
            fputc('\n', out);
            continue;
        }
        uint32_t crc = 0;
        for (int y = 0; y < WINDOW_HEIGHT; y++) {
            if (crc_only)
                crc = crc32(crc, page->line[y], WINDOW_WIDTH);
            else
                fwrite(page->line[y], 1, WINDOW_WIDTH, out);
        }
        if (crc_only)
            fprintf(out, "%u\n", static_cast<unsigned>(crc));
    }
    destroy_bitmap(page);
    if (fclose(out) != 0) {
        perror(path);
        return 1;
    }
    return 0;
}
END_OF_MAIN()
