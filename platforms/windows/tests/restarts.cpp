// Starts the library with its keyboard and stops it again, over and over in
// one process, as the program does once per run: each start makes the
// library's window and its window thread anew.
//
// Usage: restarts COUNT FILE [thread-gone | activated-in-stop]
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
//
// With activated-in-stop, the window is activated while the keyboard is
// being removed, as when the window gets the focus back during the exit (a
// message box closed, say): the window thread, which takes up the keyboard
// on activation, is held inside that until the removal has returned.
#include <allegro.h>
#include <winalleg.h>

#include <atomic>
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

// The library calls these through the program's import table, which
// activated-in-stop points at the two functions below while the keyboard
// is removed.
extern "C" LRESULT (WINAPI *__imp_SendMessageA)(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL (WINAPI *__imp_GetKeyboardState)(PBYTE);
static LRESULT (WINAPI *real_send)(HWND, UINT, WPARAM, LPARAM);
static BOOL (WINAPI *real_keyboard_state)(PBYTE);
static UINT call_proc;
static DWORD stopping_thread;
static std::atomic<bool> activated;
static HANDLE removed, reading;

// After the stopping thread's first call of a procedure on the window
// thread, the window is activated; the removal goes on once the window
// thread reads the keyboard's state for it, or after 1 s if it does not.
static LRESULT WINAPI send_then_activate(HWND window, UINT message, WPARAM w, LPARAM l)
{
    LRESULT result = real_send(window, message, w, l);
    if (message == call_proc && GetCurrentThreadId() == stopping_thread && !activated) {
        activated = true;
        PostMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
        WaitForSingleObject(reading, 1000);
    }
    return result;
}

// The keyboard's state read on activation: held until the removal has
// returned, or for 2 s where the removal waits for the window thread.
static BOOL WINAPI keyboard_state_after_removal(PBYTE state)
{
    if (activated && GetCurrentThreadId() != stopping_thread) {
        SetEvent(reading);
        WaitForSingleObject(removed, 2000);
    }
    return real_keyboard_state(state);
}

template <typename F> static void point(F *entry, F to)
{
    DWORD was;
    VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &was);
    *entry = to;
    VirtualProtect(entry, sizeof *entry, was, &was);
}

// Removes the keyboard with the window activated meanwhile.
static void remove_keyboard_activated()
{
    call_proc = RegisterWindowMessage("Allegro call proc");
    stopping_thread = GetCurrentThreadId();
    activated = false;
    removed = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    reading = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    real_send = __imp_SendMessageA;
    real_keyboard_state = __imp_GetKeyboardState;
    point(&__imp_SendMessageA, send_then_activate);
    point(&__imp_GetKeyboardState, keyboard_state_after_removal);
    remove_keyboard();
    SetEvent(removed);
    // What the window thread does next with the keyboard, it does now.
    Sleep(100);
    point(&__imp_SendMessageA, real_send);
    point(&__imp_GetKeyboardState, real_keyboard_state);
    CloseHandle(removed);
    CloseHandle(reading);
}

int main(int argc, char **argv)
{
    const bool thread_gone = argc == 4 && strcmp(argv[3], "thread-gone") == 0;
    const bool activated_in_stop = argc == 4 && strcmp(argv[3], "activated-in-stop") == 0;
    if (argc != 3 && !thread_gone && !activated_in_stop) {
        fprintf(stderr, "usage: restarts COUNT FILE [thread-gone | activated-in-stop]\n");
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
        if (activated_in_stop)
            remove_keyboard_activated();
        allegro_exit();
        for (int m = 0; m < made_count; m++)
            CloseHandle(made[m]);
        fprintf(out, "%d\n", n);
        fflush(out);
    }
    return fclose(out) == 0 ? 0 : 1;
}
END_OF_MAIN()
