/* Internal header of the library in a web page: what its drivers share. */
#ifndef AINTWEB_H
#define AINTWEB_H

/* Shows on the canvas what was drawn on the screen since the last call;
 * the timer driver calls it before it hands the page its turn. */
AL_FUNC(void, _web_present, (void));

/* The timer driver's pause, which the library's rest() calls directly. */
AL_FUNC(void, _web_rest, (unsigned int time, void (*callback)(void)));

/* What the web build of the library leaves out, called: says so on the
 * page's error output and stops the program (wleftout.c). */
extern void _web_left_out(AL_CONST char *what) __attribute__((noreturn));

/* What takes the place of each entry of the 8-bit drawing table that the
 * web build leaves out: _web_left_out_ and the entry's function's name. */
#define DRAWING_LEFT_OUT(name, args) void _web_left_out_##name args;
#include "allegro/platform/aleftout.h"
#undef DRAWING_LEFT_OUT

#endif
