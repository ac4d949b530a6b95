/* Internal header of the library in a web page: what its drivers share. */
#ifndef AINTWEB_H
#define AINTWEB_H

/* Shows on the canvas what was drawn on the screen since the last call;
 * the timer driver calls it before it hands the page its turn. */
AL_FUNC(void, _web_present, (void));

/* The timer driver's pause, which the library's rest() calls directly. */
AL_FUNC(void, _web_rest, (unsigned int time, void (*callback)(void)));

#endif
