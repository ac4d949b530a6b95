// Starts the library with its keyboard and stops it again, over and over in
// one process, as the program does once per run: each start makes the
// library's window and its window thread anew.
//
// Usage: restarts COUNT FILE
// After each start and stop, the number of starts done so far is written to
// FILE, one a line, so that a start that never ends shows as the number that
// does not follow.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: restarts COUNT FILE\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    FILE *out = fopen(argv[2], "w");
    if (!out) {
        perror(argv[2]);
        return 1;
    }
    for (int n = 1; n <= count; n++) {
        if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
            fprintf(out, "start %d: %s\n", n, allegro_error);
            return 1;
        }
        if (install_keyboard() != 0) {
            fprintf(out, "start %d: install_keyboard failed\n", n);
            return 1;
        }
        allegro_exit();
        fprintf(out, "%d\n", n);
        fflush(out);
    }
    return fclose(out) == 0 ? 0 : 1;
}
END_OF_MAIN()
