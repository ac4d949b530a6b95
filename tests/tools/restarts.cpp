// Starts the library with its keyboard and stops it again, over and over in
// one process, as the program does once per run: each start makes the
// library's window and its window thread anew.
//
// Usage: restarts COUNT FILE [thread-gone]
// After each start and stop, the number of starts done so far is written to
// FILE, one a line, so that a start that never ends shows as the number that
// does not follow.
//
// With thread-gone, each stop comes after the library's window thread has
// ended and the process has made new handles, as happens when the stopping
// thread is kept from running between telling the window thread to end and
// waiting for it: a handle that the window thread closed as it ended is then
// another object's. The keyboard, which needs the window thread to stop, is
// left out then.
#include <allegro.h>
#include <winalleg.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Ends the library's window thread and waits until it has gone, then makes
// new handles, which take the numbers of those closed meanwhile. Returns
// them, to be closed after the library's stop, or 0 if the thread could not
// be followed.
static int end_window_thread(HANDLE *made, int room)
{
    HWND window = win_get_window();
    DWORD id = GetWindowThreadProcessId(window, nullptr);
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!thread)
        return 0;
    PostMessage(window, WM_QUIT, 0, 0);
    DWORD ended = WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    if (ended != WAIT_OBJECT_0)
        return 0;
    for (int n = 0; n < room; n++)
        made[n] = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    return room;
}

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 4 && strcmp(argv[3], "thread-gone") == 0)) {
        fprintf(stderr, "usage: restarts COUNT FILE [thread-gone]\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    const bool thread_gone = argc == 4;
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
        HANDLE made[16];
        int made_count = 0;
        if (thread_gone) {
            made_count = end_window_thread(made, 16);
            if (made_count == 0) {
                fprintf(out, "start %d: the window thread did not end\n", n);
                return 1;
            }
        }
        else if (install_keyboard() != 0) {
            fprintf(out, "start %d: install_keyboard failed\n", n);
            return 1;
        }
        allegro_exit();
        for (int m = 0; m < made_count; m++)
            CloseHandle(made[m]);
        fprintf(out, "%d\n", n);
        fflush(out);
    }
    return fclose(out) == 0 ? 0 : 1;
}
END_OF_MAIN()
