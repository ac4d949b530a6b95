/* The library in a web page: what its web build leaves out.
 *
 * A page carries its program over the network, so the library's parts
 * that the page never calls are left out of it, by the web platform's
 * patches of the library: most of the 8-bit drawing, the configuration
 * file and the formatting of floating-point numbers. Each place that one
 * of them had is taken by a function of this file, which stops the
 * program and says what it called: a program that calls a part left out
 * stops at once and loudly, and never goes on with a picture that lacks
 * what it drew. */
#include "allegro.h"
#include "allegro/internal/aintern.h"
#include "allegro/platform/aintweb.h"

#include <stdio.h>
#include <stdlib.h>

void _web_left_out(AL_CONST char *what)
{
   fprintf(stderr, "The web build of the Allegro library leaves out %s, "
           "which this program called\n", what);
   abort();
}

/* The 8-bit drawing table's entries that no page calls. Each has the
 * type of its entry in the table, so that a call reaches it: WebAssembly
 * checks the type of a call through a pointer, and would stop the program
 * with no word of what it called. */
#define DRAWING_LEFT_OUT(name, args) \
   void _web_left_out_##name args { _web_left_out(#name); }
#include "allegro/platform/aleftout.h"
